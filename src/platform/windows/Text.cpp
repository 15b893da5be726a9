#include "platform/windows/Text.h"

#include "platform/windows/Api.h"

#include <chrono>
#include <random>

namespace platform::windows {

std::wstring Wide(const std::string& Text)
{
    if (Text.empty()) return std::wstring();
    const int size = static_cast<int>(Text.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, Text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, Text.data(), size, wide.data(), length);
    return wide;
}

std::string Utf8(const std::wstring& Text)
{
    if (Text.empty()) return std::string();
    const int size = static_cast<int>(Text.size());
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::string Utf8(const wchar_t* Text) { return Text == nullptr ? std::string() : Utf8(std::wstring(Text)); }

std::string SystemErrorText(unsigned long Code)
{
    wchar_t* buffer = nullptr;
    // Language 0: the user's display language, else the system's.
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, Code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length > 0 ? Utf8(std::wstring(buffer, length)) : std::string();
    if (buffer != nullptr) ::LocalFree(buffer);
    // The system's texts end with a full stop and a line break; messages add their own end.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    if (text.empty()) text = "system error " + std::to_string(Code);
    return text;
}

bool IsFolder(const std::string& Path)
{
    const DWORD attributes = ::GetFileAttributesW(Wide(Path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Six draws from 36 characters give about 2.2 billion tails, so a clash is rare but possible and
// callers that make files or folders retry. RemoveLeftOvers in NewFile.cpp expects this length and
// alphabet; change them together.
std::string RandomTail()
{
    static std::mt19937_64 generator([] {
        std::random_device device;
        const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        return (static_cast<std::uint64_t>(device()) << 32) ^ now ^ ::GetCurrentProcessId();
    }());
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string tail;
    for (int i = 0; i < 6; ++i) tail.push_back(letters[generator() % (sizeof letters - 1)]);
    return tail;
}

} // namespace platform::windows
