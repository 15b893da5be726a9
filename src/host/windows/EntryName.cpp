/*
 * Turns a stored entry name into UTF-8: valid UTF-8 passes unchanged, other bytes are read in the
 * ANSI code page.
 */
#include "host/EntryName.h"
#include "host/windows/Text.h"

#include "host/windows/Api.h"

namespace host {

std::string EntryNameText(const std::string& stored)
{
    if (IsValidUtf8(stored)) return stored;
    const int size = static_cast<int>(stored.size());
    // This call only measures; the explicit size means no terminator is counted.
    const int length = ::MultiByteToWideChar(CP_ACP, 0, stored.data(), size, nullptr, 0);
    if (length <= 0) return stored;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (::MultiByteToWideChar(CP_ACP, 0, stored.data(), size, wide.data(), length) != length) return stored;
    return windows::Utf8(wide);
}

} // namespace host
