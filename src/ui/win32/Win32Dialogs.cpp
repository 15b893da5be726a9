#include "ui/win32/Win32Dialogs.h"

#include "platform/windows/Api.h"
#include "platform/windows/Text.h"
#include "ui/DialogFilter.h"
#include "ui/Layout.h"

#include <cderr.h>
#include <commdlg.h>

#include <vector>

namespace ui {

namespace {

using platform::windows::Wide;

// Long enough for any path the wide functions take.
constexpr DWORD kPathBuffer = 32768;
// Room for the names of a whole folder of subtitle files chosen at once.
constexpr DWORD kSeveralBuffer = 1 << 20;

// Shows the open dialog (Several: choosing many files) or the save dialog; the buffer as
// the dialog filled it, empty when the user cancelled.
std::vector<wchar_t> Run(WindowHandle Owner, bool Save, bool Several, const std::string& Filter,
                         const std::string& Title, const std::string& InitialDir)
{
    // The list ends with the NUL of the wide string after the NUL that ends its last pattern.
    const std::wstring filter = Wide(ui::DialogFilter(Filter));
    const std::wstring title = Wide(Title);
    std::wstring initial = Wide(InitialDir);
    for (wchar_t& c : initial)
        if (c == L'/') c = L'\\';
    const DWORD size = Several ? kSeveralBuffer : kPathBuffer;
    std::vector<wchar_t> file(size, L'\0');

    OPENFILENAMEW record{};
    record.lStructSize = sizeof record;
    record.hwndOwner = static_cast<HWND>(Owner);
    record.hInstance = ::GetModuleHandleW(nullptr);
    record.lpstrFilter = filter.c_str();
    record.nFilterIndex = 1;
    record.lpstrFile = file.data();
    record.nMaxFile = size;
    record.lpstrInitialDir = initial.empty() ? nullptr : initial.c_str();
    record.lpstrTitle = title.c_str();
    // The dialog leaves the current folder alone; the save dialog does not ask about
    // replacing: the window checks the choice (is it the source itself?) and asks then.
    record.Flags =
        OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | (Save ? 0 : OFN_FILEMUSTEXIST);
    if (Several) record.Flags |= OFN_ALLOWMULTISELECT;
    const BOOL chosen = Save ? ::GetSaveFileNameW(&record) : ::GetOpenFileNameW(&record);
    if (!chosen) file.clear();
    return file;
}

// The message box that Confirm shows next on this thread gets Action on its OK button and
// Decline on its Cancel button.
thread_local HHOOK renameHook = nullptr;
thread_local const wchar_t* renameTo = nullptr;
thread_local const wchar_t* declineAs = nullptr;

LRESULT CALLBACK RenameButtons(int Code, WPARAM WParam, LPARAM LParam)
{
    if (Code == HCBT_ACTIVATE && renameHook != nullptr) {
        const HWND box = reinterpret_cast<HWND>(WParam);
        wchar_t type[16] = {};
        ::GetClassNameW(box, type, 16);
        if (std::wstring(type) == L"#32770") {
            ::SetDlgItemTextW(box, IDOK, renameTo);
            ::SetDlgItemTextW(box, IDCANCEL, declineAs);
            // The box's own default then agrees with its focused button, whatever the system
            // made of MB_DEFBUTTON2.
            ::SendMessageW(box, DM_SETDEFID, IDCANCEL, 0);
            ::UnhookWindowsHookEx(renameHook);
            renameHook = nullptr;
            return 0;
        }
    }
    return ::CallNextHookEx(nullptr, Code, WParam, LParam);
}

UINT Modality(WindowHandle Owner) { return Owner == nullptr ? MB_TASKMODAL : MB_APPLMODAL; }

} // namespace

std::vector<std::string> ChosenFiles(const wchar_t* Buffer)
{
    std::vector<std::string> files;
    if (Buffer == nullptr || *Buffer == L'\0') return files;
    const std::wstring first = Buffer;
    const wchar_t* name = Buffer + first.size() + 1;
    // One file: its whole path. Several: the folder, then each name.
    if (*name == L'\0') return {platform::windows::Utf8(first)};
    std::wstring folder = first;
    if (folder.back() != L'\\') folder += L'\\';
    for (; *name != L'\0'; name += std::wstring(name).size() + 1)
        files.push_back(platform::windows::Utf8(folder + name));
    return files;
}

std::string Win32Dialogs::OpenFileDialog(WindowHandle Owner, const std::string& Filter, const std::string& Title,
                                         const std::string& InitialDir)
{
    const std::vector<wchar_t> file = Run(Owner, false, false, Filter, Title, InitialDir);
    return file.empty() ? std::string() : platform::windows::Utf8(file.data());
}

std::vector<std::string> Win32Dialogs::OpenFilesDialog(WindowHandle Owner, const std::string& Filter,
                                                       const std::string& Title, const std::string& InitialDir)
{
    const std::vector<wchar_t> file = Run(Owner, false, true, Filter, Title, InitialDir);
    // More names than even that room holds: said, rather than taken for a cancel.
    if (file.empty() && ::CommDlgExtendedError() == FNERR_BUFFERTOOSMALL)
        ErrorBox(Owner, "Too many files chosen at once: choose fewer in one go");
    return file.empty() ? std::vector<std::string>() : ChosenFiles(file.data());
}

std::string Win32Dialogs::SaveFileDialog(WindowHandle Owner, const std::string& Filter, const std::string& Title,
                                         const std::string& InitialDir)
{
    const std::vector<wchar_t> file = Run(Owner, true, false, Filter, Title, InitialDir);
    return file.empty() ? std::string() : platform::windows::Utf8(file.data());
}

void Win32Dialogs::ErrorBox(WindowHandle Owner, const std::string& Text)
{
    ::MessageBoxW(static_cast<HWND>(Owner), Wide(Text).c_str(), L"Error", MB_OK | MB_ICONWARNING | Modality(Owner));
}

bool Win32Dialogs::Confirm(WindowHandle Owner, const std::string& Text, const std::string& Action,
                           const std::string& Decline)
{
    // OK and Cancel, each renamed after what it does; Cancel is the default and Escape's
    // answer, so a stray key changes nothing.
    const std::wstring action = Wide(Action);
    const std::wstring decline = Wide(Decline);
    renameTo = action.c_str();
    declineAs = decline.c_str();
    renameHook = ::SetWindowsHookExW(WH_CBT, &RenameButtons, nullptr, ::GetCurrentThreadId());
    const int answer = ::MessageBoxW(static_cast<HWND>(Owner), Wide(Text).c_str(), Wide(layout::kTitle).c_str(),
                                     MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONQUESTION | Modality(Owner));
    if (renameHook != nullptr) ::UnhookWindowsHookEx(renameHook);
    renameHook = nullptr;
    renameTo = nullptr;
    declineAs = nullptr;
    return answer == IDOK;
}

} // namespace ui
