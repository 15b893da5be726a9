#include "ui/win32/Handover.h"

#include "platform/windows/Text.h"

#include <sddl.h>

#include <chrono>
#include <thread>

namespace handover {
namespace {

// Each path NUL-terminated, as UTF-16; more than this is not a list of files.
constexpr DWORD kMostBytes = 16u << 20;

// The name of the session's slot: Local\ is the session's, the SID keeps another user
// started in the same session (runas) apart.
std::wstring SlotName()
{
    std::wstring name = L"Local\\Tarnwick-";
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return name;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    wchar_t* sid = nullptr;
    if (size != 0 && ::GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
        ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) {
        name += sid;
        ::LocalFree(sid);
    }
    ::CloseHandle(token);
    return name;
}

// Window is a live window of this program's class.
bool IsOurs(HWND Window)
{
    wchar_t name[32] = {};
    return Window != nullptr && ::IsWindow(Window) && ::GetClassNameW(Window, name, 32) > 0 &&
           std::wstring(name) == kWindowClass;
}

std::wstring Absolute(const std::string& File)
{
    const std::wstring relative = platform::windows::Wide(File);
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetFullPathNameW(relative.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return relative;
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length);
    }
}

} // namespace

Slot::Slot()
{
    mapping_ =
        ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG64), SlotName().c_str());
    if (mapping_ == nullptr) return;
    first_ = ::GetLastError() != ERROR_ALREADY_EXISTS;
    window_ = static_cast<volatile LONG64*>(::MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, sizeof(LONG64)));
}

Slot::~Slot()
{
    if (window_ != nullptr) ::UnmapViewOfFile(const_cast<LONG64*>(window_));
    if (mapping_ != nullptr) ::CloseHandle(mapping_);
}

bool Slot::Send(const std::vector<std::string>& Files) const
{
    // The first start takes the files itself.
    if (window_ == nullptr || first_) return false;
    HWND target = nullptr;
    // Started at the same time as the first: its window may not be there yet.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        target = reinterpret_cast<HWND>(static_cast<INT_PTR>(*window_));
        if (IsOurs(target)) break;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::wstring packed;
    for (const std::string& file : Files) packed += Absolute(file) + L'\0';
    if (packed.size() * sizeof(wchar_t) > kMostBytes) return false;
    COPYDATASTRUCT data{};
    data.dwData = kTag;
    data.cbData = static_cast<DWORD>(packed.size() * sizeof(wchar_t));
    data.lpData = packed.data();
    // The window is to come to the front: a process in the background may not do that
    // unless the one in front lets it.
    DWORD process = 0;
    ::GetWindowThreadProcessId(target, &process);
    ::AllowSetForegroundWindow(process);
    DWORD_PTR taken = FALSE;
    return ::SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 10000,
                                 &taken) != 0 &&
           taken == TRUE;
}

void Slot::Claim(HWND Window)
{
    if (window_ == nullptr) return;
    const LONG64 was = *window_;
    if (IsOurs(reinterpret_cast<HWND>(static_cast<INT_PTR>(was)))) return;
    ::InterlockedCompareExchange64(const_cast<LONG64*>(window_), reinterpret_cast<INT_PTR>(Window), was);
}

void Slot::Release(HWND Window)
{
    if (window_ != nullptr)
        ::InterlockedCompareExchange64(const_cast<LONG64*>(window_), 0, reinterpret_cast<INT_PTR>(Window));
}

std::optional<std::vector<std::string>> Unpack(const COPYDATASTRUCT& Data)
{
    // From another process: nothing in it is taken on trust.
    if (Data.dwData != kTag || Data.lpData == nullptr || Data.cbData == 0 || Data.cbData > kMostBytes ||
        Data.cbData % sizeof(wchar_t) != 0)
        return std::nullopt;
    const auto* text = static_cast<const wchar_t*>(Data.lpData);
    const std::size_t length = Data.cbData / sizeof(wchar_t);
    if (text[length - 1] != L'\0') return std::nullopt;
    std::vector<std::string> files;
    for (std::size_t start = 0; start < length;) {
        const std::wstring file(text + start);
        if (file.empty()) return std::nullopt;
        files.push_back(platform::windows::Utf8(file));
        start += file.size() + 1;
    }
    return files;
}

} // namespace handover
