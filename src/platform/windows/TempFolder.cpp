#include "platform/Folders.h"

#include "platform/windows/Text.h"

#include "platform/windows/Api.h"

namespace platform {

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
