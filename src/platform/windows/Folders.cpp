#include "platform/Folders.h"

#include "platform/File.h"
#include "platform/windows/Text.h"

#include "platform/windows/Api.h"

#include <filesystem>
#include <vector>

namespace platform {

namespace {

// The first call counts the ending NUL and the second doesn't: a value of 5 characters gives 6,
// then 5. A length not below size means the variable grew in between, and the result is then
// empty, as for an unset one.
std::string Environment(const wchar_t* name)
{
    const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return "";
    std::wstring value(size, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(name, value.data(), size);
    value.resize(length < size ? length : 0);
    return windows::Utf8(value);
}

// Makes one level only, so the parent must be there already. A link to a folder passes here too;
// CacheFolder relies on Folder::Open to refuse it.
bool MakeFolder(const std::string& path)
{
    return ::CreateDirectoryW(windows::Wide(path).c_str(), nullptr) || windows::IsFolder(path);
}

} // namespace

Status CreateFolders(const std::string& Path)
{
    if (Path.empty()) return Status::Ok();
    // Each folder on the way, from the first component after a drive or a share.
    for (std::size_t at = 1; at <= Path.size(); ++at) {
        if (at != Path.size() && !IsSeparator(Path[at])) continue;
        const std::string part = Path.substr(0, at);
        if (part.size() <= 2 && (part.back() == ':' || IsSeparator(part.back()))) continue;
        // A folder that is there already is fine, whatever the system says of making it.
        if (!::CreateDirectoryW(windows::Wide(part).c_str(), nullptr) && !windows::IsFolder(part)) {
            const DWORD code = ::GetLastError();
            return Status::Fail(windows::SystemErrorText(code));
        }
    }
    return Status::Ok();
}

std::string ProgramFolder()
{
    std::wstring module(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
        if (n == 0) return "";
        // A path that doesn't fit returns the full buffer size, so only a smaller count means a
        // whole path. Otherwise the buffer doubles, from 260 to 520 and on.
        if (n < module.size()) {
            module.resize(n);
            break;
        }
        module.resize(module.size() * 2);
    }
    std::string folder = FolderOf(windows::Utf8(module));
    // A drive's root keeps its separator ("C:\"); any other folder loses it.
    if (folder.size() > 3 && IsSeparator(folder.back())) folder.pop_back();
    return folder;
}

// GetModuleFileNameW names the running program: nothing to remember.
void RememberProgramPath(const char*) {}

Status Folder::Open(const std::string& path, bool)
{
    Close();
    // Without delete sharing nobody can rename or replace the folder while it is held; a
    // reparse point is opened as itself, and refused, rather than followed.
    const HANDLE handle =
        ::CreateFileW(windows::Wide(path.empty() ? "." : path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return Status::Fail(windows::SystemErrorText(::GetLastError()));
    BY_HANDLE_FILE_INFORMATION info{};
    std::string problem;
    if (!::GetFileInformationByHandle(handle, &info))
        problem = windows::SystemErrorText(::GetLastError());
    else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        problem = "it is a link";
    else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        problem = windows::SystemErrorText(ERROR_DIRECTORY);
    if (!problem.empty()) {
        ::CloseHandle(handle);
        return Status::Fail(problem);
    }
    handle_ = reinterpret_cast<std::intptr_t>(handle);
    path_ = path;
    return Status::Ok();
}

Status Folder::MakeFile(const std::string& Name, File& Made) const
{
    const std::string path = JoinPath(path_, Name);
    const HANDLE handle = ::CreateFileW(windows::Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return Cannot("create", path, windows::SystemErrorText(::GetLastError()));
    Made.Adopt(reinterpret_cast<std::intptr_t>(handle), path);
    return Status::Ok();
}

Status Folder::MakeFolder(const std::string& Prefix, Folder& Made, std::string& Name) const
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = Prefix + windows::RandomTail();
        if (!::CreateDirectoryW(windows::Wide(JoinPath(path_, candidate)).c_str(), nullptr)) {
            const DWORD code = ::GetLastError();
            if (code == ERROR_ALREADY_EXISTS) continue;
            return Status::Fail(windows::SystemErrorText(code));
        }
        if (Status s = Made.Open(JoinPath(path_, candidate)); !s) return s;
        Name = candidate;
        return Status::Ok();
    }
    return Status::Fail(windows::SystemErrorText(ERROR_ALREADY_EXISTS));
}

void Folder::RemoveFolder(const std::string& Name) const
{
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(windows::Wide(JoinPath(path_, Name))), ignored);
}

void Folder::RemoveFoldersOlderThan(const std::string& Prefix, std::chrono::seconds Age) const
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator item(fs::path(windows::Wide(path_)), error);
    const auto oldest = fs::file_time_type::clock::now() - Age;
    std::vector<std::string> old;
    for (; !error && item != fs::directory_iterator(); item.increment(error)) {
        const std::string name = windows::Utf8(item->path().filename().wstring());
        if (name.rfind(Prefix, 0) != 0) continue;
        std::error_code ignored;
        if (!fs::is_directory(item->symlink_status(ignored))) continue;
        const auto changed = fs::last_write_time(item->path(), ignored);
        if (!ignored && changed <= oldest) old.push_back(name);
    }
    for (const std::string& name : old) RemoveFolder(name);
}

std::string CacheFolder(std::string& Why)
{
    std::string base = Environment(L"LOCALAPPDATA");
    if (base.empty()) {
        const std::string profile = Environment(L"USERPROFILE");
        if (profile.empty()) {
            Why = "the user has no profile folder";
            return "";
        }
        base = JoinPath(JoinPath(profile, "AppData"), "Local");
        MakeFolder(JoinPath(profile, "AppData"));
        MakeFolder(base);
    }
    const std::string folder = JoinPath(base, "tarnwick");
    Folder checked;
    Status usable =
        MakeFolder(folder) ? checked.Open(folder) : Status::Fail(windows::SystemErrorText(::GetLastError()));
    if (!usable) {
        Why = Quoted(folder) + ": " + usable.Message();
        return "";
    }
    return folder;
}

// Access rights on Windows come from lists that only the system can evaluate, so the
// honest test is making a file there, which goes again when its handle closes.
Status CheckWritableFolder(const std::string& FolderPath)
{
    const std::string probe =
        JoinPath(FolderPath.empty() ? "." : FolderPath, ".tarnwick-probe-" + windows::RandomTail());
    const HANDLE handle = ::CreateFileW(
        windows::Wide(probe).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        CREATE_NEW, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return Status::Fail(windows::SystemErrorText(::GetLastError()));
    ::CloseHandle(handle);
    return Status::Ok();
}

Status MakePrivateFolder(const std::string& Prefix, std::string& Made)
{
    DWORD code = ERROR_ALREADY_EXISTS;
    for (int attempt = 0; attempt < 100 && code == ERROR_ALREADY_EXISTS; ++attempt) {
        const std::string name = Prefix + windows::RandomTail();
        if (::CreateDirectoryW(windows::Wide(name).c_str(), nullptr)) {
            Made = name;
            return Status::Ok();
        }
        code = ::GetLastError();
    }
    return Status::Fail(windows::SystemErrorText(code));
}

std::string PrivateTempFolder()
{
    // The user's temporary folder is the user's own (its access list admits nobody else),
    // and so is a folder made inside it, which inherits that list.
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
    if (n == 0 || n > MAX_PATH) return "";
    const std::wstring folder = std::wstring(buffer, n) + L"tarnwick";
    if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return "";
    // A reparse point (a link) could lead anywhere: only a real folder will do.
    Folder checked;
    if (!checked.Open(windows::Utf8(folder))) return "";
    return windows::Utf8(folder) + "\\";
}

} // namespace platform
