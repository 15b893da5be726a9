#include "platform/File.h"
#include "platform/posix/System.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <thread>

namespace platform {

namespace {

// Open-file-description locks: they belong to the open file, not to the process, so two
// opens in one process meet as two programs would, and closing the file releases them.
// flock(), which keeps edits apart, is independent of these.
constexpr off_t kTurnstile = off_t{1} << 62;
constexpr off_t kReaders = kTurnstile + 1;

int SetLock(int fd, short type, off_t at, bool wait)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = at;
    lock.l_len = 1;
    int result;
    do {
        result = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    } while (result != 0 && errno == EINTR && wait);
    return result == 0 ? 0 : errno;
}

// A file system without such locks (some network ones) leaves readers and an edit to
// meet as they always did.
bool Unsupported(int err) { return err == EINVAL || err == ENOLCK || err == EOPNOTSUPP; }

} // namespace

Status File::LockForReading() const
{
    const int fd = static_cast<int>(handle_);
    if (int err = SetLock(fd, F_RDLCK, kTurnstile, true); err != 0)
        return Unsupported(err) ? Status::Ok() : Status::Fail(ErrorText(err));
    const int err = SetLock(fd, F_RDLCK, kReaders, true);
    SetLock(fd, F_UNLCK, kTurnstile, false);
    if (err != 0 && !Unsupported(err)) return Status::Fail(ErrorText(err));
    return Status::Ok();
}

Status File::LockForWriting(int WaitMilliseconds)
{
    const int fd = static_cast<int>(handle_);
    constexpr auto kStep = std::chrono::milliseconds(5);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMilliseconds);
    // Readers hold the turnstile only between their two steps, so this wait is short.
    if (int err = SetLock(fd, F_WRLCK, kTurnstile, true); err != 0)
        return Unsupported(err) ? Status::Ok() : Status::Fail(ErrorText(err));
    for (;;) {
        const int err = SetLock(fd, F_WRLCK, kReaders, false);
        if (err == 0 || Unsupported(err)) return Status::Ok();
        if (err != EAGAIN && err != EACCES) return Status::Fail(ErrorText(err));
        if (std::chrono::steady_clock::now() >= until) {
            SetLock(fd, F_UNLCK, kTurnstile, false);
            return Status::Fail("other programs are reading it");
        }
        std::this_thread::sleep_for(kStep);
    }
}

namespace posix {

// Readers meet edits at the locks above, never at the edit's own lock: whoever holds that
// is another edit, and the edit is refused at once.
Status AwaitEditLock(int, const std::string&, int) { return Status::Fail("another run is editing it"); }

} // namespace posix

} // namespace platform
