#include "platform/File.h"
#include "platform/Console.h"

#include "platform/windows/Text.h"

#include "platform/windows/Api.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace platform {

using windows::SystemErrorText;
using windows::Utf8;
using windows::Wide;

namespace {

// Other programs may read, write, rename and delete a file while we hold it, as on POSIX;
// without FILE_SHARE_DELETE a commit could not replace an output that a reader has open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The byte an edit locks: far beyond any real file's end, so that the lock keeps other
// editors out without blocking anybody's reads and writes of the data itself.
constexpr DWORD kLockOffsetLow = 0xFFFFFFFEu;
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFFu;

HANDLE ToHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t FromHandle(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// An edit shares its file with readers only, so another editor is kept out by the sharing
// before it reaches the lock; the lock then tells a run of ours from another program.
bool EditLockIsHeld(const std::string& path)
{
    const HANDLE handle =
        ::CreateFileW(Wide(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    OVERLAPPED at{};
    at.Offset = kLockOffsetLow;
    at.OffsetHigh = kLockOffsetHigh;
    const bool free = ::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
    ::CloseHandle(handle);
    return !free;
}

Status Fail(const char* what, const std::string& path, DWORD code) { return Cannot(what, path, SystemErrorText(code)); }

// Opening a folder as a file fails with "access denied"; say what it really is.
std::string OpenProblem(const std::string& path, DWORD code)
{
    if (code == ERROR_ACCESS_DENIED && IsFolder(path)) return windows::kIsFolder;
    return SystemErrorText(code);
}

HANDLE OpenHandle(const std::string& path, DWORD access, DWORD disposition, DWORD attributes = FILE_ATTRIBUTE_NORMAL)
{
    return ::CreateFileW(Wide(path).c_str(), access, kShareAll, nullptr, disposition, attributes, nullptr);
}

// "" for a handle of a plain disk file, else why it is none.
std::string HandleProblem(HANDLE handle)
{
    if (::GetFileType(handle) != FILE_TYPE_DISK) return "not a regular file";
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) return SystemErrorText(::GetLastError());
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return windows::kIsFolder;
    return "";
}

OVERLAPPED At(std::int64_t offset)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return at;
}

// Byte-range locks just below the byte that keeps edits apart, past any real file's end,
// so that they lock no data: Windows locks are mandatory for reads and writes.
constexpr DWORD kHigh = 0x7FFFFFFFu;
constexpr DWORD kTurnstile = 0xFFFFFFFCu;
constexpr DWORD kReaders = 0xFFFFFFFDu;

bool Lock(std::intptr_t handle, DWORD at, bool exclusive, bool wait)
{
    OVERLAPPED where{};
    where.Offset = at;
    where.OffsetHigh = kHigh;
    const DWORD flags = (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    return ::LockFileEx(ToHandle(handle), flags, 0, 1, 0, &where) != 0;
}

void Unlock(std::intptr_t handle, DWORD at)
{
    OVERLAPPED where{};
    where.Offset = at;
    where.OffsetHigh = kHigh;
    ::UnlockFileEx(ToHandle(handle), 0, 1, 0, &where);
}

} // namespace

std::string ErrorText(int ErrorNumber) { return std::strerror(ErrorNumber); }

Status File::Open(const std::string& PathToOpen, Mode OpenMode)
{
    Close();
    if (PathToOpen.empty()) return Fail("open", PathToOpen, ERROR_FILE_NOT_FOUND);
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    if (OpenMode != Mode::Read) access |= GENERIC_WRITE;
    if (OpenMode == Mode::CreateReadWrite) disposition = OPEN_ALWAYS;
    const HANDLE handle = OpenHandle(PathToOpen, access, disposition);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        return Cannot("open", PathToOpen, OpenProblem(PathToOpen, code));
    }
    if (const std::string problem = HandleProblem(handle); !problem.empty()) {
        ::CloseHandle(handle);
        return Cannot("open", PathToOpen, problem);
    }
    handle_ = FromHandle(handle);
    path_ = PathToOpen;
    return Status::Ok();
}

// Readers never hold the edit out here: they meet it at LockForWriting.
Status File::OpenForEdit(const std::string& PathToOpen, int, int EditWaitMilliseconds)
{
    // Once another edit was seen holding the file, a sharing violation with its lock free is
    // that edit closing the file: tried again too.
    bool sawEdit = false;
    // One try; `busy` when another edit holds the file.
    auto once = [&](bool& busy) {
        Close();
        // While the edit writes, other programs may read the video but neither write it nor
        // rename or delete it.
        const HANDLE handle = ::CreateFileW(Wide(PathToOpen).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD code = ::GetLastError();
            const bool edited = code == ERROR_SHARING_VIOLATION && EditLockIsHeld(PathToOpen);
            busy = edited || (code == ERROR_SHARING_VIOLATION && sawEdit);
            sawEdit = sawEdit || edited;
            return Status::Fail(edited ? "another run is editing it" : OpenProblem(PathToOpen, code));
        }
        Adopt(FromHandle(handle), PathToOpen);
        if (const std::string problem = HandleProblem(handle); !problem.empty()) return Status::Fail(problem);

        // The lock goes with the handle: closing the file releases it.
        OVERLAPPED at{};
        at.Offset = kLockOffsetLow;
        at.OffsetHigh = kLockOffsetHigh;
        if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            const DWORD code = ::GetLastError();
            busy = code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING;
            sawEdit = sawEdit || busy;
            return Status::Fail(busy ? "another run is editing it" : SystemErrorText(code));
        }
        return Status::Ok();
    };
    // Another edit is waited for by trying again, in no set order among those who wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(EditWaitMilliseconds);
    for (;;) {
        bool busy = false;
        Status opened = once(busy);
        if (!busy || StopHandler::Requested() || std::chrono::steady_clock::now() >= until) return opened;
        ::Sleep(5);
    }
}

// An edit's handle (the only one asked) shares reading alone: while it is open nothing can
// write the file or rename another over it.
bool File::Replaced() const { return false; }

Status File::ReadAt(std::int64_t Offset, void* Buffer, std::size_t Size, std::size_t& Got) const
{
    Got = 0;
    if (!IsOpen()) return Fail("read", path_, ERROR_INVALID_HANDLE);
    if (Offset < 0) return Fail("read", path_, ERROR_INVALID_PARAMETER);
    auto* bytes = static_cast<char*>(Buffer);
    while (Got < Size) {
        const auto want = static_cast<DWORD>(std::min<std::size_t>(Size - Got, 0x40000000));
        OVERLAPPED at = At(Offset + static_cast<std::int64_t>(Got));
        DWORD n = 0;
        if (!::ReadFile(ToHandle(handle_), bytes + Got, want, &n, &at)) {
            const DWORD code = ::GetLastError();
            // A read that starts at or past the end is the end of the file.
            if (code == ERROR_HANDLE_EOF) break;
            return Fail("read", path_, code);
        }
        if (n == 0) break;
        Got += n;
    }
    return Status::Ok();
}

Status File::WriteAt(std::int64_t Offset, const void* Buffer, std::size_t Size)
{
    if (!IsOpen()) return Fail("write", path_, ERROR_INVALID_HANDLE);
    if (Offset < 0) return Fail("write", path_, ERROR_INVALID_PARAMETER);
    const auto* bytes = static_cast<const char*>(Buffer);
    std::size_t done = 0;
    while (done < Size) {
        const auto want = static_cast<DWORD>(std::min<std::size_t>(Size - done, 0x40000000));
        OVERLAPPED at = At(Offset + static_cast<std::int64_t>(done));
        DWORD n = 0;
        if (!::WriteFile(ToHandle(handle_), bytes + done, want, &n, &at)) return Fail("write", path_, ::GetLastError());
        if (n == 0) return Fail("write", path_, ERROR_DISK_FULL);
        done += n;
    }
    return Status::Ok();
}

Status File::Length(std::int64_t& Bytes) const
{
    Bytes = 0;
    if (!IsOpen()) return Fail("read", path_, ERROR_INVALID_HANDLE);
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(ToHandle(handle_), &size)) return Fail("read", path_, ::GetLastError());
    Bytes = size.QuadPart;
    return Status::Ok();
}

Status File::Truncate(std::int64_t NewLength)
{
    if (!IsOpen()) return Fail("write", path_, ERROR_INVALID_HANDLE);
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = NewLength;
    if (!::SetFileInformationByHandle(ToHandle(handle_), FileEndOfFileInfo, &end, sizeof end))
        return Fail("write", path_, ::GetLastError());
    return Status::Ok();
}

Status File::Sync()
{
    if (!IsOpen()) return Fail("write", path_, ERROR_INVALID_HANDLE);
    if (!::FlushFileBuffers(ToHandle(handle_))) return Fail("write", path_, ::GetLastError());
    return Status::Ok();
}

void Held::Close()
{
    if (IsOpen()) ::CloseHandle(ToHandle(handle_));
    handle_ = -1;
}

Status File::CheckRegular() const
{
    if (!IsOpen()) return Status::Fail(SystemErrorText(ERROR_INVALID_HANDLE));
    const std::string problem = HandleProblem(ToHandle(handle_));
    return problem.empty() ? Status::Ok() : Status::Fail(problem);
}

Status File::Reserve(std::int64_t Bytes)
{
    if (!IsOpen()) return Fail("write", path_, ERROR_INVALID_HANDLE);
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = Bytes;
    if (!::SetFileInformationByHandle(ToHandle(handle_), FileAllocationInfo, &allocation, sizeof allocation)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) return Fail("write", path_, code);
    }
    return Status::Ok();
}

// Windows writes back on its own and has no call to start it for a range.
void File::StartWriteBack(std::int64_t, std::int64_t) const {}

// Windows takes read-ahead hints only for a whole handle, when it is opened; a range it reads
// ahead by itself.
void File::AdviseWillNeed(std::int64_t, std::int64_t) const {}

// No copy inside the system between two open handles here: the caller reads and writes.
SystemCopy CopyInSystem(const File&, std::int64_t, File&, std::int64_t, std::int64_t) { return SystemCopy{}; }

namespace {

// Block cloning (ReFS, Dev Drive), which the MinGW headers lack: the control codes, the
// volume's flag and the two buffers, as the Windows SDK gives them.
constexpr DWORD kDuplicateExtentsToFile = 0x00098344;   // FSCTL_DUPLICATE_EXTENTS_TO_FILE
constexpr DWORD kGetIntegrityInformation = 0x0009027C;  // FSCTL_GET_INTEGRITY_INFORMATION
constexpr DWORD kSupportsBlockRefcounting = 0x08000000; // FILE_SUPPORTS_BLOCK_REFCOUNTING
struct DuplicateExtents {
    HANDLE FileHandle;
    LARGE_INTEGER SourceFileOffset;
    LARGE_INTEGER TargetFileOffset;
    LARGE_INTEGER ByteCount;
};
struct IntegrityInformation {
    WORD ChecksumAlgorithm;
    WORD Reserved;
    DWORD Flags;
    DWORD ChecksumChunkSizeInBytes;
    DWORD ClusterSizeInBytes;
};
// One call clones less than 4 GiB.
constexpr std::int64_t kLargestClone = std::int64_t{1} << 30;

} // namespace

std::int64_t ShareInSystem(const File& Source, std::int64_t FromOffset, File& Target, std::int64_t ToOffset,
                           std::int64_t Length)
{
    const HANDLE from = ToHandle(Source.Native());
    const HANDLE to = ToHandle(Target.Native());
    DWORD flags = 0;
    if (!::GetVolumeInformationByHandleW(to, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) ||
        (flags & kSupportsBlockRefcounting) == 0)
        return 0;
    // Clones take whole clusters, whose size the volume's integrity information gives.
    IntegrityInformation integrity{};
    DWORD got = 0;
    if (!::DeviceIoControl(from, kGetIntegrityInformation, nullptr, 0, &integrity, sizeof integrity, &got, nullptr) ||
        integrity.ClusterSizeInBytes == 0)
        return 0;
    const std::int64_t cluster = integrity.ClusterSizeInBytes;
    const std::int64_t whole = Length / cluster * cluster;
    if (whole == 0 || FromOffset % cluster != 0 || ToOffset % cluster != 0) return 0;
    // A clone reaches no further than the target's end.
    LARGE_INTEGER end{};
    if (!::GetFileSizeEx(to, &end)) return 0;
    if (end.QuadPart < ToOffset + whole) {
        FILE_END_OF_FILE_INFO grown{};
        grown.EndOfFile.QuadPart = ToOffset + whole;
        if (!::SetFileInformationByHandle(to, FileEndOfFileInfo, &grown, sizeof grown)) return 0;
    }
    std::int64_t shared = 0;
    while (shared < whole) {
        DuplicateExtents range{};
        range.FileHandle = from;
        range.SourceFileOffset.QuadPart = FromOffset + shared;
        range.TargetFileOffset.QuadPart = ToOffset + shared;
        range.ByteCount.QuadPart = std::min(kLargestClone, whole - shared);
        // A refusal leaves the rest to the copy, which writes every byte of it.
        if (!::DeviceIoControl(to, kDuplicateExtentsToFile, &range, sizeof range, nullptr, 0, &got, nullptr)) break;
        shared += range.ByteCount.QuadPart;
    }
    return shared;
}

Status File::LockForReading() const
{
    if (!Lock(handle_, kTurnstile, false, true)) return Status::Fail(SystemErrorText(::GetLastError()));
    const bool locked = Lock(handle_, kReaders, false, true);
    const DWORD code = ::GetLastError();
    Unlock(handle_, kTurnstile);
    if (!locked) return Status::Fail(SystemErrorText(code));
    return Status::Ok();
}

Status File::LockForWriting(int WaitMilliseconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMilliseconds);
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

bool CanReadFile(const std::string& Path)
{
    if (Path.empty()) return false;
    // A folder does not open without FILE_FLAG_BACKUP_SEMANTICS, so it answers false.
    const HANDLE handle =
        ::CreateFileW(windows::Wide(Path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool isFile = ::GetFileType(handle) == FILE_TYPE_DISK;
    ::CloseHandle(handle);
    return isFile;
}

bool IsFolder(const std::string& Path) { return windows::IsFolder(Path); }

Status DeleteFile(const std::string& Path)
{
    if (Path.empty()) return Status::Ok();
    if (!::DeleteFileW(Wide(Path).c_str())) {
        const DWORD code = ::GetLastError();
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND)
            return Cannot("delete", Path, OpenProblem(Path, code));
    }
    return Status::Ok();
}

Status FileLength(const std::string& Path, std::int64_t& Length)
{
    Length = 0;
    if (Path.empty()) return Fail("open", Path, ERROR_FILE_NOT_FOUND);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(Wide(Path).c_str(), GetFileExInfoStandard, &data))
        return Fail("open", Path, ::GetLastError());
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Cannot("open", Path, windows::kIsFolder);
    Length = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    return Status::Ok();
}

std::string FileNamePart(const std::string& Path)
{
    if (Path.empty()) return "";
    const DWORD attributes = ::GetFileAttributesW(Wide(Path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "";
    return BaseName(Path);
}

Status CheckRegularFile(const std::string& Path, std::int64_t& Length)
{
    if (Path.empty()) return Status::Fail("the path is empty");
    const HANDLE handle = OpenHandle(Path, GENERIC_READ, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        return Status::Fail(OpenProblem(Path, code));
    }
    std::string problem = HandleProblem(handle);
    LARGE_INTEGER size{};
    if (problem.empty() && !::GetFileSizeEx(handle, &size)) problem = SystemErrorText(::GetLastError());
    ::CloseHandle(handle);
    if (!problem.empty()) return Status::Fail(problem);
    Length = size.QuadPart;
    return Status::Ok();
}

// The system keeps its cache to itself: nothing to advise.
void DropCachedPages(const std::string&) {}

bool PathExists(const std::string& Path)
{
    return !Path.empty() && ::GetFileAttributesW(Wide(Path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace platform
