#include "platform/NewFile.h"

#include "platform/posix/LeftFiles.h"
#include "platform/posix/Links.h"
#include "platform/posix/System.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

Status Fail(const char* what, const std::string& path, int errnoValue)
{
    return Cannot(what, path, ErrorText(errnoValue));
}

// Files the program makes get the usual 0666 less umask, also those made unnamed or through
// MakeLockedFile, which start out with other modes.
void GiveUsualMode(int fd)
{
    const mode_t wanted = 0666 & ~posix::CurrentUmask();
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_mode & 07777) != wanted) ::fchmod(fd, wanted);
}

std::string FolderForOpen(const std::string& path)
{
    const std::string folder = FolderOf(path);
    return folder.empty() ? std::string(".") : folder;
}

// Makes sure the folder entry itself reaches the disk after a link or rename. Some file
// systems cannot sync folders; the file's own data is already synced, so that is no failure.
void SyncFolder(const std::string& path)
{
    const int fd = ::open(FolderForOpen(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// What a file system without the call, or without links at all, answers.
bool Unsupported(int err)
{
    switch (err) {
    case EINVAL:
    case ENOSYS:
    case EPERM:
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
        return true;
    default:
        return false;
    }
}

// Puts the named file `from` at `to` only while nothing has that name: 0, EEXIST when
// something has it, else the errno of the failure.
int MoveIfFree(const std::string& from, const std::string& to)
{
    int err = posix::RenameNoReplace(from, to);
    if (!Unsupported(err)) return err;
    // A link never replaces; the temporary name goes once the file has its own.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    err = errno;
    if (!Unsupported(err)) return err;
    // Neither (the FAT, exFAT and NTFS drivers through FUSE): the name is checked just
    // before a plain rename, which replaces a file made in between.
    struct stat taken {};
    if (::lstat(to.c_str(), &taken) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

} // namespace

Status NewFile::Create(const std::string& FilePath, Replace How)
{
    Discard();
    committed_ = false;
    taken_ = false;
    how_ = How;
    target_ = FilePath;
    if (FilePath.empty()) return Fail("create", FilePath, ENOENT);
    if (FilePath.back() == '/') return Fail("create", FilePath, EISDIR);
    if (How == Replace::Target) {
        if (Status s = posix::FollowLinks(FilePath, target_); !s) return Cannot("write", FilePath, s.Message());
    }
    // Committing replaces whatever stands at the path: only a file or a link may be there,
    // never a folder, a device or a pipe; and nothing at all when it may not replace.
    struct stat existing {};
    const bool exists = ::lstat(target_.c_str(), &existing) == 0;
    if (exists && How == Replace::Never) {
        taken_ = true;
        return Fail("write", FilePath, EEXIST);
    }
    if (exists && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode))
        return S_ISDIR(existing.st_mode) ? Fail("write", FilePath, EISDIR)
                                         : Cannot("write", FilePath, "not a regular file");
    auto settle = [&](int fd) {
        if (How == Replace::Target && exists && S_ISREG(existing.st_mode)) {
            // The user's own settings of the file being replaced: its mode, and its owner
            // and group as far as this user may give them.
            if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) (void)!::fchown(fd, -1, existing.st_gid);
            ::fchmod(fd, existing.st_mode & 07777);
        } else {
            GiveUsualMode(fd);
        }
        // Locked while it is written, under every name it gets before the commit (a
        // replacing commit's second name too), so that the next run beside it can tell what
        // an ended run left.
        ::flock(fd, LOCK_EX | LOCK_NB);
    };

    // A folder that can't be listed (write and search only) still takes an unnamed file.
    const int folder = ::open(FolderForOpen(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int folderError = errno;
    if (folder >= 0) posix::RemoveLeftFilesBeside(folder);
    int fd = posix::OpenUnnamedFile(AT_FDCWD, FolderForOpen(target_).c_str(), 0666);
    if (fd >= 0) {
        if (folder >= 0) ::close(folder);
        settle(fd);
        file_.Adopt(fd, FilePath);
        return Status::Ok();
    }
    if (folder < 0) return Fail("create", FilePath, folderError);

    // No unnamed files here: a hidden named file beside the target, made exclusively so that
    // nothing existing is ever reused.
    std::string name;
    fd = posix::MakeLockedFile(folder, BaseName(HiddenNameBeside(target_, "")), name);
    const int err = errno;
    ::close(folder);
    if (fd < 0) return Fail("create", FilePath, err);
    settle(fd);
    tempName_ = FolderOf(target_) + name;
    file_.Adopt(fd, FilePath);
    return Status::Ok();
}

Status NewFile::Commit()
{
    if (!file_.IsOpen()) return Fail("write", target_, EBADF);
    if (committed_) return Status::Ok();
    if (Status synced = file_.Sync(); !synced) return synced;

    int err = 0;
    if (!tempName_.empty()) {
        err = how_ == Replace::Never ? MoveIfFree(tempName_, target_)
                                     : (::rename(tempName_.c_str(), target_.c_str()) == 0 ? 0 : errno);
        if (err == 0) tempName_.clear();
    } else {
        // An unnamed file gets its name by linking its descriptor, which never replaces.
        // Where the target already exists (a file or a link) and may be replaced, link beside
        // it and rename over it, which replaces the entry itself in one step and never
        // follows a link at the target.
        const int fd = static_cast<int>(file_.Native());
        err = posix::NameUnnamedFile(fd, target_);
        if (err == EEXIST && how_ != Replace::Never) {
            std::string beside;
            for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
                beside = HiddenNameBeside(target_, posix::RandomTail());
                err = posix::NameUnnamedFile(fd, beside);
            }
            if (err == 0 && ::rename(beside.c_str(), target_.c_str()) != 0) {
                err = errno;
                ::unlink(beside.c_str());
            }
        }
    }
    if (err == EEXIST && how_ == Replace::Never) {
        taken_ = true;
        return Cannot("write", target_, "something else was put at its name meanwhile; nothing was replaced");
    }
    if (err != 0) return Fail("write", target_, err);
    committed_ = true;
    file_.Close();
    SyncFolder(target_);
    return Status::Ok();
}

} // namespace platform
