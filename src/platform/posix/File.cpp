#include "platform/File.h"

#include "platform/Folders.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

Status Fail(const char* what, const std::string& path, int errnoValue)
{
    return Cannot(what, path, ErrorText(errnoValue));
}

// The process's umask, read without changing it (umask() can only be read by setting it).
mode_t CurrentUmask()
{
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned int mask = 0;
        bool found = false;
        while (std::fgets(line, sizeof line, status) != nullptr) {
            if (std::sscanf(line, "Umask: %o", &mask) == 1) {
                found = true;
                break;
            }
        }
        std::fclose(status);
        if (found) return static_cast<mode_t>(mask);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// Files the program makes get the usual 0666 less umask, also those made through
// O_TMPFILE or mkostemp, which start out with other modes.
void GiveUsualMode(int fd)
{
    const mode_t wanted = 0666 & ~CurrentUmask();
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_mode & 07777) != wanted) ::fchmod(fd, wanted);
}

int Fd(const File& file) { return static_cast<int>(file.Native()); }

std::string FolderForOpen(const std::string& path)
{
    const std::string folder = FolderOf(path);
    return folder.empty() ? std::string(".") : folder;
}

// Twelve random hex digits, for a name that nobody else is likely to pick.
std::string RandomTail()
{
    unsigned char random[6] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        const auto seed = static_cast<unsigned long>(::getpid()) ^ static_cast<unsigned long>(::time(nullptr));
        for (std::size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(seed >> (i * 5));
    }
    static const char digits[] = "0123456789abcdef";
    std::string tail;
    for (unsigned char b : random) {
        tail.push_back(digits[b >> 4]);
        tail.push_back(digits[b & 15]);
    }
    return tail;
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

} // namespace

std::string ErrorText(int errnoValue)
{
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not live in `buffer`.
    return ::strerror_r(errnoValue, buffer, sizeof buffer);
}

Status File::Open(const std::string& path, Mode mode)
{
    Close();
    // Non-blocking only while opening: a named pipe must not hold the program until some
    // writer appears.
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    switch (mode) {
    case Mode::Read:
        flags |= O_RDONLY;
        break;
    case Mode::ReadWrite:
        flags |= O_RDWR;
        break;
    case Mode::CreateReadWrite:
        flags |= O_RDWR | O_CREAT;
        break;
    }
    if (path.empty()) return Fail("open", path, ENOENT);
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Fail("open", path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return Fail("open", path, err);
    }
    // A folder opens read-only on this platform, but it is never a file to read.
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return Fail("open", path, EISDIR);
    }
    // A pipe or a socket has no length and no offsets: nothing here can read it as a file.
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
        ::close(fd);
        return Cannot("open", path, "not a regular file");
    }
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        const int err = errno;
        ::close(fd);
        return Fail("open", path, err);
    }
    handle_ = fd;
    path_ = path;
    return Status::Ok();
}

Status File::OpenForEdit(const std::string& path)
{
    Close();
    int fd;
    // Non-blocking while opening, so that a named pipe is refused instead of waited on.
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Status::Fail(ErrorText(errno));
    Adopt(fd, path);

    if (Status s = CheckRegular(); !s) return s;
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return Status::Fail(ErrorText(errno));

    // The lock goes with the descriptor: closing the file releases it.
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        if (errno == EWOULDBLOCK) return Status::Fail("another run is editing it");
        return Status::Fail(ErrorText(errno));
    }
    return Status::Ok();
}

Status File::CheckRegular() const
{
    struct stat info {};
    if (::fstat(Fd(*this), &info) != 0) return Status::Fail(ErrorText(errno));
    if (!S_ISREG(info.st_mode)) return Status::Fail("not a regular file");
    return Status::Ok();
}

Status File::Reserve(std::int64_t length)
{
    int result;
    do {
        result = ::fallocate(Fd(*this), 0, 0, static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    if (result != 0 && errno != EOPNOTSUPP && errno != ENOSYS) return Fail("write", path_, errno);
    return Status::Ok();
}

Status File::ReserveBeyondEnd(std::int64_t at, std::int64_t length)
{
    int result;
    do {
        result = ::fallocate(Fd(*this), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(at), static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    if (result != 0 && errno != EOPNOTSUPP && errno != ENOSYS) return Fail("write", path_, errno);
    return Status::Ok();
}

void File::StartWriteBack(std::int64_t at, std::int64_t length) const
{
    ::sync_file_range(Fd(*this), static_cast<off_t>(at), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

SystemCopy CopyInSystem(const File& from, std::int64_t fromOffset, File& to, std::int64_t toOffset, std::int64_t length)
{
    SystemCopy result;
    for (;;) {
        loff_t in = fromOffset;
        loff_t out = toOffset;
        const ssize_t n = ::copy_file_range(Fd(from), &in, Fd(to), &out, static_cast<std::size_t>(length), 0);
        if (n > 0) {
            result.What = SystemCopy::Result::Copied;
            result.Bytes = n;
        } else if (n == 0) {
            result.What = SystemCopy::Result::SourceEnded;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) {
            result.What = SystemCopy::Result::Unsupported;
        } else {
            result.What = SystemCopy::Result::Failed;
            result.TargetFault = errno == ENOSPC || errno == EDQUOT || errno == EFBIG;
            result.Cause = ErrorText(errno);
        }
        return result;
    }
}

Status File::ReadAt(std::int64_t offset, void* buffer, std::size_t size, std::size_t& got) const
{
    got = 0;
    if (handle_ < 0) return Fail("read", path_, EBADF);
    if (offset < 0) return Fail("read", path_, EINVAL);
    auto* bytes = static_cast<char*>(buffer);
    while (got < size) {
        const std::size_t want = std::min<std::size_t>(size - got, 0x40000000);
        const ssize_t n =
            ::pread(handle_, bytes + got, want, static_cast<off_t>(offset + static_cast<std::int64_t>(got)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail("read", path_, errno);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return Status::Ok();
}

Status File::WriteAt(std::int64_t offset, const void* buffer, std::size_t size)
{
    if (handle_ < 0) return Fail("write", path_, EBADF);
    if (offset < 0) return Fail("write", path_, EINVAL);
    const auto* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const std::size_t want = std::min<std::size_t>(size - done, 0x40000000);
        const ssize_t n =
            ::pwrite(handle_, bytes + done, want, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail("write", path_, errno);
        }
        // A write that makes no progress means the device has no room left.
        if (n == 0) return Fail("write", path_, ENOSPC);
        done += static_cast<std::size_t>(n);
    }
    return Status::Ok();
}

Status File::Length(std::int64_t& length) const
{
    length = 0;
    if (handle_ < 0) return Fail("read", path_, EBADF);
    struct stat st {};
    if (::fstat(handle_, &st) != 0) return Fail("read", path_, errno);
    length = static_cast<std::int64_t>(st.st_size);
    return Status::Ok();
}

Status File::Truncate(std::int64_t length)
{
    if (handle_ < 0) return Fail("write", path_, EBADF);
    int result;
    do {
        result = ::ftruncate(handle_, static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    if (result != 0) return Fail("write", path_, errno);
    return Status::Ok();
}

Status File::Sync()
{
    if (handle_ < 0) return Fail("write", path_, EBADF);
    if (::fsync(handle_) != 0) return Fail("write", path_, errno);
    return Status::Ok();
}

void File::Close()
{
    if (handle_ >= 0) {
        ::close(handle_);
        handle_ = -1;
    }
}

Status NewFile::Create(const std::string& path, Replace how)
{
    Discard();
    committed_ = false;
    target_ = how == Replace::Target ? LinkTarget(path) : path;
    if (path.empty()) return Fail("create", path, ENOENT);
    if (path.back() == '/') return Fail("create", path, EISDIR);
    // Committing replaces whatever stands at the path: only a file or a link may be there,
    // never a folder, a device or a pipe.
    struct stat existing {};
    const bool exists = ::lstat(target_.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode))
        return S_ISDIR(existing.st_mode) ? Fail("write", path, EISDIR) : Cannot("write", path, "not a regular file");
    auto settle = [&](int fd) {
        if (how == Replace::Target && exists && S_ISREG(existing.st_mode)) {
            // The user's own settings of the file being replaced: its mode, and its owner
            // and group as far as this user may give them.
            if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) (void)!::fchown(fd, -1, existing.st_gid);
            ::fchmod(fd, existing.st_mode & 07777);
        } else {
            GiveUsualMode(fd);
        }
    };

    int fd = ::open(FolderForOpen(target_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) {
        settle(fd);
        file_.Adopt(fd, path);
        return Status::Ok();
    }

    // The file system has no unnamed files (or refuses them here): a hidden named file
    // beside the target, made exclusively so that nothing existing is ever reused.
    std::string name = HiddenNameBeside(target_, "XXXXXX");
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return Fail("create", path, errno);
    settle(fd);
    tempName_ = name;
    file_.Adopt(fd, path);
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
        // An unnamed file gets its name by linking its descriptor. Where the target
        // already exists (a file or a link), link beside it and rename over it, which
        // replaces the entry itself in one step and never follows a link at the target.
        const std::string self = "/proc/self/fd/" + std::to_string(Fd(file_));
        auto linkTo = [&](const std::string& name) {
            if (::linkat(Fd(file_), "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
            if (errno == EEXIST) return EEXIST;
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
            return errno;
        };
        int err = linkTo(target_);
        if (err == EEXIST) {
            std::string beside;
            for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
                beside = HiddenNameBeside(target_, RandomTail());
                err = linkTo(beside);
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

namespace {

// The name of a named working file: the prefix, '-' and twelve hex digits.
bool IsWorkFileName(const std::string& name, const std::string& prefix)
{
    if (name.size() != prefix.size() + 13 || name.compare(0, prefix.size(), prefix) != 0 || name[prefix.size()] != '-')
        return false;
    return name.find_first_not_of("0123456789abcdef", prefix.size() + 1) == std::string::npos;
}

// True when `name` in `folder` still is the file open at `fd`: only then is the name ours
// to remove.
bool StillThere(int folder, const std::string& name, int fd)
{
    struct stat entry {
    }, held{};
    return ::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &held) == 0 &&
           entry.st_dev == held.st_dev && entry.st_ino == held.st_ino;
}

// Removes the named working files of `prefix` that runs which have ended left in `folder`:
// every live run holds a lock on its own, so a file whose lock can be had is nobody's. Only
// regular files of this user are touched, never through a link.
void RemoveLeftWorkFiles(int folder, const std::string& prefix)
{
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return;
    DIR* listing = ::fdopendir(listed);
    if (listing == nullptr) {
        ::close(listed);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing))
        if (IsWorkFileName(entry->d_name, prefix)) names.emplace_back(entry->d_name);
    ::closedir(listing);
    for (const std::string& name : names) {
        const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && StillThere(folder, name, fd))
            ::unlinkat(folder, name.c_str(), 0);
        ::close(fd);
    }
}

} // namespace

Status WorkFile::Create(const Places& places, const std::string& Prefix)
{
    Remove();
    if (places.Work.empty()) return NoWorkFolder(places, Prefix);
    const std::string base = JoinPath(places.Work, Prefix);
    Folder work;
    if (Status s = work.Open(places.Work); !s) return Cannot("create", base, s.Message());
    const int folder = static_cast<int>(work.Native());
    RemoveLeftWorkFiles(folder, Prefix);

    // Unnamed, nothing can reach it but this descriptor, and it goes with the process however
    // the process ends.
    int fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        file_.Adopt(fd, base);
        return Status::Ok();
    }

    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = Prefix + "-" + RandomTail();
        fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) break;
        // The lock tells later runs that this file is still in use.
        ::flock(fd, LOCK_EX | LOCK_NB);
        file_.Adopt(fd, JoinPath(places.Work, name));
        folder_.Adopt(::fcntl(folder, F_DUPFD_CLOEXEC, 0), places.Work);
        name_ = name;
        return Status::Ok();
    }
    return Fail("create", base, errno);
}

void WorkFile::Remove()
{
    if (!name_.empty() && folder_.IsOpen() && file_.IsOpen() &&
        StillThere(static_cast<int>(folder_.Native()), name_, static_cast<int>(file_.Native())))
        ::unlinkat(static_cast<int>(folder_.Native()), name_.c_str(), 0);
    name_.clear();
    folder_.Close();
    file_.Close();
}

Status DeleteFile(const std::string& path)
{
    if (path.empty()) return Status::Ok();
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Fail("delete", path, errno);
    return Status::Ok();
}

Status FileLength(const std::string& path, std::int64_t& length)
{
    length = 0;
    struct stat st {};
    if (path.empty()) return Fail("open", path, ENOENT);
    if (::stat(path.c_str(), &st) != 0) return Fail("open", path, errno);
    if (S_ISDIR(st.st_mode)) return Fail("open", path, EISDIR);
    length = static_cast<std::int64_t>(st.st_size);
    return Status::Ok();
}

Status CheckRegularFile(const std::string& path, std::int64_t& length)
{
    if (path.empty()) return Status::Fail("the path is empty");
    // Non-blocking, so that a named pipe is refused instead of waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Status::Fail(ErrorText(errno));
    struct stat info {};
    const int error = ::fstat(fd, &info) != 0 ? errno : 0;
    ::close(fd);
    if (error != 0) return Status::Fail(ErrorText(error));
    if (S_ISDIR(info.st_mode)) return Status::Fail(ErrorText(EISDIR));
    if (!S_ISREG(info.st_mode)) return Status::Fail("not a regular file");
    length = static_cast<std::int64_t>(info.st_size);
    return Status::Ok();
}

void DropCachedPages(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

Status CheckCanRun(const std::string& path)
{
    if (::access(path.c_str(), X_OK) == 0) return Status::Ok();
    return Status::Fail(ErrorText(errno));
}

Status CheckWritableFolder(const std::string& folder)
{
    if (::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) == 0) return Status::Ok();
    return Status::Fail(ErrorText(errno));
}

Status MakePrivateFolder(const std::string& prefix, std::string& made)
{
    std::string pattern = prefix + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return Status::Fail(ErrorText(errno));
    made = pattern;
    return Status::Ok();
}

bool PathExists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::string FileNamePart(const std::string& path)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return "";
    return BaseName(path);
}

namespace {

// The absolute form of a path that may not exist: its folder resolved through the file
// system where that folder exists, lexically otherwise.
std::string NormalisedPath(const std::string& path)
{
    namespace fs = std::filesystem;
    const fs::path absolute = fs::path(AbsolutePath(path));
    const fs::path name = absolute.filename();
    if (!name.empty() && name != "." && name != "..") {
        if (char* real = ::realpath(absolute.parent_path().c_str(), nullptr)) {
            fs::path resolved(real);
            std::free(real);
            return (resolved / name).string();
        }
    }
    std::string normal = absolute.lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

} // namespace

bool SameFile(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty()) return a.empty() && b.empty();
    struct stat sa {
    }, sb{};
    const bool hasA = ::stat(a.c_str(), &sa) == 0;
    const bool hasB = ::stat(b.c_str(), &sb) == 0;
    if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (hasA != hasB) return false;
    return NormalisedPath(a) == NormalisedPath(b);
}

std::string AbsolutePath(const std::string& path)
{
    if (path.empty() || path.front() == '/') return path;
    std::string cwd(PATH_MAX, '\0');
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
        if (errno != ERANGE) return path;
        cwd.resize(cwd.size() * 2);
    }
    cwd.resize(std::strlen(cwd.c_str()));
    if (cwd.empty() || cwd.back() != '/') cwd.push_back('/');
    return cwd + path;
}

} // namespace platform
