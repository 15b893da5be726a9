#include "platform/Folders.h"

#include "platform/File.h"
#include "platform/windows/Text.h"

#include "platform/windows/Api.h"

namespace platform {

namespace {

std::string Environment(const wchar_t* name)
{
    const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return "";
    std::wstring value(size, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(name, value.data(), size);
    value.resize(length < size ? length : 0);
    return windows::Utf8(value);
}

bool MakeFolder(const std::string& path)
{
    return ::CreateDirectoryW(windows::Wide(path).c_str(), nullptr) || windows::IsFolder(path);
}

} // namespace

Status CreateFolders(const std::string& path)
{
    if (path.empty()) return Status::Ok();
    // Each folder on the way, from the first component after a drive or a share.
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && !IsSeparator(path[at])) continue;
        const std::string part = path.substr(0, at);
        if (part.size() <= 2 && (part.back() == ':' || IsSeparator(part.back()))) continue;
        // A folder that is there already is fine, whatever the system says of making it.
        if (!::CreateDirectoryW(windows::Wide(part).c_str(), nullptr) && !windows::IsFolder(part)) {
            const DWORD code = ::GetLastError();
            return Status::Fail(code == ERROR_ALREADY_EXISTS ? ErrorText(ENOTDIR) : windows::SystemErrorText(code));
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

std::string WorkFolder(const std::string& Program)
{
    if (!Program.empty() && CheckWritableFolder(Program)) return Program;

    // An installed copy (under Program Files) cannot write beside itself: its working files
    // go to the user's local application data.
    std::string base = Environment(L"LOCALAPPDATA");
    if (base.empty()) {
        const std::string profile = Environment(L"USERPROFILE");
        if (profile.empty()) return "";
        base = JoinPath(JoinPath(profile, "AppData"), "Local");
        MakeFolder(JoinPath(profile, "AppData"));
        MakeFolder(base);
    }
    const std::string folder = JoinPath(base, "tarnwick");
    if (!MakeFolder(folder) || !CheckWritableFolder(folder)) return "";
    return folder;
}

} // namespace platform
