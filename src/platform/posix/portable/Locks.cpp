// Readers and edits where the system has no locks that belong to an open file and lock a
// range: POSIX record locks belong to the process (two opens in one process never meet, and
// closing any descriptor of the file drops them all), so they are not used. Everything meets
// at the whole-file lock of flock(), which belongs to the open file: an edit holds it
// exclusively from OpenForEdit on, readers share it. So readers wait for the whole of an
// edit, not only while it writes; OpenForEdit waits for the readers there are (as long as an
// edit waits for them elsewhere), and there is no turnstile: readers who come meanwhile go
// ahead, and an edit among readers who never pause gives up.
#include "platform/Console.h"
#include "platform/File.h"
#include "platform/posix/System.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

// 0, or the errno of the failure; EWOULDBLOCK when another open holds a conflicting lock.
int Flock(int fd, int operation)
{
    int result;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

// A file system without such locks (some network ones) leaves readers and an edit to meet
// as they always did.
bool Unsupported(int err) { return err == EINVAL || err == ENOLCK || err == EOPNOTSUPP; }

} // namespace

// Waits while an edit has the file open.
Status File::LockForReading() const
{
    const int err = Flock(static_cast<int>(handle_), LOCK_SH);
    if (err != 0 && !Unsupported(err)) return Status::Fail(ErrorText(err));
    return Status::Ok();
}

// An edit holds the lock since OpenForEdit, so this finds it taken only for a file opened
// otherwise, and then waits for the readers up to `waitMilliseconds`.
Status File::LockForWriting(int WaitMilliseconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMilliseconds);
    for (;;) {
        const int err = Flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB);
        if (err == 0 || Unsupported(err)) return Status::Ok();
        if (err != EWOULDBLOCK) return Status::Fail(ErrorText(err));
        if (std::chrono::steady_clock::now() >= until) return Status::Fail("other programs are reading it");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

namespace posix {

// Readers share the lock, an edit holds it alone: a second open that can share it finds
// readers there, not an edit. Edits that wait take their turns in no set order.
Status TakeEditLock(int Descriptor, const std::string& Path, int ReaderWaitMilliseconds, int EditWaitMilliseconds)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const int err = Flock(Descriptor, LOCK_EX | LOCK_NB);
        if (err == 0) return Status::Ok();
        if (err != EWOULDBLOCK) return Status::Fail(ErrorText(err));
        const int probe = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (probe < 0) return Status::Fail(ErrorText(errno));
        const bool readers = Flock(probe, LOCK_SH | LOCK_NB) == 0;
        ::close(probe);
        const auto waited = std::chrono::steady_clock::now() - start;
        if (readers && waited >= std::chrono::milliseconds(ReaderWaitMilliseconds))
            return Status::Fail("other programs are reading it");
        if (!readers && (waited >= std::chrono::milliseconds(EditWaitMilliseconds) || StopHandler::Requested()))
            return Status::Fail("another run is editing it");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace posix

} // namespace platform
