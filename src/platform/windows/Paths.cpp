#include "platform/Paths.h"

#include "platform/windows/Text.h"

#include "platform/windows/Api.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace platform {

namespace {

// Other programs may read, write, rename and delete a file while we hold it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

using windows::Utf8;
using windows::Wide;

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

namespace {

// The code page a name gives ("CP936", "cp936" or "936"); nothing for another name or a code
// page the system doesn't have.
std::optional<UINT> CodePageNamed(const std::string& Name)
{
    std::string digits = Name;
    if (digits.size() > 2 && (digits[0] == 'C' || digits[0] == 'c') && (digits[1] == 'P' || digits[1] == 'p'))
        digits.erase(0, 2);
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    UINT number = 0;
    for (const char digit : digits) {
        if (digit < '0' || digit > '9') return std::nullopt;
        number = number * 10 + static_cast<UINT>(digit - '0');
    }
    if (::IsValidCodePage(number) == 0) return std::nullopt;
    return number;
}

// The named code page, or nothing for the ANSI code page.
std::optional<UINT>& NameCodePage()
{
    static std::optional<UINT> chosen = [] {
        const char* named = std::getenv("TARNWICK_NAME_CODEPAGE");
        return named != nullptr ? CodePageNamed(named) : std::nullopt;
    }();
    return chosen;
}

} // namespace

bool SetNameCodePage(const std::string& Name)
{
    const std::optional<UINT> number = CodePageNamed(Name);
    if (!number && !Name.empty()) return false;
    NameCodePage() = number;
    return true;
}

// The ANSI code page decodes as it always has (a byte it lacks taken as the system takes it);
// a named one decodes only a name it holds whole.
std::string CodePageText(const std::string& bytes)
{
    const std::optional<UINT> named = NameCodePage();
    const UINT codePage = named ? *named : CP_ACP;
    const DWORD flags = named ? MB_ERR_INVALID_CHARS : 0;
    const int size = static_cast<int>(bytes.size());
    const int length = ::MultiByteToWideChar(codePage, flags, bytes.data(), size, nullptr, 0);
    if (length <= 0) return bytes;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (::MultiByteToWideChar(codePage, flags, bytes.data(), size, wide.data(), length) != length) return bytes;
    return windows::Utf8(wide);
}

// Windows keeps names in every folder as the user wrote them and finds them in any case.
bool FoldsCase() { return true; }

bool FoldsCase(const std::string&) { return true; }

// The volume's own name for its file system ("NTFS", "FAT32", "exFAT") tells FAT's limit;
// asked through a handle of the volume's root, for its name alone (Wine reads the device for
// a label and serial, and says so on standard error where it can't).
FileSystemRules RulesOf(const std::string& FolderPath, Asking)
{
    FileSystemRules rules;
    rules.FoldsCase = rules.WindowsNames = rules.GapsReadAsZeros = true;
    std::wstring volume(MAX_PATH + 1, L'\0');
    const std::wstring full = FullPath(FolderPath.empty() ? "." : FolderPath);
    if (::GetVolumePathNameW(full.c_str(), volume.data(), static_cast<DWORD>(volume.size())) == 0) return rules;
    const HANDLE root =
        ::CreateFileW(volume.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (root == INVALID_HANDLE_VALUE) return rules;
    wchar_t type[MAX_PATH + 1] = {};
    const bool named =
        ::GetVolumeInformationByHandleW(root, nullptr, 0, nullptr, nullptr, nullptr, type, MAX_PATH + 1) != 0;
    ::CloseHandle(root);
    const std::wstring name(type);
    if (named && (name == L"FAT" || name == L"FAT32")) rules.LargestFile = kFatLargestFile;
    return rules;
}

std::filesystem::path FilesystemPath(const std::string& Path) { return std::filesystem::path(Wide(Path)); }

std::string FromFilesystemPath(const std::filesystem::path& Path) { return Utf8(Path.wstring()); }

} // namespace platform
