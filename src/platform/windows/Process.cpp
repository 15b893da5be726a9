#include "platform/Process.h"

#include "platform/File.h"
#include "platform/Paths.h"
#include "platform/windows/Text.h"

#include "platform/windows/Api.h"

#include <shlwapi.h>

#include <cwchar>
#include <iterator>

namespace platform {

Status CheckCanRun(const std::string& Path)
{
    const DWORD attributes = ::GetFileAttributesW(windows::Wide(Path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Status::Fail(windows::SystemErrorText(::GetLastError()));
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Status::Fail(windows::kIsFolder);
    return Status::Ok();
}

Status StartProgram(const std::string& Program, const std::vector<std::string>& Arguments)
{
    if (Program.empty()) return Cannot("start", Program, windows::SystemErrorText(ERROR_FILE_NOT_FOUND));
    const std::wstring application = windows::Wide(Program);
    // CreateProcessW may write into the command line, so it gets a buffer of its own.
    std::wstring line = windows::Wide(CommandLine(Program, Arguments));
    line.push_back(L'\0');

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION started{};
    // No handles inherited, its own process group (our Ctrl-C is not its Ctrl-C), never
    // waited for.
    if (!::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE,
                          CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &started))
        return Cannot("start", Program, windows::SystemErrorText(::GetLastError()));
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    return Status::Ok();
}

namespace {

// The programs of MPC-HC and MPC-BE, 64-bit first; they take mplayerc.exe's command line.
constexpr const wchar_t* kPlayerNames[] = {L"mpc-hc64.exe", L"mpc-hc.exe", L"mpc-be64.exe", L"mpc-be.exe"};

// True when Path names a file that is there (not a folder); whether it starts is for the start.
bool IsProgramFile(const std::wstring& Path)
{
    if (Path.empty()) return false;
    const DWORD attributes = ::GetFileAttributesW(Path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The text of a REG_SZ or REG_EXPAND_SZ value (expanded), "" when there is none.
std::wstring RegistryText(HKEY Root, const std::wstring& Key, const wchar_t* Value)
{
    DWORD size = 0;
    // A REG_EXPAND_SZ comes expanded, as a REG_SZ.
    const DWORD flags = RRF_RT_REG_SZ;
    if (::RegGetValueW(Root, Key.c_str(), Value, flags, nullptr, nullptr, &size) != ERROR_SUCCESS || size == 0)
        return L"";
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (::RegGetValueW(Root, Key.c_str(), Value, flags, nullptr, text.data(), &size) != ERROR_SUCCESS) return L"";
    text.resize(std::wcslen(text.c_str()));
    return text;
}

bool StartsWithNoCase(const std::wstring& Text, const wchar_t* Prefix)
{
    const std::size_t length = std::wcslen(Prefix);
    return Text.size() >= length && ::CompareStringOrdinal(Text.c_str(), static_cast<int>(length), Prefix,
                                                           static_cast<int>(length), TRUE) == CSTR_EQUAL;
}

bool IsPlayerName(const std::wstring& Path)
{
    const std::size_t slash = Path.find_last_of(L"\\/");
    const std::wstring name = slash == std::wstring::npos ? Path : Path.substr(slash + 1);
    for (const wchar_t* known : kPlayerNames)
        if (::CompareStringOrdinal(name.c_str(), -1, known, -1, TRUE) == CSTR_EQUAL) return true;
    return false;
}

// The file of an icon named as "PATH", "PATH,INDEX" or with PATH in double quotes.
std::wstring IconFile(std::wstring Icon)
{
    const std::size_t comma = Icon.rfind(L',');
    if (comma != std::wstring::npos && comma + 1 < Icon.size() &&
        Icon.find_first_not_of(L"-0123456789", comma + 1) == std::wstring::npos)
        Icon.erase(comma);
    if (Icon.size() >= 2 && Icon.front() == L'"' && Icon.back() == L'"') Icon = Icon.substr(1, Icon.size() - 2);
    return Icon;
}

std::wstring InFolder(std::wstring Folder, const wchar_t* Name)
{
    if (!Folder.empty() && Folder.back() != L'\\' && Folder.back() != L'/') Folder.push_back(L'\\');
    return Folder + Name;
}

// A player of an uninstall entry whose DisplayName is MPC-HC's or MPC-BE's: the program its
// DisplayIcon names (quotes and an icon index ",N" taken off), else a player in its
// InstallLocation.
std::wstring FromUninstallEntry(HKEY Entry)
{
    const std::wstring name = RegistryText(Entry, L"", L"DisplayName");
    if (!StartsWithNoCase(name, L"MPC-HC") && !StartsWithNoCase(name, L"MPC-BE") &&
        !StartsWithNoCase(name, L"Media Player Classic"))
        return L"";
    const std::wstring icon = IconFile(RegistryText(Entry, L"", L"DisplayIcon"));
    if (IsPlayerName(icon) && IsProgramFile(icon)) return icon;
    const std::wstring folder = RegistryText(Entry, L"", L"InstallLocation");
    if (folder.empty()) return L"";
    for (const wchar_t* known : kPlayerNames)
        if (const std::wstring path = InFolder(folder, known); IsProgramFile(path)) return path;
    return L"";
}

std::wstring FromUninstallEntries()
{
    const wchar_t* const uninstall = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    struct Place {
        HKEY Root;
        REGSAM View;
    };
    for (const Place place : {Place{HKEY_CURRENT_USER, 0}, Place{HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY},
                              Place{HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY}}) {
        HKEY entries = nullptr;
        if (::RegOpenKeyExW(place.Root, uninstall, 0, KEY_READ | place.View, &entries) != ERROR_SUCCESS) continue;
        std::wstring found;
        wchar_t subkey[256];
        for (DWORD i = 0; found.empty(); ++i) {
            DWORD length = static_cast<DWORD>(std::size(subkey));
            if (::RegEnumKeyExW(entries, i, subkey, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            HKEY entry = nullptr;
            if (::RegOpenKeyExW(entries, subkey, 0, KEY_READ | place.View, &entry) != ERROR_SUCCESS) continue;
            found = FromUninstallEntry(entry);
            ::RegCloseKey(entry);
        }
        ::RegCloseKey(entries);
        if (!found.empty()) return found;
    }
    return L"";
}

std::wstring OnPath()
{
    const DWORD size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (size == 0) return L"";
    std::wstring path(size, L'\0');
    path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), size));
    for (const wchar_t* known : kPlayerNames) {
        for (std::size_t start = 0; start <= path.size();) {
            std::size_t end = path.find(L';', start);
            if (end == std::wstring::npos) end = path.size();
            std::wstring folder = path.substr(start, end - start);
            if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"')
                folder = folder.substr(1, folder.size() - 2);
            if (!folder.empty())
                if (const std::wstring candidate = InFolder(folder, known); IsProgramFile(candidate)) return candidate;
            start = end + 1;
        }
    }
    return L"";
}

// The program the system opens files of Video's type with; "" when none is.
std::wstring Associated(const std::string& Video)
{
    const std::string name = BaseName(Video);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size()) return L"";
    const std::wstring type = windows::Wide(name.substr(dot));
    std::wstring program(32768, L'\0');
    DWORD length = static_cast<DWORD>(program.size());
    if (::AssocQueryStringW(ASSOCF_INIT_IGNOREUNKNOWN, ASSOCSTR_EXECUTABLE, type.c_str(), nullptr, program.data(),
                            &length) != S_OK)
        return L"";
    program.resize(std::wcslen(program.c_str()));
    return program;
}

} // namespace

Player FindPlayer(const std::string& ProgramFolder, const std::string& Video)
{
    // With no program folder known, no name alone: it would be looked for in the current folder.
    std::wstring found = ProgramFolder.empty() ? L"" : windows::Wide(JoinPath(ProgramFolder, "mplayerc.exe"));
    if (!IsProgramFile(found)) found = RegistryText(HKEY_CURRENT_USER, L"Software\\MPC-HC\\MPC-HC", L"ExePath");
    if (!IsProgramFile(found)) found = RegistryText(HKEY_CURRENT_USER, L"Software\\MPC-BE", L"ExePath");
    if (!IsProgramFile(found)) found = FromUninstallEntries();
    if (!IsProgramFile(found)) found = OnPath();
    if (IsProgramFile(found)) return Player{windows::Utf8(found), true};
    // A video opened with Tarnwick would only come back here.
    const std::string associated = windows::Utf8(Associated(Video));
    if (!IsProgramFile(windows::Wide(associated)) || SameFile(associated, JoinPath(ProgramFolder, "tarnwick.exe")))
        return Player{};
    return Player{associated, false};
}

} // namespace platform
