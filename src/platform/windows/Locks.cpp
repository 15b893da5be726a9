#include "platform/File.h"

#include <chrono>
#include <windows.h>

#include "platform/windows/Text.h"

namespace platform {

namespace {

using windows::SystemErrorText;

// Byte-range locks just below the byte that keeps edits apart, past any real file's end,
// so that they lock no data: Windows locks are mandatory for reads and writes.
constexpr DWORD kHigh = 0x7FFFFFFFu;
constexpr DWORD kTurnstile = 0xFFFFFFFCu;
constexpr DWORD kReaders = 0xFFFFFFFDu;

HANDLE H(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

bool Lock(std::intptr_t handle, DWORD at, bool exclusive, bool wait)
{
    OVERLAPPED where{};
    where.Offset = at;
    where.OffsetHigh = kHigh;
    const DWORD flags = (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    return ::LockFileEx(H(handle), flags, 0, 1, 0, &where) != 0;
}

void Unlock(std::intptr_t handle, DWORD at)
{
    OVERLAPPED where{};
    where.Offset = at;
    where.OffsetHigh = kHigh;
    ::UnlockFileEx(H(handle), 0, 1, 0, &where);
}

} // namespace

Status File::LockForReading() const
{
    if (!Lock(handle_, kTurnstile, false, true)) return Status::Fail(SystemErrorText(::GetLastError()));
    const bool locked = Lock(handle_, kReaders, false, true);
    const DWORD code = ::GetLastError();
    Unlock(handle_, kTurnstile);
    if (!locked) return Status::Fail(SystemErrorText(code));
    return Status::Ok();
}

Status File::LockForWriting(int waitMilliseconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
    if (!Lock(handle_, kTurnstile, true, true)) return Status::Fail(SystemErrorText(::GetLastError()));
    for (;;) {
        if (Lock(handle_, kReaders, true, false)) return Status::Ok();
        const DWORD code = ::GetLastError();
        if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) return Status::Fail(SystemErrorText(code));
        if (std::chrono::steady_clock::now() >= until) {
            Unlock(handle_, kTurnstile);
            return Status::Fail("other programs are reading it");
        }
        ::Sleep(5);
    }
}

// Windows keeps no reservation past the end without changing the file's allocation for
// good; a write that finds no room fails, and the edit undoes what it wrote.
Status File::ReserveBeyondEnd(std::int64_t, std::int64_t) { return Status::Ok(); }

} // namespace platform
