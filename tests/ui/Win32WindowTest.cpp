// The Win32 view of the window, run under Wine on a virtual display: the controls as the
// layout places them, and the writer and reader driven through real window messages.
#include "ScriptedDialogs.h"

#include "platform/windows/Text.h"
#include "support/TestSupport.h"
#include "support/WindowsSupport.h"
#include "ui/Layout.h"
#include "ui/win32/Handover.h"
#include "ui/win32/Win32Dialogs.h"
#include "ui/win32/Win32Window.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

using layout::Kind;
using layout::TwipsToPixels;
using platform::windows::Utf8;
using platform::windows::Wide;
using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// Finds a layout entry by a linear search over the table. An unknown name records a failure and
// returns the first control, so the reference stays valid and the test fails without crashing.
const layout::Control& Layout(std::string_view Name)
{
    for (const layout::Control& c : layout::kControls)
        if (Name == c.Name) return c;
    ADD_FAILURE() << "no control " << Name;
    return layout::kControls[0];
}

std::string WindowText(HWND Window)
{
    // One character more than the reported length, for the terminator. The count that
    // GetWindowTextW returns then trims the buffer, so an empty caption gives a buffer of one
    // character resized to "".
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(Window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(Window, text.data(), static_cast<int>(text.size()))));
    return Utf8(text);
}

// A button's text as it shows: without the '&' that marks its access key.
std::string Visible(const std::string& Text)
{
    std::string shown;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        // Skips the marker and takes what follows: "de&lete" gives "delete". A lone '&' at the
        // very end has nothing to mark and is kept.
        if (Text[i] == '&' && i + 1 < Text.size()) ++i; // "&&" shows one '&'
        shown += Text[i];
    }
    return shown;
}

// The font a control draws its text with.
LOGFONTW FontOf(HWND Control)
{
    // Zeroed first, so a control without a font gives an empty face name and a height of 0, which
    // fail the comparison with the message font.
    LOGFONTW font{};
    ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(Control, WM_GETFONT, 0, 0)), sizeof font, &font);
    return font;
}

// The font of the system's message boxes at Dpi, which the window uses.
LOGFONTW MessageFont(int Dpi)
{
    NONCLIENTMETRICSW metrics{};
    // The system reads the structure's size before filling it in and refuses a call that leaves it
    // 0.
    metrics.cbSize = sizeof metrics;
    ::SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, static_cast<UINT>(Dpi));
    return metrics.lfMessageFont;
}

// Class names are matched without regard to case and the system reports its own in mixed case,
// such as "Button", so they are lowered before the comparison.
std::string ClassName(HWND Window)
{
    wchar_t name[64] = {};
    ::GetClassNameW(Window, name, 64);
    std::string text = Utf8(name);
    // tolower is undefined for negative values, and a UTF-8 byte above 0x7F is negative where char
    // is signed; hence the cast to unsigned char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::vector<std::string> ListItems(HWND List)
{
    std::vector<std::string> items;
    const LRESULT count = ::SendMessageW(List, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        // LB_GETTEXTLEN leaves out the terminator that LB_GETTEXT writes, hence the + 1; the count
        // returned by LB_GETTEXT then cuts it off again.
        std::wstring item(static_cast<std::size_t>(::SendMessageW(List, LB_GETTEXTLEN, i, 0)) + 1, L'\0');
        item.resize(
            static_cast<std::size_t>(::SendMessageW(List, LB_GETTEXT, i, reinterpret_cast<LPARAM>(item.data()))));
        items.push_back(Utf8(item));
    }
    return items;
}

// The rectangle of a child in its parent's client coordinates.
RECT PlaceOf(HWND Child)
{
    // GetWindowRect answers in screen coordinates. A RECT is laid out as two POINTs, top left and
    // bottom right, so mapping two points converts the whole rectangle.
    RECT r{};
    ::GetWindowRect(Child, &r);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(Child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The text of the tooltip that the window shows over Control.
std::string TipText(HWND Control)
{
    // A tooltip is a top-level window owned by the form, not its child. The search therefore goes
    // through all top-level tooltips, each time after the last one found, until the owner matches.
    const HWND window = ::GetParent(Control);
    HWND tip = nullptr;
    while ((tip = ::FindWindowExW(nullptr, tip, TOOLTIPS_CLASSW, nullptr)) != nullptr)
        if (::GetWindow(tip, GW_OWNER) == window) break;
    if (tip == nullptr) return "no tooltip";
    // Room for 1024 characters, which the message passes on as the limit. As the buffer starts out
    // zeroed, a tool that is not found gives "".
    std::wstring text(1024, L'\0');
    TTTOOLINFOW tool{};
    // The size of the structure without its last member, which the older common controls accept
    // too; they refuse a larger one.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = window;
    // A tool is known by the pair of window and id. The id is the control's handle, so the text is
    // found when the window registered the tool under that same handle.
    tool.uId = reinterpret_cast<UINT_PTR>(Control);
    tool.lpszText = text.data();
    ::SendMessageW(tip, TTM_GETTEXTW, text.size(), reinterpret_cast<LPARAM>(&tool));
    text.resize(std::wcslen(text.c_str()));
    return Utf8(text);
}

// Handles what is waiting for any window of this thread and returns as soon as the queue is empty;
// it does not wait for later messages.
void Pump()
{
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

class Win32Window : public ::testing::Test {
protected:
    // Runs once for the suite, ahead of the first window that SetUp makes.
    static void SetUpTestSuite() { ::Win32Window::Prepare(); }

    void SetUp() override
    {
        // The paths are only strings until now. Both folders lie in the test's own folder, so they
        // turn up again where a test lists its entries.
        std::filesystem::create_directories(program);
        std::filesystem::create_directories(temp);
        places = {program, program, temp};
        // With nothing remembered yet, this is where the first dialog is expected to start.
        remembered.firstFolder = dir.Path();
        form = std::make_unique<::Win32Window>(places, dialogs, remembered);
        // A fatal failure here keeps the test body from running, so no test works on a window that
        // did not open.
        ASSERT_TRUE(form->IsOpen()) << "no window: these tests need a display (under Wine: xvfb-run)";
        form->Show(SW_SHOWNORMAL);
        ::SetForegroundWindow(form->Handle());
        // Lets the messages left by showing and activating the window run first, so that a test
        // starts with the focus settled.
        Pump();
    }

    void TearDown() override
    {
        // A reply left over means that the window asked less often than the test scripted, which
        // would otherwise go unnoticed.
        EXPECT_TRUE(dialogs.nextFiles.empty()) << "a scripted file was not asked for";
        EXPECT_TRUE(dialogs.nextAnswers.empty()) << "a scripted answer was not asked for";
    }

    HWND Control(const char* Name) const { return ::GetDlgItem(form->Handle(), ::Win32Window::ControlId(Name)); }

    // A click as the user makes it: the button sends its notification to the window.
    void Click(const char* Name) { ::SendMessageW(Control(Name), BM_CLICK, 0, 0); }

    // Files dropped at Where (in the window's client coordinates), as the shell hands them over.
    void Drop(POINT Where, const std::vector<std::string>& Files)
    {
        // The list that follows the header: each path ends with a null and one more null ends the
        // list. The names "a" and "b" become a, 0, b, 0, 0, five characters.
        std::wstring list;
        for (const std::string& f : Files) list += Wide(f) + L'\0';
        list += L'\0';
        const std::size_t bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
        // Movable, zeroed memory, as a drop handle needs. It is not freed here, because by
        // convention the receiver of WM_DROPFILES releases it with DragFinish.
        const HGLOBAL memory = ::GlobalAlloc(GHND, bytes);
        auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
        // The offset in bytes from the start of the block to the first path, which follows the
        // header directly.
        drop->pFiles = sizeof(DROPFILES);
        drop->pt = Where;
        // FALSE says that the point is in client coordinates, the ones that Inside gives; fWide
        // says that the names are UTF-16.
        drop->fNC = FALSE;
        drop->fWide = TRUE;
        // The cast to char* makes the addition count bytes; on a DROPFILES pointer it would step
        // over that many whole structures.
        std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(), list.size() * sizeof(wchar_t));
        ::GlobalUnlock(memory);
        ::SendMessageW(form->Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
    }

    // A point inside the frame of that name.
    POINT Inside(const char* Frame) const
    {
        // The middle of the rectangle: a frame from (10, 20) to (110, 60) gives (60, 40). This is
        // a point in the form's coordinates because the frames are direct children of the form.
        const RECT r = PlaceOf(Control(Frame));
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }

    testsupport::TempDir dir;
    std::string program = dir / "program";
    std::string temp = dir / "temp/";
    platform::Places places;
    ui::MemorySettings remembered;
    ScriptedDialogs dialogs;
    // Declared last, so that the window is destroyed before the dialogs, settings and folders it
    // was made with.
    std::unique_ptr<::Win32Window> form;
};

TEST_F(Win32Window, EveryControlStandsWhereTheLayoutPutsIt)
{
    const HWND window = form->Handle();
    const int dpiX = form->DpiX();
    const int dpiY = form->DpiY();
    // Wine takes the DPI from its LogPixels setting; the run at another DPI says which.
    if (const char* expected = std::getenv("TARNWICK_EXPECT_DPI")) {
        EXPECT_EQ(dpiX, std::atoi(expected));
        EXPECT_EQ(dpiY, std::atoi(expected));
    }
    EXPECT_EQ(WindowText(window), layout::kTitle);
    RECT client{};
    ::GetClientRect(window, &client);
    EXPECT_EQ(client.right, TwipsToPixels(layout::kClientWidth, dpiX));
    EXPECT_EQ(client.bottom, TwipsToPixels(layout::kClientHeight, dpiY));
    const LONG style = ::GetWindowLongW(window, GWL_STYLE);
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), WS_THICKFRAME | WS_MAXIMIZEBOX) << "it can grow";
    EXPECT_NE(style & WS_MINIMIZEBOX, 0) << "it can be put aside";

    for (const layout::Control& c : layout::kControls) {
        SCOPED_TRACE(c.Name);
        const HWND w = Control(c.Name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(::GetParent(w), window);
        const LONG controlStyle = ::GetWindowLongW(w, GWL_STYLE);
        switch (c.Type) {
        case Kind::Frame:
            EXPECT_EQ(ClassName(w), "button");
            EXPECT_EQ(controlStyle & BS_TYPEMASK, BS_GROUPBOX);
            break;
        case Kind::Button:
            EXPECT_EQ(ClassName(w), "button");
            EXPECT_EQ(controlStyle & BS_TYPEMASK, BS_PUSHBUTTON);
            break;
        case Kind::Label:
            EXPECT_EQ(ClassName(w), "static");
            break;
        case Kind::TextBox:
            EXPECT_EQ(ClassName(w), "edit");
            EXPECT_EQ(controlStyle & ES_READONLY, 0) << "a path can be typed or pasted";
            break;
        case Kind::ListBox:
            EXPECT_EQ(ClassName(w), "listbox");
            EXPECT_EQ(controlStyle & (LBS_SORT | LBS_MULTIPLESEL | LBS_EXTENDEDSEL), 0);
            break;
        }
        // Label1's caption is cleared at load.
        EXPECT_EQ(Visible(WindowText(w)), std::string_view(c.Name) == "Label1" ? "" : c.Caption);
        EXPECT_EQ(std::wstring(FontOf(w).lfFaceName), std::wstring(MessageFont(dpiY).lfFaceName));
        EXPECT_EQ(FontOf(w).lfHeight, MessageFont(dpiY).lfHeight);

        int left = TwipsToPixels(c.Left, dpiX);
        int top = TwipsToPixels(c.Top, dpiY);
        if (std::string_view(c.In) != "Form1") {
            left += TwipsToPixels(Layout(c.In).Left, dpiX);
            top += TwipsToPixels(Layout(c.In).Top, dpiY);
        }
        const RECT r = PlaceOf(w);
        EXPECT_EQ(r.left, left);
        EXPECT_EQ(r.top, top);
        EXPECT_EQ(r.right - r.left, TwipsToPixels(c.Width, dpiX));
        EXPECT_EQ(r.bottom - r.top, TwipsToPixels(c.Height, dpiY));
        const bool disabled = std::string_view(c.Name) == "Command4" || std::string_view(c.Name) == "Command5";
        EXPECT_EQ(::IsWindowEnabled(w) == FALSE, disabled);
    }
    EXPECT_EQ(::Win32Window::ControlId("Nothing"), 0);

    // Mux has the focus; Tab walks the controls in reading order, the writer from top to
    // bottom and then the reader, passing over the disabled extraire and delete, and comes back.
    EXPECT_EQ(::GetFocus(), Control("Command1"));
    const std::vector<std::string> expected{"Text4",    "Command8", "ListSubtitle", "Command6",
                                            "Command7", "Text6",    "Command10",    "Command1",
                                            "Text5",    "Command9", "List1",        "Command2"};
    HWND at = Control("Text4");
    std::vector<std::string> order;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const int index = ::GetDlgCtrlID(at) - ::Win32Window::ControlId(layout::kControls[0].Name);
        ASSERT_GE(index, 0);
        order.push_back(layout::kControls[index].Name);
        at = ::GetNextDlgTabItem(window, at, FALSE);
    }
    EXPECT_EQ(order, expected);
    EXPECT_EQ(at, Control("Text4"));
}

// Return presses the focused button, Alt and a button's underlined letter press that
// button, and Delete in a list does what the button beside it does.
TEST_F(Win32Window, KeysPressTheButtons)
{
    const std::pair<const char*, const char*> marked[] = {
        {"Command1", "&Mux"},      {"Command6", "&Add Subtitle"}, {"Command7", "&Delete Subtitle"},
        {"Command4", "&extraire"}, {"Command5", "de&lete"},       {"Command2", "&PLAY"},
    };
    std::set<char> letters;
    for (const auto& [name, text] : marked) {
        const std::string shown = WindowText(Control(name));
        EXPECT_EQ(shown, text) << name;
        letters.insert(static_cast<char>(std::tolower(static_cast<unsigned char>(shown[shown.find('&') + 1]))));
    }
    EXPECT_EQ(letters.size(), std::size(marked)) << "the access keys are distinct";

    // A key as the user types it: through the window's own message loop.
    const auto Key = [&](UINT Message, WPARAM Code, LPARAM Flags = 0) {
        MSG message{::GetFocus(), Message, Code, Flags, 0, {}};
        form->Dispatch(message);
    };
    const HWND subtitles = Control("ListSubtitle");
    dialogs.nextFiles = {"C:\\s\\a.srt", "C:\\s\\b.ssa"};
    // Focused without Tab: no button is the default one.
    ::SetFocus(Control("Command6"));
    Key(WM_KEYDOWN, VK_RETURN);
    Key(WM_SYSCHAR, 'a', LPARAM{1} << 29);
    EXPECT_EQ(ListItems(subtitles), (std::vector<std::string>{"a.srt", "b.ssa"}));
    ::SendMessageW(subtitles, LB_SETCURSEL, 0, 0);
    Key(WM_SYSCHAR, 'D', LPARAM{1} << 29);
    EXPECT_EQ(ListItems(subtitles), std::vector<std::string>{"b.ssa"});
    ::SetFocus(subtitles);
    ::SendMessageW(subtitles, LB_SETCURSEL, 0, 0);
    Key(WM_KEYDOWN, VK_DELETE);
    EXPECT_TRUE(ListItems(subtitles).empty());

    // Delete in the reader's list asks first, as "delete" does.
    const std::string video = dir / "clip.rmvb";
    WriteFile(video, testsupport::MuxedFile(testsupport::Bytes({'.', 'R', 'M', 'F', 0, 0}), {{"a.srt", "xyz"}}));
    dialogs.nextFiles = {video};
    ::SetFocus(Control("Command9"));
    Key(WM_KEYDOWN, VK_RETURN);
    const HWND entries = Control("List1");
    ASSERT_EQ(ListItems(entries), std::vector<std::string>{"a.srt"});
    ::SetFocus(entries);
    ::SendMessageW(entries, LB_SETCURSEL, 0, 0);
    ::SendMessageW(form->Handle(), WM_COMMAND, MAKEWPARAM(::Win32Window::ControlId("List1"), LBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(entries));
    dialogs.nextAnswers = {false};
    Key(WM_KEYDOWN, VK_DELETE);
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].action, "Remove");
    EXPECT_EQ(ListItems(entries), std::vector<std::string>{"a.srt"}) << "declined";
    EXPECT_TRUE(dialogs.errors.empty());
}

// A list scrolls sideways as far as its widest item reaches, and no further.
TEST_F(Win32Window, ListsScrollSidewaysForLongPaths)
{
    const HWND subtitles = Control("ListSubtitle");
    // The list shows names, their folders in tooltips: a long name reaches beyond it.
    const std::string path = "C:\\s\\" + std::string(120, 'x') + ".srt";
    dialogs.nextFiles = {"C:\\s\\b.srt", path};
    Click("Command6");
    const LRESULT shortOne = ::SendMessageW(subtitles, LB_GETHORIZONTALEXTENT, 0, 0);
    Click("Command6");
    RECT inside{};
    ::GetClientRect(subtitles, &inside);
    const LRESULT longOne = ::SendMessageW(subtitles, LB_GETHORIZONTALEXTENT, 0, 0);
    EXPECT_GT(longOne, inside.right) << "the long path reaches beyond the list";
    EXPECT_LT(shortOne, inside.right);
    EXPECT_NE(::GetWindowLongW(subtitles, GWL_STYLE) & WS_HSCROLL, 0) << "the scroll bar shows";
    ::SendMessageW(subtitles, LB_SETCURSEL, 1, 0);
    Click("Command7");
    EXPECT_EQ(::SendMessageW(subtitles, LB_GETHORIZONTALEXTENT, 0, 0), shortOne);
}

// The window grows: the lists, the path fields and the status lines take the room, the
// buttons keep their size beside what they act on (layout::Arranged). It can't be made
// smaller than the design, or the work area when that is smaller.
TEST_F(Win32Window, GrowsWithItsListsAndFieldsAndKeepsItsButtons)
{
    const HWND window = form->Handle();
    const int dpiX = form->DpiX();
    const int dpiY = form->DpiY();
    RECT client{};
    ::GetClientRect(window, &client);
    RECT outer{};
    ::GetWindowRect(window, &outer);
    const int frameWidth = (outer.right - outer.left) - client.right;
    const int frameHeight = (outer.bottom - outer.top) - client.bottom;
    ::SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left + 61, outer.bottom - outer.top + 40,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Pump();
    ::GetClientRect(window, &client);
    ASSERT_EQ(client.right, TwipsToPixels(layout::kClientWidth, dpiX) + 61);
    ASSERT_EQ(client.bottom, TwipsToPixels(layout::kClientHeight, dpiY) + 40);
    for (const layout::Control& c : layout::kControls) {
        SCOPED_TRACE(c.Name);
        const layout::Box b = layout::Arranged(c, client.right, client.bottom, dpiX, dpiY);
        int left = b.Left;
        int top = b.Top;
        if (std::string_view(c.In) != "Form1") {
            const layout::Box frame = layout::Arranged(Layout(c.In), client.right, client.bottom, dpiX, dpiY);
            left += frame.Left;
            top += frame.Top;
        }
        const RECT r = PlaceOf(Control(c.Name));
        EXPECT_EQ(r.left, left);
        EXPECT_EQ(r.top, top);
        EXPECT_EQ(r.right - r.left, b.Width);
        EXPECT_EQ(r.bottom - r.top, b.Height);
    }

    // Asked to be tiny, it stops at the design's size (the work area here is larger).
    ::SetWindowPos(window, nullptr, 0, 0, 50, 50, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Pump();
    ::GetWindowRect(window, &outer);
    RECT area{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    EXPECT_EQ(outer.right - outer.left,
              std::min<LONG>(TwipsToPixels(layout::kClientWidth, dpiX) + frameWidth, area.right - area.left));
    EXPECT_EQ(outer.bottom - outer.top,
              std::min<LONG>(TwipsToPixels(layout::kClientHeight, dpiY) + frameHeight, area.bottom - area.top));
}

// The size the last run ended with comes back, and the maximized state with it; what the
// window ends with is kept for the next run.
TEST_F(Win32Window, OpensWithTheShapeTheLastRunEndedWith)
{
    ui::MemorySettings last;
    last.values = {{"window/size", "12000,6000"}, {"window/maximized", "1"}};
    ::Win32Window next(places, dialogs, last);
    ASSERT_TRUE(next.IsOpen());
    RECT client{};
    ::GetClientRect(next.Handle(), &client);
    EXPECT_EQ(client.right, TwipsToPixels(12000, next.DpiX()));
    EXPECT_EQ(client.bottom, TwipsToPixels(6000, next.DpiY()));
    next.Show(SW_SHOWNORMAL);
    Pump();
    EXPECT_TRUE(::IsZoomed(next.Handle()));
    ::SendMessageW(next.Handle(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(next.IsOpen());
    EXPECT_EQ(last.values["window/maximized"], "1");
    EXPECT_EQ(last.values["window/size"], "12000,6000") << "the size it comes back to";
}

// A path typed into a field is taken when the field is left (or on Return), with the checks
// of its dialog; the tooltip over an item of the writer's list names the item's folder.
TEST_F(Win32Window, TypedPathsAreTakenAndTheListNamesEachFolder)
{
    std::filesystem::create_directories(dir / "subs");
    const std::string video = dir / "clip.rm";
    WriteFile(video, testsupport::Bytes({'.', 'R', 'M', 'F', 0, 0}));
    ::SetWindowTextW(Control("Text4"), Wide(video).c_str());
    ::SendMessageW(form->Handle(), WM_COMMAND, MAKEWPARAM(::Win32Window::ControlId("Text4"), EN_KILLFOCUS),
                   reinterpret_cast<LPARAM>(Control("Text4")));
    EXPECT_EQ(WindowText(Control("Text6")), dir / "clip_muxed.rmvb");
    ::SetWindowTextW(Control("Text4"), Wide(dir / "nothing.rm").c_str());
    ::SendMessageW(form->Handle(), WM_COMMAND, MAKEWPARAM(::Win32Window::ControlId("Text4"), EN_KILLFOCUS),
                   reinterpret_cast<LPARAM>(Control("Text4")));
    EXPECT_EQ(WindowText(Control("Text4")), video) << "the field shows what it held";
    EXPECT_EQ(dialogs.errors, std::vector<std::string>{"Not found: \"" + dir / "nothing.rm" + "\""});

    WriteFile(dir / "subs/a.srt", "xyz");
    dialogs.nextFiles = {dir / "subs/a.srt"};
    Click("Command6");
    const HWND list = Control("ListSubtitle");
    RECT item{};
    ::SendMessageW(list, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
    POINT at{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
    ::ClientToScreen(list, &at);
    ASSERT_TRUE(::SetCursorPos(at.x, at.y));
    NMTTDISPINFOW ask{};
    ask.hdr.hwndFrom = nullptr;
    ask.hdr.idFrom = reinterpret_cast<UINT_PTR>(list);
    ask.hdr.code = TTN_GETDISPINFOW;
    ::SendMessageW(form->Handle(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&ask));
    ASSERT_NE(ask.lpszText, nullptr);
    EXPECT_EQ(Utf8(ask.lpszText), dir / "subs");
}

// Moved to a monitor of another DPI: the window takes the DPI from the message, goes where
// the system suggests, and lays everything out anew at that DPI, the font included.
TEST_F(Win32Window, RelaysOutWhenTheDpiChanges)
{
    // One and a half times the present DPI, so that it differs from it whatever the test runs at:
    // 96 becomes 144.
    const int dpi = form->DpiX() * 3 / 2;
    // Its left and top are compared as they are. Its size is not, since the client area must
    // follow from the layout at the new DPI.
    RECT suggested{40, 30, 40 + 900, 30 + 600};
    ::SendMessageW(form->Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(form->DpiX(), dpi);
    EXPECT_EQ(form->DpiY(), dpi);
    RECT outer{};
    ::GetWindowRect(form->Handle(), &outer);
    EXPECT_EQ(outer.left, 40);
    EXPECT_EQ(outer.top, 30);
    RECT client{};
    ::GetClientRect(form->Handle(), &client);
    EXPECT_EQ(client.right, TwipsToPixels(layout::kClientWidth, dpi));
    EXPECT_EQ(client.bottom, TwipsToPixels(layout::kClientHeight, dpi));
    // A sample is enough after a DPI change; the layout test goes through the whole table.
    for (const char* name : {"Frame1", "ListSubtitle", "Command2"}) {
        SCOPED_TRACE(name);
        const layout::Control& c = Layout(name);
        int left = TwipsToPixels(c.Left, dpi);
        if (std::string_view(c.In) != "Form1") left += TwipsToPixels(Layout(c.In).Left, dpi);
        const RECT r = PlaceOf(Control(name));
        EXPECT_EQ(r.left, left);
        EXPECT_EQ(r.right - r.left, TwipsToPixels(c.Width, dpi));
        EXPECT_EQ(r.bottom - r.top, TwipsToPixels(c.Height, dpi));
        EXPECT_EQ(FontOf(Control(name)).lfHeight, MessageFont(dpi).lfHeight);
    }
}

TEST_F(Win32Window, ScriptedMuxWritesTheAttachmentAndTheReaderListsIt)
{
    const std::string video = dir / "clip.rm";
    WriteFile(video, testsupport::Bytes({'.', 'R', 'M', 'F', 0, 0}));
    std::filesystem::create_directories(dir / "subs");
    WriteFile(dir / "subs/a.srt", "xyz");
    WriteFile(dir / "subs/b.ssa", "");
    dialogs.nextFiles = {video, dir / "subs/a.srt", dir / "subs/b.ssa"};
    Click("Command8");
    Click("Command6");
    Click("Command6");
    const std::string output = dir / "clip_muxed.rmvb";
    EXPECT_EQ(WindowText(Control("Text4")), video);
    EXPECT_EQ(WindowText(Control("Text6")), output);
    // Names in the list, each folder in the tooltip over its item.
    EXPECT_EQ(ListItems(Control("ListSubtitle")), (std::vector<std::string>{"a.srt", "b.ssa"}));
    ASSERT_EQ(dialogs.fileCalls.size(), 3u);
    EXPECT_EQ(dialogs.fileCalls[0].owner, form->Handle()) << "the dialogs belong to the window";
    EXPECT_EQ(dialogs.fileCalls[0].initialDir, remembered.firstFolder) << "nothing was remembered yet";

    Click("Command1");
    EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front();
    const std::string written = ReadFile(output);
    EXPECT_EQ(written.size(), 95u);
    EXPECT_EQ(written, testsupport::MuxedFile(ReadFile(video), {{"a.srt", "xyz"}, {"b.ssa", ""}}));
    EXPECT_EQ(WindowText(Control("Label1")), "") << "the progress is the run's alone";
    EXPECT_EQ(WindowText(Control("WriterStatus")), "Muxed 2 subtitles into clip_muxed.rmvb");

    // The reader lists it; a selection in List1 enables extraire and delete.
    dialogs.nextFiles = {output};
    Click("Command9");
    EXPECT_EQ(WindowText(Control("Text5")), output);
    EXPECT_EQ(ListItems(Control("List1")), (std::vector<std::string>{"a.srt", "b.ssa"}));
    EXPECT_FALSE(::IsWindowEnabled(Control("Command4")));
    ::SendMessageW(Control("List1"), LB_SETCURSEL, 1, 0);
    ::SendMessageW(form->Handle(), WM_COMMAND, MAKEWPARAM(::Win32Window::ControlId("List1"), LBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(Control("List1")));
    EXPECT_TRUE(::IsWindowEnabled(Control("Command4")));
    EXPECT_TRUE(::IsWindowEnabled(Control("Command5")));
    Click("Command4");
    EXPECT_TRUE(Exists(dir / "b.ssa"));
    // The reader's own status line shows as much as fits, cut in the middle, and its tooltip
    // all of it; the writer's line is left alone.
    const std::string whole = "Extracted to \"" + dir / "b.ssa" + "\"";
    EXPECT_EQ(WindowText(Control("ReaderStatus")), whole);
    EXPECT_EQ(WindowText(Control("WriterStatus")), "Muxed 2 subtitles into clip_muxed.rmvb");
    for (const char* line : {"ReaderStatus", "WriterStatus", "Label1"}) {
        EXPECT_EQ(::GetWindowLongW(Control(line), GWL_STYLE) & SS_ELLIPSISMASK, SS_PATHELLIPSIS) << line;
    }
    EXPECT_EQ(TipText(Control("ReaderStatus")), whole);
}

TEST_F(Win32Window, ClosingDuringAMuxAsksThenStopsItAndClosesTheWindow)
{
    const std::string video = dir / "big.rm";
    WriteFile(video, testsupport::VideoBytes(5 * 2097152 + 7));
    WriteFile(dir / "a.srt", "xyz");
    dialogs.nextFiles = {video, dir / "a.srt"};
    dialogs.nextAnswers = {true}; // the question on close: "Stop and close"
    Click("Command8");
    Click("Command6");
    // The close waits in the queue for the run's first yield.
    ::PostMessageW(form->Handle(), WM_CLOSE, 0, 0);
    Click("Command1");
    EXPECT_FALSE(form->IsOpen()) << "closed once the run had stopped";
    EXPECT_FALSE(Exists(dir / "big_muxed.rmvb")) << "nothing left of the stopped run";
    EXPECT_TRUE(dialogs.errors.empty());
    EXPECT_EQ(testsupport::FolderEntries(dir.Path()), (std::vector<std::string>{"a.srt", "big.rm", "program", "temp"}));
}

TEST_F(Win32Window, DroppedFilesGoToThePanelUnderThem)
{
    const std::string video = dir / "clip.RMVB";
    Drop(Inside("Frame1"), {dir / "notes.pdf", video, dir / "a.srt", dir / "b.sub"});
    EXPECT_EQ(WindowText(Control("Text4")), video);
    EXPECT_EQ(WindowText(Control("Text6")), dir / "clip_muxed.rmvb");
    EXPECT_EQ(ListItems(Control("ListSubtitle")), (std::vector<std::string>{"a.srt", "b.sub"}));

    // Outside both panels nothing happens; the reader takes the video only.
    Drop({2, 2}, {dir / "other.rm"});
    EXPECT_EQ(WindowText(Control("Text4")), video);
    WriteFile(dir / "plain.rm", ".RMF");
    Drop(Inside("Frame2"), {dir / "c.srt", dir / "plain.rm"});
    EXPECT_EQ(WindowText(Control("Text5")), dir / "plain.rm");
    EXPECT_EQ(ListItems(Control("ListSubtitle")).size(), 2u);
    // What a panel does not take is said.
    ASSERT_EQ(dialogs.errors.size(), 3u);
    EXPECT_EQ(dialogs.errors[0].rfind("Not taken: \"" + dir / "notes.pdf" + "\" (the writer takes", 0), 0u)
        << dialogs.errors[0];
    EXPECT_EQ(dialogs.errors[1], "Can't find attached subtitle in this file !");
    EXPECT_EQ(dialogs.errors[2], "Not taken: \"" + dir / "c.srt" + "\" (the reader takes one video, .rm or .rmvb)");
}

TEST_F(Win32Window, PathsBeyondAsciiShowAndMuxAsTheyAre)
{
    const std::string folder = dir / "vid\xC3\xA9o \xE4\xB8\xAD\xE6\x96\x87";
    std::filesystem::create_directories(wintest::U8(folder));
    const std::string video = folder + "\\f\xC3\xAAte.rm";
    const std::string subtitle = folder + "\\\xE4\xB8\xAD\xE6\x96\x87.srt";
    wintest::WriteFile(video, testsupport::Bytes({'.', 'R', 'M', 'F', 0, 0}));
    wintest::WriteFile(subtitle, "xyz");
    dialogs.nextFiles = {video, subtitle};
    Click("Command8");
    Click("Command6");
    EXPECT_EQ(WindowText(Control("Text4")), video);
    EXPECT_EQ(ListItems(Control("ListSubtitle")), std::vector<std::string>{"\xE4\xB8\xAD\xE6\x96\x87.srt"});
    Click("Command1");
    EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front();
    const std::string output = folder + "\\f\xC3\xAAte_muxed.rmvb";
    EXPECT_EQ(WindowText(Control("Text6")), output);
    EXPECT_EQ(wintest::ReadFile(output),
              testsupport::MuxedFile(wintest::ReadFile(video), {{"\xE4\xB8\xAD\xE6\x96\x87.srt", "xyz"}}));
}

// The real message boxes, answered from a second thread as a user would.
class WinDialogsTest : public ::testing::Test {
protected:
    // Waits for the box titled Title, hands it to Answer, and stops.
    void AnswerNextBox(const wchar_t* Title, std::function<void(HWND)> Answer)
    {
        // The dialog call blocks the test's thread until the box is closed, so the answer must
        // come from another one. Title and whatever Answer captures by reference have to live
        // until the join. Assigning to a thread that is still joinable ends the program, so join
        // before the next call.
        helper = std::thread([this, Title, Answer = std::move(Answer)] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (std::chrono::steady_clock::now() < deadline) {
                // "#32770" is the window class of the system's dialogs. The box can be found
                // before it is completely set up, so an Answer that reads from it may have to wait
                // first.
                if (const HWND box = ::FindWindowW(L"#32770", Title)) {
                    Answer(box);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            // Reached after 20 seconds without a box. The thread ends either way, so the join does
            // not hang.
            ADD_FAILURE() << "no box appeared";
        });
    }

    void TearDown() override
    {
        // A std::thread destroyed while joinable ends the whole program. This also covers a test
        // that does not join its last helper itself.
        if (helper.joinable()) helper.join();
    }

    static std::string ItemText(HWND Box, int Id)
    {
        // Text beyond 255 characters is cut; an item that does not exist gives "".
        wchar_t text[256] = {};
        ::GetDlgItemTextW(Box, Id, text, 256);
        return Utf8(text);
    }

    ui::Win32Dialogs dialogs;
    std::thread helper;
};

TEST_F(WinDialogsTest, ErrorBoxIsAWarningTitledError)
{
    // Written by the helper thread and read after join, which puts the writes before the reads.
    std::string text;
    bool hasIcon = false;
    AnswerNextBox(L"Error", [&](HWND Box) {
        // 0xFFFF is the id of the message text, -1 in 16 bits, as static controls carry it.
        text = ItemText(Box, 0xFFFF);
        // The icon is a static control of its own beside the text.
        for (HWND child = ::GetWindow(Box, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT))
            hasIcon = hasIcon || (::GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON;
        EXPECT_EQ(::GetDlgItem(Box, IDCANCEL), nullptr) << "one OK button";
        ::PostMessageW(Box, WM_COMMAND, IDOK, 0);
    });
    dialogs.ErrorBox(nullptr, "No input video given \xC3\xA9");
    helper.join();
    EXPECT_EQ(text, "No input video given \xC3\xA9");
    EXPECT_TRUE(hasIcon);
}

TEST_F(WinDialogsTest, ConfirmNamesBothButtonsAndDefaultsToTheOneThatDoesNothing)
{
    struct Case {
        bool accept;
        const char* action;
        const char* decline;
    };
    for (const Case& c : {Case{false, "Replace", "Cancel"}, Case{true, "Replace", "Cancel"},
                          Case{false, "Stop and close", "Keep muxing"}}) {
        const bool accept = c.accept;
        SCOPED_TRACE(std::string(c.action) + (accept ? " accepted" : " declined"));
        std::string action, cancel;
        LRESULT defaultId = 0;
        int focused = 0;
        bool cancelIsDefault = false;
        AnswerNextBox(L"Tarnwick v1.0", [&](HWND Box) {
            // The button is renamed as the box is shown.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while ((ItemText(Box, IDOK) != c.action || ItemText(Box, IDCANCEL) != c.decline) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            action = ItemText(Box, IDOK);
            cancel = ItemText(Box, IDCANCEL);
            defaultId = ::SendMessageW(Box, DM_GETDEFID, 0, 0);
            GUITHREADINFO box{};
            box.cbSize = sizeof box;
            ::GetGUIThreadInfo(::GetWindowThreadProcessId(Box, nullptr), &box);
            focused = ::GetDlgCtrlID(box.hwndFocus);
            cancelIsDefault =
                (::GetWindowLongW(::GetDlgItem(Box, IDCANCEL), GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
            // Declined with a stray Enter, accepted with a click.
            if (accept)
                ::PostMessageW(Box, WM_COMMAND, IDOK, 0);
            else
                ::PostMessageW(box.hwndFocus, WM_KEYDOWN, VK_RETURN, 0);
        });
        EXPECT_EQ(dialogs.Confirm(nullptr, "\"x\" already exists. Replace it?", c.action, c.decline), accept);
        helper.join();
        EXPECT_EQ(action, c.action);
        EXPECT_EQ(cancel, c.decline);
        EXPECT_EQ(LOWORD(defaultId), IDCANCEL);
        EXPECT_EQ(focused, IDCANCEL);
        EXPECT_TRUE(cancelIsDefault);
    }
}

// The file dialogs of the system: the filter's first pair shown, the given folder first,
// the path typed in handed back whole; a cancel gives "".
TEST_F(WinDialogsTest, FileDialogsStartInTheFolderAndHandBackTheChoice)
{
    testsupport::TempDir dir;
    // The file exists already, which is what could make the save dialog ask about replacing it.
    const std::string chosen = dir / "clip.rmvb";
    wintest::WriteFile(chosen, "video");
    const std::string filter = "RMVB File (*.rmvb, *.rm)|*.rmvb;*.rm";
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save);
        const wchar_t* title = save ? L"Choose Real Video Output File" : L"Choose Real Video Source File";
        std::string folder, firstFilter;
        bool asked = false;
        AnswerNextBox(title, [&](HWND Box) {
            wchar_t text[1024] = {};
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // The folder is not known until the dialog is set up. The returned length includes the
            // terminator, so 1 or less means an empty path or an error.
            while (::SendMessageW(Box, CDM_GETFOLDERPATH, 1024, reinterpret_cast<LPARAM>(text)) <= 1 &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            folder = Utf8(text);
            ::SendMessageW(::GetDlgItem(Box, cmb1), CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
            firstFilter = Utf8(text);
            // The name field is a combo box in some forms of the dialog and a plain edit field in
            // others, so the second is tried when the first is missing.
            HWND name = ::GetDlgItem(Box, cmb13);
            if (name == nullptr) name = ::GetDlgItem(Box, edt1);
            ::SetWindowTextW(name, Wide(chosen).c_str());
            ::PostMessageW(Box, WM_COMMAND, IDOK, 0);
            // The save dialog must not ask about the existing file: the window asks later.
            for (int i = 0; i < 50 && ::IsWindow(Box); ++i) {
                const HWND other = ::FindWindowExW(nullptr, nullptr, L"#32770", nullptr);
                // Another visible dialog counts as the unwanted question. It is answered with Yes
                // so that the test fails at the check below instead of hanging.
                if (other != nullptr && other != Box && ::IsWindowVisible(other)) {
                    asked = true;
                    ::PostMessageW(other, WM_COMMAND, IDYES, 0);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        const std::string got = save ? dialogs.SaveFileDialog(nullptr, filter, Utf8(title), dir.Path())
                                     : dialogs.OpenFileDialog(nullptr, filter, Utf8(title), dir.Path());
        helper.join();
        EXPECT_EQ(got, chosen);
        EXPECT_EQ(folder, dir.Path());
        EXPECT_EQ(firstFilter, "RMVB File (*.rmvb, *.rm)");
        EXPECT_FALSE(asked);
    }

    // Not joined here, as nothing is read from the helper; TearDown does it.
    AnswerNextBox(L"Choose Subtitle Source File", [](HWND Box) { ::PostMessageW(Box, WM_COMMAND, IDCANCEL, 0); });
    EXPECT_EQ(dialogs.OpenFileDialog(nullptr, "Subtitle File (*.sub, *.ssa, *.srt)|*.sub;*.ssa;*.srt",
                                     "Choose Subtitle Source File", dir.Path()),
              "");
}

// Several files typed in as the dialog takes them, quoted, come back as whole paths.
TEST_F(WinDialogsTest, TheDialogOfSeveralFilesHandsBackEachOne)
{
    testsupport::TempDir dir;
    // The files are created first, so that a dialog which insists on existing files accepts the
    // names.
    for (const char* name : {"a.srt", "b.ass"}) wintest::WriteFile(dir / name, "text");
    AnswerNextBox(L"Choose Subtitle Source File", [&](HWND Box) {
        wchar_t text[1024] = {};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The same wait as for the single file: names without a folder are resolved against the
        // one the dialog shows, so it must be known before they are typed.
        while (::SendMessageW(Box, CDM_GETFOLDERPATH, 1024, reinterpret_cast<LPARAM>(text)) <= 1 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        HWND name = ::GetDlgItem(Box, cmb13);
        if (name == nullptr) name = ::GetDlgItem(Box, edt1);
        ::SetWindowTextW(name, L"\"a.srt\" \"b.ass\"");
        ::PostMessageW(Box, WM_COMMAND, IDOK, 0);
    });
    const std::vector<std::string> got =
        dialogs.OpenFilesDialog(nullptr, "All files|*", "Choose Subtitle Source File", dir.Path());
    helper.join();
    // Two bare names were typed; each comes back joined to the folder, in the order typed.
    EXPECT_EQ(got, (std::vector<std::string>{dir / "a.srt", dir / "b.ass"}));
}

// A window program of the build, started in Folder with Arguments and not waited for.
PROCESS_INFORMATION StartWindowProgram(const std::vector<std::string>& Arguments, const std::string& Folder)
{
    std::wstring line = L"\"" + Wide(wintest::BinFolder() + "\\tarnwick.exe") + L"\"";
    for (const std::string& a : Arguments) line += L" \"" + Wide(a) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, Wide(Folder).c_str(), &startup,
                          &started))
        ADD_FAILURE() << "tarnwick.exe not started: " << ::GetLastError();
    return started;
}

// The window of Process, once it shows (within 20 seconds).
HWND WindowOf(DWORD Process)
{
    struct Search {
        DWORD process;
        HWND found;
    } search{Process, nullptr};
    auto find = [](HWND Window, LPARAM Found) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(Found);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(Window, &owner);
        wchar_t name[32] = {};
        ::GetClassNameW(Window, name, 32);
        if (owner != s.process || std::wstring(name) != handover::kWindowClass || !::IsWindowVisible(Window))
            return TRUE;
        s.found = Window;
        return FALSE;
    };
    for (int i = 0; i < 1000 && search.found == nullptr; ++i) {
        ::EnumWindows(find, reinterpret_cast<LPARAM>(&search));
        if (search.found == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return search.found;
}

// The program's own key of settings, which a run of the window program writes as it closes:
// removed again when no earlier run had made it.
class KeepSettings {
public:
    KeepSettings()
    {
        HKEY key = nullptr;
        had_ = ::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Tarnwick", 0, KEY_READ, &key) == ERROR_SUCCESS;
        if (had_) ::RegCloseKey(key);
    }
    ~KeepSettings()
    {
        if (!had_) ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Tarnwick");
    }
    KeepSettings(const KeepSettings&) = delete;
    KeepSettings& operator=(const KeepSettings&) = delete;

private:
    bool had_ = false;
};

// Explorer starts tarnwick.exe once per selected file, nearly at once: the later starts hand
// their files, relative names made absolute in their own folder, to the first one's window
// and end (one that opened a window of its own would not end).
TEST(Handover, StartsWithFilesAtOnceOpenThemInOneWindow)
{
    const KeepSettings settings;
    const testsupport::TempDir dir;
    WriteFile(dir / "clip.rm", ".RMF");
    WriteFile(dir / "a.srt", "1\n00:00:01,000 --> 00:00:02,000\nA\n");
    std::filesystem::create_directory(testsupport::U8(dir / "sub"));
    WriteFile(dir / "sub/b.ssa", "[Script Info]\n");

    // Whichever start comes first keeps its window; each is in a folder of its own, so a
    // relative name that was not made absolute is not found by the window that takes it.
    std::vector<PROCESS_INFORMATION> starts;
    starts.push_back(StartWindowProgram({dir / "clip.rm"}, wintest::BinFolder()));
    starts.push_back(StartWindowProgram({"a.srt"}, dir.Path()));
    starts.push_back(StartWindowProgram({"b.ssa"}, dir / "sub"));
    for (const PROCESS_INFORMATION& p : starts) ASSERT_NE(p.hProcess, nullptr);
    std::vector<const PROCESS_INFORMATION*> running;
    for (int i = 0; i < 1000; ++i) {
        running.clear();
        for (const PROCESS_INFORMATION& p : starts)
            if (::WaitForSingleObject(p.hProcess, 0) != WAIT_OBJECT_0) running.push_back(&p);
        if (running.size() <= 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(running.size(), 1u) << "not one window";
    for (const PROCESS_INFORMATION& p : starts) {
        DWORD code = 9999;
        if (&p == running.front()) continue;
        EXPECT_TRUE(::GetExitCodeProcess(p.hProcess, &code));
        EXPECT_EQ(code, 0u);
    }
    const PROCESS_INFORMATION& first = *running.front();

    const HWND window = WindowOf(first.dwProcessId);
    ASSERT_NE(window, nullptr);
    const HWND source = ::GetDlgItem(window, ::Win32Window::ControlId("Text4"));
    const HWND subtitles = ::GetDlgItem(window, ::Win32Window::ControlId("ListSubtitle"));
    // The window opens the files it is handed after it answered the sender.
    std::vector<std::string> listed;
    for (int i = 0; i < 500 && listed.size() < 2; ++i) {
        listed = ListItems(subtitles);
        if (listed.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Another process's control: its text is asked for, GetWindowText would give its caption.
    std::wstring shown(static_cast<std::size_t>(::SendMessageW(source, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
    shown.resize(static_cast<std::size_t>(
        ::SendMessageW(source, WM_GETTEXT, shown.size(), reinterpret_cast<LPARAM>(shown.data()))));
    EXPECT_EQ(Utf8(shown), dir / "clip.rm");
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"a.srt", "b.ssa"}));

    // What is not a list of files from a start is refused, and nothing is added.
    std::wstring unterminated = Wide(dir / "sub/b.ssa");
    WriteFile(dir / "sub/c.srt", "1\n00:00:01,000 --> 00:00:02,000\nC\n");
    std::wstring good = Wide(dir / "sub/c.srt") + L'\0';
    const std::wstring empty_name = good + L'\0';
    struct Case {
        const char* what;
        ULONG_PTR tag;
        const void* data;
        DWORD bytes;
    };
    const Case cases[] = {
        {"another tag", handover::kTag + 1, good.data(), static_cast<DWORD>(good.size() * 2)},
        {"odd size", handover::kTag, good.data(), static_cast<DWORD>(good.size() * 2 - 1)},
        {"no final NUL", handover::kTag, unterminated.data(), static_cast<DWORD>(unterminated.size() * 2)},
        {"an empty name", handover::kTag, empty_name.data(), static_cast<DWORD>(empty_name.size() * 2)},
        {"nothing", handover::kTag, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        COPYDATASTRUCT data{c.tag, c.bytes, const_cast<void*>(c.data)};
        EXPECT_EQ(::SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), FALSE);
    }
    // A good one after them is taken: the refusals above were the checks'.
    COPYDATASTRUCT taken{handover::kTag, static_cast<DWORD>(good.size() * 2), good.data()};
    EXPECT_EQ(::SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&taken)), TRUE);
    for (int i = 0; i < 500 && listed.size() < 3; ++i) {
        listed = ListItems(subtitles);
        if (listed.size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"a.srt", "b.ssa", "c.srt"}));

    ::PostMessageW(window, WM_CLOSE, 0, 0);
    if (::WaitForSingleObject(first.hProcess, 20000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the window did not close";
        ::TerminateProcess(first.hProcess, 1);
    }
    for (const PROCESS_INFORMATION& p : starts) {
        ::CloseHandle(p.hThread);
        ::CloseHandle(p.hProcess);
    }
}

TEST(ChosenFiles, OnePathOrAFolderAndItsNames)
{
    // The written \0 and the literal's own terminator make the two nulls that end the list. A
    // single string is the whole path itself.
    EXPECT_EQ(ui::ChosenFiles(L"C:\\v\\a.srt\0"), std::vector<std::string>{"C:\\v\\a.srt"});
    // With more than one string the first is the folder and the others are names in it. The wide
    // \xE9 comes back as the two UTF-8 bytes C3 A9.
    EXPECT_EQ(ui::ChosenFiles(L"C:\\v\0a.srt\0b \xE9.ass\0"),
              (std::vector<std::string>{"C:\\v\\a.srt", "C:\\v\\b \xC3\xA9.ass"}));
    // The root of a drive already ends in a backslash, so no second one is put in: "C:\" and
    // "a.srt" give "C:\a.srt".
    EXPECT_EQ(ui::ChosenFiles(L"C:\\\0a.srt\0b.srt\0"), (std::vector<std::string>{"C:\\a.srt", "C:\\b.srt"}));
    // An empty buffer gives no files at all, not one empty path.
    EXPECT_TRUE(ui::ChosenFiles(L"").empty());
}

} // namespace
