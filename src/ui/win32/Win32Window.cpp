#include "ui/win32/Win32Window.h"

#include "platform/windows/Text.h"
#include "ui/Layout.h"
#include "ui/NameText.h"
#include "ui/Placement.h"
#include "ui/win32/Handover.h"

#include <commctrl.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

using layout::Kind;
using layout::TwipsToPixels;
using platform::windows::Utf8;
using platform::windows::Wide;

namespace {

using handover::kWindowClass;
// Posted to itself with files another start handed over, so that the sender is not held
// up by what opening them asks.
constexpr UINT kHandedOver = WM_APP + 1;
// Control ids count from here in the order of layout::kControls; ids below it are
// the dialog-key commands (IDOK, IDCANCEL) that IsDialogMessage sends.
constexpr int kFirstId = 1001;

const layout::Control* Find(std::string_view Name)
{
    for (const layout::Control& c : layout::kControls)
        if (Name == c.Name) return &c;
    return nullptr;
}

const wchar_t* ClassOf(Kind Type)
{
    switch (Type) {
    case Kind::Frame:
    case Kind::Button:
        return L"BUTTON";
    case Kind::Label:
        return L"STATIC";
    case Kind::TextBox:
        return L"EDIT";
    case Kind::ListBox:
        return L"LISTBOX";
    }
    return L"STATIC";
}

DWORD StyleOf(Kind Type)
{
    switch (Type) {
    case Kind::Frame:
        return BS_GROUPBOX;
    case Kind::Button:
        return BS_PUSHBUTTON;
    case Kind::Label:
        return SS_LEFTNOWORDWRAP | SS_NOPREFIX;
    case Kind::TextBox:
        return ES_AUTOHSCROLL | WS_BORDER;
    // Exactly the laid-out height, items in the order added, long paths scrolled sideways,
    // keys told to the window (WM_VKEYTOITEM).
    case Kind::ListBox:
        return LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_WANTKEYBOARDINPUT | WS_VSCROLL | WS_HSCROLL | WS_BORDER;
    }
    return 0;
}

bool TakesFocus(std::string_view Name)
{
    for (const char* n : layout::kTabOrder)
        if (Name == n) return true;
    return false;
}

// A function of user32 that older versions of Windows lack, null there.
template <class Function>
Function* FromUser32(const char* Name)
{
    const FARPROC found = ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), Name);
    return reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(found));
}

// The font of the system's own message boxes, at Dpi.
HFONT MessageFont(int Dpi)
{
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    auto* forDpi = FromUser32<decltype(::SystemParametersInfoForDpi)>("SystemParametersInfoForDpi");
    if (forDpi == nullptr || !forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, static_cast<UINT>(Dpi))) {
        // Before Windows 10 the metrics are those of the system DPI.
        ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
        const HDC screen = ::GetDC(nullptr);
        metrics.lfMessageFont.lfHeight =
            ::MulDiv(metrics.lfMessageFont.lfHeight, Dpi, ::GetDeviceCaps(screen, LOGPIXELSY));
        ::ReleaseDC(nullptr, screen);
    }
    return ::CreateFontIndirectW(&metrics.lfMessageFont);
}

// The lines that show what fits, cut in the middle, and all of it in their tooltips.
constexpr WindowView::Field kLines[] = {WindowView::Field::Progress, WindowView::Field::WriterStatus,
                                        WindowView::Field::ReaderStatus};
constexpr WindowView::Field kPaths[] = {WindowView::Field::Source, WindowView::Field::Output,
                                        WindowView::Field::ReaderVideo};

bool IsLine(WindowView::Field Which)
{
    return std::find(std::begin(kLines), std::end(kLines), Which) != std::end(kLines);
}

// The tooltip's record of a control, showing Text (LPSTR_TEXTCALLBACKW: asked when it shows).
TTTOOLINFOW CaptionTool(HWND Window, HWND Caption, const wchar_t* Text)
{
    TTTOOLINFOW tool{};
    // The size that every version of the common controls takes.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = Window;
    tool.uId = reinterpret_cast<UINT_PTR>(Caption);
    tool.lpszText = const_cast<wchar_t*>(Text);
    return tool;
}

// The work area of each monitor, the main one first.
std::vector<ui::Rect> WorkAreas()
{
    std::vector<ui::Rect> areas;
    auto add = [](HMONITOR Monitor, HDC, LPRECT, LPARAM Found) -> BOOL {
        MONITORINFO screen{};
        screen.cbSize = sizeof screen;
        if (!::GetMonitorInfoW(Monitor, &screen)) return TRUE;
        auto& list = *reinterpret_cast<std::vector<ui::Rect>*>(Found);
        const RECT& work = screen.rcWork;
        const ui::Rect area{work.left, work.top, work.right - work.left, work.bottom - work.top};
        if ((screen.dwFlags & MONITORINFOF_PRIMARY) != 0)
            list.insert(list.begin(), area);
        else
            list.push_back(area);
        return TRUE;
    };
    ::EnumDisplayMonitors(nullptr, nullptr, add, reinterpret_cast<LPARAM>(&areas));
    return areas;
}

ui::Rect Outer(HWND Window)
{
    RECT outer{};
    ::GetWindowRect(Window, &outer);
    return {outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top};
}

} // namespace

void Win32Window::Prepare()
{
    // Per-monitor DPI from Windows 10 1703 on; older versions draw at the system DPI.
    auto* aware = FromUser32<decltype(::SetProcessDpiAwarenessContext)>("SetProcessDpiAwarenessContext");
    if (aware == nullptr || !aware(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) ::SetProcessDPIAware();
}

int Win32Window::ControlId(std::string_view Name)
{
    const layout::Control* c = Find(Name);
    return c == nullptr ? 0 : kFirstId + static_cast<int>(c - std::begin(layout::kControls));
}

Win32Window::Win32Window(const platform::Places& Places, ui::Dialogs& Ask, ui::Settings& Remembered)
    : logic_(*this, Places, Ask, Remembered)
{
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW type{};
    if (!::GetClassInfoExW(instance, kWindowClass, &type)) {
        type.cbSize = sizeof type;
        type.lpfnWndProc = &Win32Window::Procedure;
        type.hInstance = instance;
        type.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        // The program's own icon (its resource 1); a program without one gets the system's.
        type.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
        type.hIconSm =
            static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                            ::GetSystemMetrics(SM_CYSMICON), 0));
        if (type.hIcon == nullptr) type.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
        type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        type.lpszClassName = kWindowClass;
        ::RegisterClassExW(&type);
    }

    // A window like any other: it can be resized, maximized and put aside.
    const DWORD style = WS_OVERLAPPEDWINDOW;
    ::CreateWindowExW(0, kWindowClass, Wide(layout::kTitle).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, nullptr,
                      nullptr, instance, this);
    if (hwnd_ == nullptr) return;
    if (auto* dpiOf = FromUser32<decltype(::GetDpiForWindow)>("GetDpiForWindow")) {
        dpiX_ = dpiY_ = static_cast<int>(dpiOf(hwnd_));
    } else {
        const HDC screen = ::GetDC(nullptr);
        dpiX_ = ::GetDeviceCaps(screen, LOGPIXELSX);
        dpiY_ = ::GetDeviceCaps(screen, LOGPIXELSY);
        ::ReleaseDC(nullptr, screen);
    }

    // Every control is a child of the window itself (a group box passes no notifications on
    // to the window); Place puts each where the layout says.
    for (const layout::Control& c : layout::kControls) {
        const DWORD tab = TakesFocus(c.Name) ? WS_TABSTOP : 0;
        // The caption and the status lines: cut in the middle to fit, and they take the mouse
        // for their tooltips.
        bool line = false;
        for (const Field f : kLines) line = line || c.Name == std::string_view(layout::Name(f));
        const DWORD cut = line ? SS_PATHELLIPSIS | SS_NOTIFY : 0;
        const std::string caption = c.Type == Kind::Button ? layout::Marked(c.Name, c.Caption) : c.Caption;
        ::CreateWindowExW(0, ClassOf(c.Type), Wide(caption).c_str(),
                          WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | tab | cut | StyleOf(c.Type), 0, 0, 0, 0, hwnd_,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlId(c.Name))), instance, nullptr);
    }
    INITCOMMONCONTROLSEX common{};
    common.dwSize = sizeof common;
    common.dwICC = ICC_BAR_CLASSES;
    ::InitCommonControlsEx(&common);
    tip_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr, instance,
                             nullptr);
    for (const Field line : kLines) {
        const TTTOOLINFOW tool = CaptionTool(hwnd_, Control(line), L"");
        ::SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    const TTTOOLINFOW folders = CaptionTool(hwnd_, Control(List::Subtitles), LPSTR_TEXTCALLBACKW);
    ::SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&folders));
    Place(nullptr, layout::kClientWidth, layout::kClientHeight);

    // Tab walks the children in their z-order: the focus order first, then the labels and
    // the frames, which take no focus and are drawn below the rest.
    for (const char* name : layout::kTabOrder)
        ::SetWindowPos(Control(name), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    for (Kind last : {Kind::Label, Kind::Frame})
        for (const layout::Control& c : layout::kControls)
            if (c.Type == last)
                ::SetWindowPos(Control(c.Name), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    ::DragAcceptFiles(hwnd_, TRUE);
    logic_.OnLoad();
}

Win32Window::~Win32Window()
{
    if (hwnd_ != nullptr) ::DestroyWindow(hwnd_);
    if (font_ != nullptr) ::DeleteObject(font_);
}

void Win32Window::Place(const RECT* Bounds, int Width, int Height)
{
    const HFONT was = font_;
    font_ = MessageFont(dpiY_);
    const DWORD style = static_cast<DWORD>(::GetWindowLongW(hwnd_, GWL_STYLE));
    const int clientWidth = TwipsToPixels(Width, dpiX_);
    const int clientHeight = TwipsToPixels(Height, dpiY_);
    RECT outer{0, 0, clientWidth, clientHeight};
    if (auto* forDpi = FromUser32<decltype(::AdjustWindowRectExForDpi)>("AdjustWindowRectExForDpi"))
        forDpi(&outer, style, FALSE, 0, static_cast<UINT>(dpiY_));
    else
        ::AdjustWindowRectEx(&outer, style, FALSE, 0);
    RECT now{};
    ::GetWindowRect(hwnd_, &now);
    const POINT corner = Bounds != nullptr ? POINT{Bounds->left, Bounds->top} : POINT{now.left, now.top};
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    for (const layout::Control& c : layout::kControls)
        ::SendMessageW(Control(c.Name), WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    if (was != nullptr) ::DeleteObject(was);
    ::SetWindowPos(hwnd_, nullptr, corner.x, corner.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    // The frame the system really drew may differ from its estimate at this DPI (a wider
    // caption font, say): the client area is what has to match the layout.
    RECT client{};
    ::GetClientRect(hwnd_, &client);
    if (client.right != clientWidth || client.bottom != clientHeight)
        ::SetWindowPos(hwnd_, nullptr, 0, 0, width + clientWidth - client.right, height + clientHeight - client.bottom,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Arrange();
    ::InvalidateRect(hwnd_, nullptr, TRUE);
}

void Win32Window::Arrange()
{
    // The window is sized once before its controls are made.
    if (Control(layout::kWriterPanel) == nullptr) return;
    RECT client{};
    ::GetClientRect(hwnd_, &client);
    // Each control at its frame's corner plus its own offset.
    for (const layout::Control& c : layout::kControls) {
        const layout::Box at = layout::Arranged(c, client.right, client.bottom, dpiX_, dpiY_);
        int left = at.Left;
        int top = at.Top;
        if (const layout::Control* frame = Find(c.In)) {
            const layout::Box corner = layout::Arranged(*frame, client.right, client.bottom, dpiX_, dpiY_);
            left += corner.Left;
            top += corner.Top;
        }
        ::SetWindowPos(Control(c.Name), nullptr, left, top, at.Width, at.Height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    FitExtent(List::Subtitles);
    FitExtent(List::Entries);
}

POINT Win32Window::MinimumSize() const
{
    RECT outer{};
    RECT client{};
    ::GetWindowRect(hwnd_, &outer);
    ::GetClientRect(hwnd_, &client);
    POINT least{TwipsToPixels(layout::kClientWidth, dpiX_) + (outer.right - outer.left) - client.right,
                TwipsToPixels(layout::kClientHeight, dpiY_) + (outer.bottom - outer.top) - client.bottom};
    MONITORINFO screen{};
    screen.cbSize = sizeof screen;
    if (::GetMonitorInfoW(::MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &screen)) {
        least.x = std::min(least.x, screen.rcWork.right - screen.rcWork.left);
        least.y = std::min(least.y, screen.rcWork.bottom - screen.rcWork.top);
    }
    return least;
}

void Win32Window::FitExtent(List Which)
{
    const HWND list = Control(Which);
    const HDC dc = ::GetDC(list);
    const HGDIOBJ had = ::SelectObject(dc, font_);
    LONG widest = 0;
    const LRESULT count = ::SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        std::wstring item(static_cast<std::size_t>(::SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1, L'\0');
        const int length = static_cast<int>(::SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(item.data())));
        SIZE size{};
        if (length > 0 && ::GetTextExtentPoint32W(dc, item.c_str(), length, &size)) widest = std::max(widest, size.cx);
    }
    ::SelectObject(dc, had);
    ::ReleaseDC(list, dc);
    // The list draws its items a few pixels in from its edge.
    ::SendMessageW(list, LB_SETHORIZONTALEXTENT, widest == 0 ? 0 : widest + ::MulDiv(6, dpiX_, 96), 0);
}

void Win32Window::Show(int Show)
{
    // As the last run ended, unless the starter asked for another state.
    if (maximize_ && (Show == SW_SHOWNORMAL || Show == SW_SHOWDEFAULT || Show == SW_SHOW)) Show = SW_SHOWMAXIMIZED;
    if (placed_) {
        ::ShowWindow(hwnd_, Show);
        ::UpdateWindow(hwnd_);
        return;
    }
    RECT area{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    const ui::Rect centred =
        ui::CentredIn(Outer(hwnd_), {area.left, area.top, area.right - area.left, area.bottom - area.top});
    ::SetWindowPos(hwnd_, nullptr, centred.Left, centred.Top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(hwnd_, Show);
    ::UpdateWindow(hwnd_);
}

void Win32Window::Dispatch(MSG& Message)
{
    if (hwnd_ != nullptr && ::IsDialogMessageW(hwnd_, &Message)) return;
    ::TranslateMessage(&Message);
    ::DispatchMessageW(&Message);
}

LRESULT CALLBACK Win32Window::Procedure(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam)
{
    if (Message == WM_NCCREATE) {
        auto* form = static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(LParam)->lpCreateParams);
        form->hwnd_ = Window;
        ::SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(Window, GWLP_USERDATA));
    if (form == nullptr) return ::DefWindowProcW(Window, Message, WParam, LParam);
    return form->Handle(Message, WParam, LParam);
}

LRESULT Win32Window::Handle(UINT Message, WPARAM WParam, LPARAM LParam)
{
    const HWND window = hwnd_;
    switch (Message) {
    case WM_COMMAND:
        Command(LOWORD(WParam), HIWORD(WParam));
        return 0;
    case WM_DROPFILES:
        Dropped(reinterpret_cast<HDROP>(WParam));
        return 0;
    case WM_COPYDATA: {
        std::optional<std::vector<std::string>> files =
            handover::Unpack(*reinterpret_cast<const COPYDATASTRUCT*>(LParam));
        if (!files) return FALSE;
        handedOver_.insert(handedOver_.end(), files->begin(), files->end());
        ::PostMessageW(window, kHandedOver, 0, 0);
        return TRUE;
    }
    case kHandedOver: {
        // A dialog of the window is open (it disables its owner): the logic may be halfway
        // through something, so the files wait until it is closed.
        if (handedOver_.empty() || !::IsWindowEnabled(window)) return 0;
        const std::vector<std::string> files = std::exchange(handedOver_, {});
        if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
        ::SetForegroundWindow(window);
        logic_.OpenFiles(files);
        return 0;
    }
    case WM_ENABLE:
        if (WParam != FALSE && !handedOver_.empty()) ::PostMessageW(window, kHandedOver, 0, 0);
        break;
    case WM_MOVE:
        // A minimized window stands far off every screen; the place to keep is the one before.
        if (!::IsIconic(window)) {
            RECT outer{};
            ::GetWindowRect(window, &outer);
            normal_ = {outer.left, outer.top};
        }
        break;
    case WM_SIZE:
        if (WParam == SIZE_RESTORED) restored_ = {LOWORD(LParam), HIWORD(LParam)};
        if (WParam != SIZE_MINIMIZED) Arrange();
        break;
    case WM_GETMINMAXINFO: {
        const POINT least = MinimumSize();
        reinterpret_cast<MINMAXINFO*>(LParam)->ptMinTrackSize = least;
        return 0;
    }
    case WM_NOTIFY: {
        // The subtitles' tooltip: the folder of the item under the mouse.
        auto* ask = reinterpret_cast<NMTTDISPINFOW*>(LParam);
        if (ask->hdr.code != TTN_GETDISPINFOW ||
            ask->hdr.idFrom != reinterpret_cast<UINT_PTR>(Control(List::Subtitles)))
            break;
        const HWND list = Control(List::Subtitles);
        POINT at{};
        ::GetCursorPos(&at);
        ::ScreenToClient(list, &at);
        const LRESULT found = ::SendMessageW(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(at.x, at.y));
        const std::size_t index = LOWORD(found);
        tipShown_ = HIWORD(found) == 0 && index < tips_.size() ? Wide(tips_[index]) : std::wstring();
        ask->lpszText = tipShown_.data();
        return 0;
    }
    case WM_DPICHANGED: {
        // Moved to a monitor of another DPI, or that monitor's DPI changed: the layout anew
        // at the new DPI, where the system suggests, as large in twips as it was.
        RECT client{};
        ::GetClientRect(window, &client);
        const bool design = client.right == TwipsToPixels(layout::kClientWidth, dpiX_) &&
                            client.bottom == TwipsToPixels(layout::kClientHeight, dpiY_);
        const int width = design ? layout::kClientWidth : layout::PixelsToTwips(client.right, dpiX_);
        const int height = design ? layout::kClientHeight : layout::PixelsToTwips(client.bottom, dpiY_);
        dpiX_ = LOWORD(WParam);
        dpiY_ = HIWORD(WParam);
        Place(reinterpret_cast<const RECT*>(LParam), width, height);
        return 0;
    }
    case WM_VKEYTOITEM:
        // Delete in a list does what the button beside it does; other keys do what they do.
        if (LOWORD(WParam) == VK_DELETE)
            for (const auto& [list, button] :
                 {std::pair{List::Subtitles, Button::DeleteSubtitle}, std::pair{List::Entries, Button::Remove}})
                if (reinterpret_cast<HWND>(LParam) == Control(list)) {
                    logic_.Click(button);
                    return -2;
                }
        return -1;
    case WM_ACTIVATE:
        // The focus stays on the control that had it when the window comes back, and the
        // reader reads its video again if another program changed it meanwhile.
        if (LOWORD(WParam) != WA_INACTIVE) logic_.OnActivated();
        if (LOWORD(WParam) == WA_INACTIVE) {
            const HWND had = ::GetFocus();
            if (had != nullptr && ::IsChild(window, had)) focus_ = had;
            return 0;
        }
        if (focus_ != nullptr) {
            ::SetFocus(focus_);
            return 0;
        }
        break;
    case WM_CLOSE:
        if (logic_.OnCloseRequested()) ::DestroyWindow(window);
        return 0;
    case WM_NCDESTROY:
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        hwnd_ = nullptr;
        break;
    default:
        break;
    }
    return ::DefWindowProcW(window, Message, WParam, LParam);
}

void Win32Window::Command(int Id, int Code)
{
    // Return: IsDialogMessage names the focused button only when it is the default one, and
    // IDOK otherwise. Either way the focused button is pressed.
    if (Id == IDOK) {
        const HWND focus = ::GetFocus();
        for (const auto& [button, name] : layout::kButtons)
            if (focus == Control(name) && ::IsWindowEnabled(focus)) logic_.Click(button);
        for (const Field path : kPaths)
            if (focus == Control(path)) logic_.OnPathEntered(path);
        return;
    }
    // A typed path is taken when its field is left, as on Return.
    for (const Field path : kPaths)
        if (Id == ControlId(layout::Name(path))) {
            if (Code == EN_KILLFOCUS) logic_.OnPathEntered(path);
            return;
        }
    if (Id == ControlId(layout::Name(List::Entries))) {
        if (Code == LBN_SELCHANGE) logic_.OnEntrySelected();
        return;
    }
    if (Code != BN_CLICKED) return;
    for (const auto& [button, name] : layout::kButtons)
        if (Id == ControlId(name)) {
            logic_.Click(button);
            return;
        }
}

void Win32Window::Dropped(HDROP Drop)
{
    POINT at{};
    ::DragQueryPoint(Drop, &at);
    std::vector<std::string> files;
    const UINT count = ::DragQueryFileW(Drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        std::wstring name(::DragQueryFileW(Drop, i, nullptr, 0), L'\0');
        ::DragQueryFileW(Drop, i, name.data(), static_cast<UINT>(name.size() + 1));
        files.push_back(Utf8(name));
    }
    // Released before the logic runs: a message box must not hold up the drag source.
    ::DragFinish(Drop);

    for (const auto& [frame, panel] : {std::pair{layout::kWriterPanel, WindowLogic::Panel::Writer},
                                       std::pair{layout::kReaderPanel, WindowLogic::Panel::Reader}}) {
        RECT area{};
        ::GetWindowRect(Control(frame), &area);
        ::MapWindowPoints(HWND_DESKTOP, hwnd_, reinterpret_cast<POINT*>(&area), 2);
        if (!::PtInRect(&area, at)) continue;
        logic_.FilesDropped(panel, files);
        return;
    }
}

// The view the logic acts on.

HWND Win32Window::Control(const char* Name) const { return ::GetDlgItem(hwnd_, ControlId(Name)); }

HWND Win32Window::Control(Field Which) const { return Control(layout::Name(Which)); }

HWND Win32Window::Control(List Which) const { return Control(layout::Name(Which)); }

HWND Win32Window::Control(Button Which) const { return Control(layout::Name(Which)); }

std::string Win32Window::Text(Field Which) const
{
    if (IsLine(Which)) return texts_[static_cast<int>(Which)];
    // What the field shows, typed text included.
    const HWND field = Control(Which);
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(field)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(field, text.data(), static_cast<int>(text.size()))));
    // The bytes the logic set when the field still shows them: UTF-16 can't carry every byte.
    if (text == Wide(texts_[static_cast<int>(Which)])) return texts_[static_cast<int>(Which)];
    return Utf8(text);
}

void Win32Window::SetText(Field Which, const std::string& Bytes)
{
    texts_[static_cast<int>(Which)] = Bytes;
    const std::wstring text = Wide(Bytes);
    ::SetWindowTextW(Control(Which), text.c_str());
    if (IsLine(Which) && tip_ != nullptr) {
        const TTTOOLINFOW tool = CaptionTool(hwnd_, Control(Which), text.c_str());
        ::SendMessageW(tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

std::size_t Win32Window::Count(List Which) const { return items_[static_cast<int>(Which)].size(); }

std::string Win32Window::Item(List Which, std::size_t Index) const { return items_[static_cast<int>(Which)].at(Index); }

void Win32Window::AddItem(List Which, const std::string& Bytes, const std::string& Shown, const std::string& Tip)
{
    items_[static_cast<int>(Which)].push_back(Bytes);
    if (Which == List::Subtitles) tips_.push_back(Tip);
    ::SendMessageW(Control(Which), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(Shown).c_str()));
    FitExtent(Which);
}

void Win32Window::RemoveItem(List Which, std::size_t Index)
{
    std::vector<std::string>& items = items_[static_cast<int>(Which)];
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(Index));
    if (Which == List::Subtitles) tips_.erase(tips_.begin() + static_cast<std::ptrdiff_t>(Index));
    ::SendMessageW(Control(Which), LB_DELETESTRING, Index, 0);
    FitExtent(Which);
}

void Win32Window::ClearItems(List Which)
{
    items_[static_cast<int>(Which)].clear();
    if (Which == List::Subtitles) tips_.clear();
    ::SendMessageW(Control(Which), LB_RESETCONTENT, 0, 0);
    FitExtent(Which);
}

std::optional<std::size_t> Win32Window::Selected(List Which) const
{
    const LRESULT selected = ::SendMessageW(Control(Which), LB_GETCURSEL, 0, 0);
    if (selected == LB_ERR) return std::nullopt;
    return static_cast<std::size_t>(selected);
}

void Win32Window::OpenFiles(const std::vector<std::string>& Files) { logic_.OpenFiles(Files); }

void Win32Window::SetEnabled(Button Which, bool Enabled) { ::EnableWindow(Control(Which), Enabled); }

void Win32Window::SetEnabled(List Which, bool Enabled) { ::EnableWindow(Control(Which), Enabled); }

void Win32Window::SetCaption(Button Which, const std::string& Caption)
{
    ::SetWindowTextW(Control(Which), Wide(layout::Marked(layout::Name(Which), Caption)).c_str());
}

void Win32Window::SetFocus(Button Which)
{
    focus_ = Control(Which);
    if (::GetActiveWindow() == hwnd_) ::SetFocus(focus_);
}

void Win32Window::ProcessEvents()
{
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // Left for the loop that owns the thread.
            ::PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        Dispatch(message);
    }
}

void Win32Window::Close()
{
    if (hwnd_ != nullptr) ::SendMessageW(hwnd_, WM_CLOSE, 0, 0);
}

ui::WindowHandle Win32Window::DialogOwner() { return hwnd_; }

std::optional<WindowView::Shape> Win32Window::WindowShape() const
{
    if (hwnd_ == nullptr) return std::nullopt;
    return Shape{layout::PixelsToTwips(restored_.cx, dpiX_), layout::PixelsToTwips(restored_.cy, dpiY_),
                 ::IsZoomed(hwnd_) != FALSE};
}

void Win32Window::Reshape(const Shape& To)
{
    Place(nullptr, To.Width, To.Height);
    maximize_ = To.Maximized;
    if (maximize_ && ::IsWindowVisible(hwnd_)) ::ShowWindow(hwnd_, SW_SHOWMAXIMIZED);
}

std::optional<WindowView::Point> Win32Window::Position() const
{
    if (hwnd_ == nullptr) return std::nullopt;
    RECT outer{};
    if (::IsIconic(hwnd_) || !::GetWindowRect(hwnd_, &outer)) return Point{normal_.x, normal_.y};
    return Point{outer.left, outer.top};
}

bool Win32Window::MoveTo(Point Where)
{
    const std::vector<ui::Rect> areas = WorkAreas();
    ui::Rect wanted = Outer(hwnd_);
    wanted.Left = Where.X;
    wanted.Top = Where.Y;
    std::optional<ui::Rect> placed = ui::PlaceWindow(wanted, areas);
    // Off every screen: Show centres it, as a new window.
    if (!placed) return false;
    ::SetWindowPos(hwnd_, nullptr, placed->Left, placed->Top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // On a monitor of another DPI the window takes the size of that DPI (WM_DPICHANGED): it
    // has to fit at that size.
    if (const ui::Rect now = Outer(hwnd_); now.Width != placed->Width || now.Height != placed->Height) {
        placed = ui::PlaceWindow(now, areas);
        if (placed)
            ::SetWindowPos(hwnd_, nullptr, placed->Left, placed->Top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    placed_ = true;
    return placed && placed->Left == Where.X && placed->Top == Where.Y;
}
