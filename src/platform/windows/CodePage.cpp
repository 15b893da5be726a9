/*
 * Turns text in the system's ANSI code page into UTF-8 by way of UTF-16, returning the bytes
 * unchanged if the first step fails.
 */
#include "platform/Paths.h"
#include "platform/windows/Text.h"

#include "platform/windows/Api.h"

namespace platform {

std::string CodePageText(const std::string& bytes)
{
    const int size = static_cast<int>(bytes.size());
    const int length = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
    // Empty input ends here too, since the call rejects a size of 0.
    if (length <= 0) return bytes;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (::MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, wide.data(), length) != length) return bytes;
    return windows::Utf8(wide);
}

} // namespace platform
