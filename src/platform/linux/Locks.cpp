#include "platform/Console.h"
#include "platform/File.h"
#include "platform/posix/System.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>

namespace platform {

namespace {

// Open-file-description locks: they belong to the open file, not to the process, so two
// opens in one process meet as two programs would, and closing the file releases them.
// flock(), which keeps edits apart, is independent of these.
constexpr off_t kTurnstile = off_t{1} << 62;
constexpr off_t kReaders = kTurnstile + 1;
// Edits that find another edit take their turns in the order they came: each waiting edit
// holds a read lock on one byte of the tickets, the one after the highest held, and tries
// for the edit's lock only when no lower ticket is held. The lock's own waiters are woken in
// no set order, so it alone could starve one. Read locks, because a waiting edit holds the
// video open for reading only (an edit's lease asks that nobody else has it open for
// writing); two edits that come in the same instant may so take one number and go in
// either order, never behind a later one.
constexpr off_t kTickets = kTurnstile + 16;
constexpr off_t kTicketCount = off_t{1} << 20;

int SetLock(int fd, short type, off_t at, bool wait, off_t length = 1)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = at;
    lock.l_len = length;
    int result;
    do {
        result = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    } while (result != 0 && errno == EINTR && wait);
    return result == 0 ? 0 : errno;
}

// A file system without such locks (some network ones) leaves readers and an edit to
// meet as they always did.
bool Unsupported(int err) { return err == EINVAL || err == ENOLCK || err == EOPNOTSUPP; }

// True when another open file holds a lock on some byte of [at, at + length).
bool OthersLock(int fd, off_t at, off_t length)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = at;
    lock.l_len = length;
    return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// The number of the next ticket: one after the highest held, 0 when none is.
off_t NextTicket(int fd)
{
    if (!OthersLock(fd, kTickets, kTicketCount)) return 0;
    off_t low = 0;
    off_t high = kTicketCount - 1;
    while (low < high) {
        const off_t middle = low + (high - low + 1) / 2;
        if (OthersLock(fd, kTickets + middle, kTicketCount - middle))
            low = middle;
        else
            high = middle - 1;
    }
    return low + 1;
}

// 0 once the edit's whole-file lock is had, else the errno of the failure.
int TryEditLock(int fd)
{
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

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
// is another edit, and this one waits its turn behind it and those who came before (a new
// edit never goes ahead of a waiting one).
Status TakeEditLock(int Descriptor, const std::string&, int, int EditWaitMilliseconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(EditWaitMilliseconds);
    auto givingUp = [&] { return StopHandler::Requested() || std::chrono::steady_clock::now() >= until; };
    // Even an edit that finds the lock free takes a ticket first: edits may wait for it.
    off_t ticket = -1;
    for (;;) {
        const off_t next = NextTicket(Descriptor);
        // With a million edits waiting at once, this one waits without a number.
        if (next >= kTicketCount) break;
        const int err = SetLock(Descriptor, F_RDLCK, kTickets + next, false);
        if (err == 0) {
            ticket = next;
            break;
        }
        if (Unsupported(err)) break; // no tickets here: edits meet at the lock alone, in no order
        if (err != EAGAIN && err != EACCES) return Status::Fail(ErrorText(err));
        if (givingUp()) return Status::Fail("another run is editing it");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool ordered = ticket >= 0;
    for (;;) {
        if (!ordered || ticket == 0 || !OthersLock(Descriptor, kTickets, ticket)) {
            const int err = TryEditLock(Descriptor);
            // Had, the ticket stays with the descriptor until it closes: an edit that hands
            // its lock to another descriptor keeps its turn meanwhile.
            if (err == 0) return Status::Ok();
            if (err != EWOULDBLOCK) {
                if (ordered) SetLock(Descriptor, F_UNLCK, kTickets + ticket, false);
                return Status::Fail(ErrorText(err));
            }
        }
        if (givingUp()) {
            if (ordered) SetLock(Descriptor, F_UNLCK, kTickets + ticket, false);
            return Status::Fail("another run is editing it");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace posix

} // namespace platform
