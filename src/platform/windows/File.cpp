#include "platform/File.h"

#include "platform/Folders.h"

#include "platform/windows/Text.h"

#include "platform/windows/Api.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

using windows::IsFolder;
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

HANDLE H(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t N(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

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

Status FailErrno(const char* what, const std::string& path, int errnoValue)
{
    return Cannot(what, path, ErrorText(errnoValue));
}

// Opening a folder as a file fails with "access denied"; say what it really is.
std::string OpenProblem(const std::string& path, DWORD code)
{
    if (code == ERROR_ACCESS_DENIED && IsFolder(path)) return ErrorText(EISDIR);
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
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return ErrorText(EISDIR);
    return "";
}

OVERLAPPED At(std::int64_t offset)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return at;
}

std::wstring FullPath(const std::string& path)
{
    const std::wstring wide = Wide(path);
    DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) return wide;
    std::wstring full(size, L'\0');
    size = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    full.resize(size);
    return full;
}

// The folder's own spelling of a path for comparing: full, one separator kind, no trailing
// separator, letters folded the way the file system folds them.
std::wstring ComparablePath(const std::string& path)
{
    std::wstring full = FullPath(path);
    std::replace(full.begin(), full.end(), L'/', L'\\');
    while (full.size() > 3 && full.back() == L'\\') full.pop_back();
    if (!full.empty()) ::CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
    return full;
}

bool FileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info)
{
    // No access rights asked for: only the identity is read, from files and folders alike.
    const HANDLE handle =
        ::CreateFileW(Wide(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool got = ::GetFileInformationByHandle(handle, &info) != 0;
    ::CloseHandle(handle);
    return got;
}

} // namespace

std::string ErrorText(int errnoValue) { return std::strerror(errnoValue); }

Status File::Open(const std::string& path, Mode mode)
{
    Close();
    if (path.empty()) return FailErrno("open", path, ENOENT);
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    if (mode != Mode::Read) access |= GENERIC_WRITE;
    if (mode == Mode::CreateReadWrite) disposition = OPEN_ALWAYS;
    const HANDLE handle = OpenHandle(path, access, disposition);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        return Cannot("open", path, OpenProblem(path, code));
    }
    if (const std::string problem = HandleProblem(handle); !problem.empty()) {
        ::CloseHandle(handle);
        return Cannot("open", path, problem);
    }
    handle_ = N(handle);
    path_ = path;
    return Status::Ok();
}

Status File::OpenForEdit(const std::string& path)
{
    Close();
    // While the edit writes, other programs may read the video but neither write it nor
    // rename or delete it.
    const HANDLE handle = ::CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_SHARING_VIOLATION && EditLockIsHeld(path)) return Status::Fail("another run is editing it");
        return Status::Fail(OpenProblem(path, code));
    }
    Adopt(N(handle), path);
    if (const std::string problem = HandleProblem(handle); !problem.empty()) return Status::Fail(problem);

    // The lock goes with the handle: closing the file releases it.
    OVERLAPPED at{};
    at.Offset = kLockOffsetLow;
    at.OffsetHigh = kLockOffsetHigh;
    if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return Status::Fail("another run is editing it");
        return Status::Fail(SystemErrorText(code));
    }
    return Status::Ok();
}

Status File::ReadAt(std::int64_t offset, void* buffer, std::size_t size, std::size_t& got) const
{
    got = 0;
    if (!IsOpen()) return FailErrno("read", path_, EBADF);
    if (offset < 0) return FailErrno("read", path_, EINVAL);
    auto* bytes = static_cast<char*>(buffer);
    while (got < size) {
        const auto want = static_cast<DWORD>(std::min<std::size_t>(size - got, 0x40000000));
        OVERLAPPED at = At(offset + static_cast<std::int64_t>(got));
        DWORD n = 0;
        if (!::ReadFile(H(handle_), bytes + got, want, &n, &at)) {
            const DWORD code = ::GetLastError();
            // A read that starts at or past the end is the end of the file.
            if (code == ERROR_HANDLE_EOF) break;
            return Fail("read", path_, code);
        }
        if (n == 0) break;
        got += n;
    }
    return Status::Ok();
}

Status File::WriteAt(std::int64_t offset, const void* buffer, std::size_t size)
{
    if (!IsOpen()) return FailErrno("write", path_, EBADF);
    if (offset < 0) return FailErrno("write", path_, EINVAL);
    const auto* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const auto want = static_cast<DWORD>(std::min<std::size_t>(size - done, 0x40000000));
        OVERLAPPED at = At(offset + static_cast<std::int64_t>(done));
        DWORD n = 0;
        if (!::WriteFile(H(handle_), bytes + done, want, &n, &at)) return Fail("write", path_, ::GetLastError());
        if (n == 0) return FailErrno("write", path_, ENOSPC);
        done += n;
    }
    return Status::Ok();
}

Status File::Length(std::int64_t& length) const
{
    length = 0;
    if (!IsOpen()) return FailErrno("read", path_, EBADF);
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(H(handle_), &size)) return Fail("read", path_, ::GetLastError());
    length = size.QuadPart;
    return Status::Ok();
}

Status File::Truncate(std::int64_t length)
{
    if (!IsOpen()) return FailErrno("write", path_, EBADF);
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = length;
    if (!::SetFileInformationByHandle(H(handle_), FileEndOfFileInfo, &end, sizeof end))
        return Fail("write", path_, ::GetLastError());
    return Status::Ok();
}

Status File::Sync()
{
    if (!IsOpen()) return FailErrno("write", path_, EBADF);
    if (!::FlushFileBuffers(H(handle_))) return Fail("write", path_, ::GetLastError());
    return Status::Ok();
}

void File::Close()
{
    if (IsOpen()) {
        ::CloseHandle(H(handle_));
        handle_ = -1;
    }
}

Status File::CheckRegular() const
{
    if (!IsOpen()) return Status::Fail(ErrorText(EBADF));
    const std::string problem = HandleProblem(H(handle_));
    return problem.empty() ? Status::Ok() : Status::Fail(problem);
}

Status File::Reserve(std::int64_t length)
{
    if (!IsOpen()) return FailErrno("write", path_, EBADF);
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = length;
    if (!::SetFileInformationByHandle(H(handle_), FileAllocationInfo, &allocation, sizeof allocation)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) return Fail("write", path_, code);
    }
    return Status::Ok();
}

// Windows writes back on its own and has no call to start it for a range.
void File::StartWriteBack(std::int64_t, std::int64_t) const {}

// No copy inside the system between two open handles here: the caller reads and writes.
SystemCopy CopyInSystem(const File&, std::int64_t, File&, std::int64_t, std::int64_t) { return SystemCopy{}; }

namespace {

// Removes the working files "Prefix-??????" in `folder` that ended runs left: the system
// deletes them when their run ends, however it ends, except by a power cut. A live run holds
// its own without sharing, so only a file that opens with no sharing at all is one of the
// ended; links and folders of that name are left alone.
void RemoveEndedRunsFiles(const std::string& folder, const std::string& Prefix)
{
    const std::string start = Prefix + "-";
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(Wide(JoinPath(folder, start + "??????")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = Utf8(found.cFileName);
        if (name.size() != start.size() + 6 || name.rfind(start, 0) != 0 ||
            name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789", start.size()) != std::string::npos)
            continue;
        const HANDLE left = ::CreateFileW(Wide(JoinPath(folder, name)).c_str(), DELETE | FILE_READ_ATTRIBUTES, 0,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (left == INVALID_HANDLE_VALUE) continue;
        BY_HANDLE_FILE_INFORMATION info{};
        if (::GetFileInformationByHandle(left, &info) &&
            (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
            // The one member is DeleteFile, which the headers' macros spell otherwise.
            FILE_DISPOSITION_INFO gone{TRUE};
            ::SetFileInformationByHandle(left, FileDispositionInfo, &gone, sizeof gone);
        }
        ::CloseHandle(left);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

} // namespace

Status WorkFile::Create(const Places& places, const std::string& Prefix)
{
    Remove();
    if (places.Work.empty()) return NoWorkFolder(places, Prefix);
    const std::string base = JoinPath(places.Work, Prefix);
    // Held while the file is made, the checked folder can't be renamed or replaced.
    Folder work;
    if (Status s = work.Open(places.Work); !s) return Cannot("create", base, s.Message());
    RemoveEndedRunsFiles(places.Work, Prefix);
    // Shared with nobody and deleted by the system when its handle closes, however the
    // run ends.
    DWORD code = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS); ++attempt) {
        const std::string name = Prefix + "-" + windows::RandomTail();
        const HANDLE handle = ::CreateFileW(
            Wide(JoinPath(places.Work, name)).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            file_.Adopt(N(handle), JoinPath(places.Work, name));
            name_ = name;
            return Status::Ok();
        }
        code = ::GetLastError();
    }
    return Fail("create", base, code);
}

void WorkFile::Remove()
{
    name_.clear();
    folder_.Close();
    file_.Close();
}

Status DeleteFile(const std::string& path)
{
    if (path.empty()) return Status::Ok();
    if (!::DeleteFileW(Wide(path).c_str())) {
        const DWORD code = ::GetLastError();
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND)
            return Cannot("delete", path, OpenProblem(path, code));
    }
    return Status::Ok();
}

Status FileLength(const std::string& path, std::int64_t& length)
{
    length = 0;
    if (path.empty()) return FailErrno("open", path, ENOENT);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data))
        return Fail("open", path, ::GetLastError());
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FailErrno("open", path, EISDIR);
    length = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    return Status::Ok();
}

std::string FileNamePart(const std::string& path)
{
    if (path.empty()) return "";
    const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "";
    return BaseName(path);
}

// The file identity is the volume serial and the file index. Wine makes up volume serials
// and may give two spellings of one file different ones, so equal full paths (ignoring
// case, as the file system does) count as well.
bool SameFile(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty()) return a.empty() && b.empty();
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    const bool hasA = FileIdentity(a, ia);
    const bool hasB = FileIdentity(b, ib);
    if (hasA && hasB && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
        ia.nFileIndexLow == ib.nFileIndexLow)
        return true;
    if (hasA != hasB) return false;
    return ComparablePath(a) == ComparablePath(b);
}

std::string AbsolutePath(const std::string& path)
{
    if (path.empty()) return path;
    return Utf8(FullPath(path));
}

Status CheckRegularFile(const std::string& path, std::int64_t& length)
{
    if (path.empty()) return Status::Fail("the path is empty");
    const HANDLE handle = OpenHandle(path, GENERIC_READ, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        return Status::Fail(OpenProblem(path, code));
    }
    std::string problem = HandleProblem(handle);
    LARGE_INTEGER size{};
    if (problem.empty() && !::GetFileSizeEx(handle, &size)) problem = SystemErrorText(::GetLastError());
    ::CloseHandle(handle);
    if (!problem.empty()) return Status::Fail(problem);
    length = size.QuadPart;
    return Status::Ok();
}

// The system keeps its cache to itself: nothing to advise.
void DropCachedPages(const std::string&) {}

Status CheckCanRun(const std::string& path)
{
    const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Status::Fail(SystemErrorText(::GetLastError()));
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Status::Fail(ErrorText(EISDIR));
    return Status::Ok();
}

// Access rights on Windows come from lists that only the system can evaluate, so the
// honest test is making a file there, which goes again when its handle closes.
Status CheckWritableFolder(const std::string& folder)
{
    const std::string probe = JoinPath(folder.empty() ? "." : folder, ".tarnwick-probe-" + windows::RandomTail());
    const HANDLE handle = OpenHandle(probe, GENERIC_WRITE, CREATE_NEW,
                                     FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
    if (handle == INVALID_HANDLE_VALUE) return Status::Fail(SystemErrorText(::GetLastError()));
    ::CloseHandle(handle);
    return Status::Ok();
}

Status MakePrivateFolder(const std::string& prefix, std::string& made)
{
    DWORD code = ERROR_ALREADY_EXISTS;
    for (int attempt = 0; attempt < 100 && code == ERROR_ALREADY_EXISTS; ++attempt) {
        const std::string name = prefix + windows::RandomTail();
        if (::CreateDirectoryW(Wide(name).c_str(), nullptr)) {
            made = name;
            return Status::Ok();
        }
        code = ::GetLastError();
    }
    return Status::Fail(SystemErrorText(code));
}

bool PathExists(const std::string& path)
{
    return !path.empty() && ::GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace platform
