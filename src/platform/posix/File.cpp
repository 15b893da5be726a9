#include "platform/File.h"

#include "platform/posix/LeftFiles.h"
#include "platform/posix/System.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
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

int Fd(const File& file) { return static_cast<int>(file.Native()); }

// strerror_r comes in two forms: the XSI one returns a status and writes `buffer`, the GNU
// one returns the text, which may or may not live in `buffer`. Overloads take either.
[[maybe_unused]] std::string StrerrorText(int result, const char* buffer, int errnoValue)
{
    return result == 0 ? std::string(buffer) : "Unknown error " + std::to_string(errnoValue);
}
[[maybe_unused]] std::string StrerrorText(const char* text, const char*, int) { return text; }

} // namespace

std::string ErrorText(int ErrorNumber)
{
    char buffer[256] = {};
    return StrerrorText(::strerror_r(ErrorNumber, buffer, sizeof buffer), buffer, ErrorNumber);
}

void Held::Close()
{
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

Status File::Open(const std::string& PathToOpen, Mode OpenMode)
{
    Close();
    // Non-blocking only while opening: a named pipe must not hold the program until some
    // writer appears.
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    switch (OpenMode) {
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
    if (PathToOpen.empty()) return Fail("open", PathToOpen, ENOENT);
    int fd;
    do {
        fd = ::open(PathToOpen.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Fail("open", PathToOpen, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return Fail("open", PathToOpen, err);
    }
    // A folder opens read-only on this platform, but it is never a file to read.
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return Fail("open", PathToOpen, EISDIR);
    }
    // A pipe or a socket has no length and no offsets: nothing here can read it as a file.
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
        ::close(fd);
        return Cannot("open", PathToOpen, "not a regular file");
    }
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        const int err = errno;
        ::close(fd);
        return Fail("open", PathToOpen, err);
    }
    handle_ = fd;
    path_ = PathToOpen;
    return Status::Ok();
}

namespace {

// Opens the regular file at `path` with `access` into `file`.
Status OpenRegular(const std::string& path, int access, File& file)
{
    int fd;
    // Non-blocking while opening, so that a named pipe is refused instead of waited on.
    do {
        fd = ::open(path.c_str(), access | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Status::Fail(ErrorText(errno));
    file.Adopt(fd, path);

    // A folder opens for reading: refused as its open for writing would be.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) return Status::Fail(ErrorText(EISDIR));
    if (Status s = file.CheckRegular(); !s) return s;
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return Status::Fail(ErrorText(errno));
    return Status::Ok();
}

} // namespace

Status File::OpenForEdit(const std::string& PathToOpen, int ReaderWaitMilliseconds, int EditWaitMilliseconds)
{
    Close();
    // Its own descriptor for writing would make the lease fail: the turn is taken and the
    // question asked with one for reading, whose lock then passes to the one for writing.
    File reading;
    if (Status s = OpenRegular(PathToOpen, O_RDONLY, reading); !s) return s;
    // An edit is a run beside the files there: it removes what ended runs left.
    const std::string folder = FolderOf(PathToOpen);
    if (const int listed = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        listed >= 0) {
        posix::RemoveLeftFilesBeside(listed);
        ::close(listed);
    }
    if (Status s = posix::TakeEditLock(Fd(reading), PathToOpen, ReaderWaitMilliseconds, EditWaitMilliseconds); !s)
        return s;
    if (posix::WritersOf(Fd(reading)) == posix::OtherWriters::Some) return Status::Fail(kOtherWriterCause);
    struct stat asked {};
    if (::fstat(Fd(reading), &asked) != 0) return Status::Fail(ErrorText(errno));
    if (Status s = OpenRegular(PathToOpen, O_RDWR, *this); !s) return s;
    // The lock passes to the descriptor for writing (closing it releases the lock) while the
    // one for reading still holds this edit's turn, so that no waiting edit goes first.
    ::flock(Fd(reading), LOCK_UN);
    int locked;
    do {
        locked = ::flock(Fd(*this), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        if (errno != EWOULDBLOCK) return Status::Fail(ErrorText(errno));
        // Readers (on the portable build) or a new edit came in between: the turn is taken
        // anew.
        reading.Close();
        if (Status s = posix::TakeEditLock(Fd(*this), PathToOpen, ReaderWaitMilliseconds, EditWaitMilliseconds); !s)
            return s;
    }
    reading.Close();
    struct stat opened {};
    if (::fstat(Fd(*this), &opened) != 0) return Status::Fail(ErrorText(errno));
    // Renamed over in between: the file now open is not the one asked about.
    if (opened.st_dev != asked.st_dev || opened.st_ino != asked.st_ino) return Status::Fail(kOtherWriterCause);
    return Status::Ok();
}

bool File::Replaced() const
{
    struct stat open {};
    struct stat named {};
    if (::fstat(Fd(*this), &open) != 0 || ::stat(path_.c_str(), &named) != 0) return false;
    return open.st_dev != named.st_dev || open.st_ino != named.st_ino;
}

Status File::CheckRegular() const
{
    struct stat info {};
    if (::fstat(Fd(*this), &info) != 0) return Status::Fail(ErrorText(errno));
    if (!S_ISREG(info.st_mode)) return Status::Fail("not a regular file");
    return Status::Ok();
}

Status File::ReadAt(std::int64_t Offset, void* Buffer, std::size_t Size, std::size_t& Got) const
{
    Got = 0;
    if (handle_ < 0) return Fail("read", path_, EBADF);
    if (Offset < 0) return Fail("read", path_, EINVAL);
    auto* bytes = static_cast<char*>(Buffer);
    while (Got < Size) {
        const std::size_t want = std::min<std::size_t>(Size - Got, 0x40000000);
        const ssize_t n =
            ::pread(handle_, bytes + Got, want, static_cast<off_t>(Offset + static_cast<std::int64_t>(Got)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail("read", path_, errno);
        }
        if (n == 0) break;
        Got += static_cast<std::size_t>(n);
    }
    return Status::Ok();
}

Status File::WriteAt(std::int64_t Offset, const void* Buffer, std::size_t Size)
{
    if (handle_ < 0) return Fail("write", path_, EBADF);
    if (Offset < 0) return Fail("write", path_, EINVAL);
    const auto* bytes = static_cast<const char*>(Buffer);
    std::size_t done = 0;
    while (done < Size) {
        const std::size_t want = std::min<std::size_t>(Size - done, 0x40000000);
        const ssize_t n =
            ::pwrite(handle_, bytes + done, want, static_cast<off_t>(Offset + static_cast<std::int64_t>(done)));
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

Status File::Length(std::int64_t& Bytes) const
{
    Bytes = 0;
    if (handle_ < 0) return Fail("read", path_, EBADF);
    struct stat st {};
    if (::fstat(handle_, &st) != 0) return Fail("read", path_, errno);
    Bytes = static_cast<std::int64_t>(st.st_size);
    return Status::Ok();
}

Status File::Truncate(std::int64_t NewLength)
{
    if (handle_ < 0) return Fail("write", path_, EBADF);
    int result;
    do {
        result = ::ftruncate(handle_, static_cast<off_t>(NewLength));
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

Status DeleteFile(const std::string& Path)
{
    if (Path.empty()) return Status::Ok();
    if (::unlink(Path.c_str()) != 0 && errno != ENOENT) return Fail("delete", Path, errno);
    return Status::Ok();
}

Status FileLength(const std::string& Path, std::int64_t& Length)
{
    Length = 0;
    struct stat st {};
    if (Path.empty()) return Fail("open", Path, ENOENT);
    if (::stat(Path.c_str(), &st) != 0) return Fail("open", Path, errno);
    if (S_ISDIR(st.st_mode)) return Fail("open", Path, EISDIR);
    Length = static_cast<std::int64_t>(st.st_size);
    return Status::Ok();
}

Status CheckRegularFile(const std::string& Path, std::int64_t& Length)
{
    if (Path.empty()) return Status::Fail("the path is empty");
    // Non-blocking, so that a named pipe is refused instead of waited on.
    const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Status::Fail(ErrorText(errno));
    struct stat info {};
    const int error = ::fstat(fd, &info) != 0 ? errno : 0;
    ::close(fd);
    if (error != 0) return Status::Fail(ErrorText(error));
    if (S_ISDIR(info.st_mode)) return Status::Fail(ErrorText(EISDIR));
    if (!S_ISREG(info.st_mode)) return Status::Fail("not a regular file");
    Length = static_cast<std::int64_t>(info.st_size);
    return Status::Ok();
}

void File::AdviseWillNeed(std::int64_t Start, std::int64_t Bytes) const
{
    ::posix_fadvise(static_cast<int>(handle_), static_cast<off_t>(Start), static_cast<off_t>(Bytes),
                    POSIX_FADV_WILLNEED);
}

void DropCachedPages(const std::string& Path)
{
    const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

bool CanReadFile(const std::string& Path)
{
    if (Path.empty()) return false;
    // Non-blocking, so that probing a named pipe never waits for a writer.
    const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    const bool isFile = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    ::close(fd);
    return isFile;
}

bool IsFolder(const std::string& Path)
{
    struct stat info {};
    return !Path.empty() && ::stat(Path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool PathExists(const std::string& Path)
{
    struct stat info {};
    return ::lstat(Path.c_str(), &info) == 0;
}

std::string FileNamePart(const std::string& Path)
{
    struct stat st {};
    if (Path.empty() || ::stat(Path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return "";
    return BaseName(Path);
}

} // namespace platform
