#include "ui/win32/Win32Settings.h"

#include "platform/windows/Api.h"

#include <shlobj.h>

#include <utility>
#include <vector>

namespace ui {

namespace {

// UTF-8 to UTF-16 and back, none for text that is not valid in its encoding: a path
// mangled on its way into the registry would lead the dialogs somewhere else.
std::optional<std::wstring> CheckedWide(const std::string& Utf8)
{
    if (Utf8.empty()) return std::wstring();
    const int size = static_cast<int>(Utf8.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Utf8.data(), size, nullptr, 0);
    if (length <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Utf8.data(), size, wide.data(), length);
    return wide;
}

std::optional<std::string> CheckedUtf8(const std::wstring& Wide)
{
    if (Wide.empty()) return std::string();
    const int size = static_cast<int>(Wide.size());
    const int length =
        ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, Wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::nullopt;
    std::string utf8(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, Wide.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

// The registry key and value name of Key: what precedes its last '/' is a subkey of Root.
bool Place(const std::wstring& Root, const std::string& Key, std::wstring& Subkey, std::wstring& Name)
{
    const std::optional<std::wstring> wide = CheckedWide(Key);
    if (!wide || wide->empty()) return false;
    const std::size_t slash = wide->rfind(L'/');
    Subkey = Root;
    if (slash != std::wstring::npos) Subkey += L'\\' + wide->substr(0, slash);
    Name = slash == std::wstring::npos ? *wide : wide->substr(slash + 1);
    return true;
}

// The folder the system knows by Id, when it is there.
std::optional<std::string> KnownFolder(const KNOWNFOLDERID& Id)
{
    PWSTR path = nullptr;
    const HRESULT found = ::SHGetKnownFolderPath(Id, 0, nullptr, &path);
    std::optional<std::string> folder;
    if (SUCCEEDED(found) && path != nullptr) folder = CheckedUtf8(path);
    ::CoTaskMemFree(path);
    if (folder && !IsFolder(*folder)) folder.reset();
    return folder;
}

} // namespace

Win32Settings::Win32Settings(std::wstring Root) : root_(std::move(Root)) {}

std::optional<std::string> Win32Settings::Get(const std::string& Key) const
{
    std::wstring subkey;
    std::wstring name;
    if (!Place(root_, Key, subkey, name)) return std::nullopt;
    // The size may change between asking and reading: another window may store a longer one.
    DWORD bytes = 0;
    LSTATUS got =
        ::RegGetValueW(HKEY_CURRENT_USER, subkey.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &bytes);
    std::vector<wchar_t> text;
    while (got == ERROR_SUCCESS || got == ERROR_MORE_DATA) {
        text.assign(bytes / sizeof(wchar_t) + 1, L'\0');
        bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        got = ::RegGetValueW(HKEY_CURRENT_USER, subkey.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, text.data(),
                             &bytes);
        if (got == ERROR_SUCCESS) return CheckedUtf8(text.data());
    }
    return std::nullopt;
}

bool Win32Settings::Set(const std::string& Key, const std::string& Text)
{
    std::wstring subkey;
    std::wstring name;
    const std::optional<std::wstring> value = CheckedWide(Text);
    if (!value || !Place(root_, Key, subkey, name)) return false;
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const DWORD bytes = static_cast<DWORD>((value->size() + 1) * sizeof(wchar_t));
    const LSTATUS set =
        ::RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value->c_str()), bytes);
    ::RegCloseKey(key);
    return set == ERROR_SUCCESS;
}

std::string Win32Settings::FirstFolder() const
{
    if (std::optional<std::string> videos = KnownFolder(FOLDERID_Videos)) return *videos;
    return KnownFolder(FOLDERID_Profile).value_or(std::string());
}

} // namespace ui
