#include "platform/NewFile.h"

#include "platform/posix/LeftFiles.h"
#include "platform/posix/System.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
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

// Where the links that start at `path` lead: the path of the last one's target, which need
// not exist. `path` itself when it is no link (or the links go round in circles).
std::string LinkTarget(const std::string& path)
{
    std::string at = path;
    for (int hop = 0; hop < 40; ++hop) {
        char buffer[PATH_MAX];
        const ssize_t length = ::readlink(at.c_str(), buffer, sizeof buffer);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return at;
        const std::string next(buffer, static_cast<std::size_t>(length));
        at = next.front() == '/' ? next : FolderOf(at) + next;
    }
    return path;
}

// The start of the names of the hidden files that stand in for `target` while it is written.
std::string HiddenStart(const std::string& target) { return BaseName(HiddenNameBeside(target, "")); }

} // namespace

Status NewFile::Create(const std::string& FilePath, Replace How)
{
    Discard();
    committed_ = false;
    target_ = How == Replace::Target ? LinkTarget(FilePath) : FilePath;
    if (FilePath.empty()) return Fail("create", FilePath, ENOENT);
    if (FilePath.back() == '/') return Fail("create", FilePath, EISDIR);
    // Committing replaces whatever stands at the path: only a file or a link may be there,
    // never a folder, a device or a pipe.
    struct stat existing {};
    const bool exists = ::lstat(target_.c_str(), &existing) == 0;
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
    };

    int fd = posix::OpenUnnamedFile(AT_FDCWD, FolderForOpen(target_).c_str(), 0666);
    if (fd >= 0) {
        settle(fd);
        file_.Adopt(fd, FilePath);
        return Status::Ok();
    }

    // No unnamed files here: a hidden named file beside the target, made exclusively so that
    // nothing existing is ever reused, and locked while it is written, so that a later write
    // of the same target removes one that an ended run left (a kill, a power cut).
    const int folder = ::open(FolderForOpen(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return Fail("create", FilePath, errno);
    const std::string start = HiddenStart(target_);
    posix::RemoveLeftFiles(folder, start);
    std::string name;
    fd = posix::MakeLockedFile(folder, start, name);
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

    if (!tempName_.empty()) {
        if (::rename(tempName_.c_str(), target_.c_str()) != 0) return Fail("write", target_, errno);
        tempName_.clear();
    } else {
        // An unnamed file gets its name by linking its descriptor. Where the target already
        // exists (a file or a link), link beside it and rename over it, which replaces the
        // entry itself in one step and never follows a link at the target.
        const int fd = static_cast<int>(file_.Native());
        int err = posix::NameUnnamedFile(fd, target_);
        if (err == EEXIST) {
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
        if (err != 0) return Fail("write", target_, err);
    }
    committed_ = true;
    file_.Close();
    SyncFolder(target_);
    return Status::Ok();
}

} // namespace platform
