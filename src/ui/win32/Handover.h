#pragma once

#include "platform/windows/Api.h"

#include <optional>
#include <string>
#include <vector>

// One window takes the files of every later start with files in the user's session:
// Explorer starts the program once per selected file, nearly at once, and a video opened
// with its subtitles belongs in one window.
namespace handover {

// The class of the program's window (Win32Window), by which a start knows it.
constexpr wchar_t kWindowClass[] = L"TarnwickForm1";
// The tag of a WM_COPYDATA that carries files (dwData).
constexpr ULONG_PTR kTag = 0x54574B46;

// The session's record of the window that takes the files, shared by the user's starts
// through a named mapping. The first start creates it.
class Slot {
public:
    Slot();
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    // Hands Files, made absolute, to the recorded window, waiting up to five seconds for a
    // window that started at the same time to appear. False when no window took them.
    bool Send(const std::vector<std::string>& Files) const;
    // Records Window as the one that takes files, unless another live one is recorded.
    void Claim(HWND Window);
    // Takes Window's record away, if it is still the recorded one.
    void Release(HWND Window);

private:
    HANDLE mapping_ = nullptr;
    volatile LONG64* window_ = nullptr;
    bool first_ = false;
};

// The paths a WM_COPYDATA of Slot::Send carries, as UTF-8; nothing when it is not one or
// it is malformed.
std::optional<std::vector<std::string>> Unpack(const COPYDATASTRUCT& Data);

} // namespace handover
