// What the Windows window remembers across runs: the store in the user's registry, the
// first folder of the dialogs, and the window's position, which the view keeps on a screen.
#include "ScriptedDialogs.h"

#include "platform/windows/Api.h"
#include "support/TestSupport.h"
#include "ui/Settings.h"
#include "ui/win32/Win32Settings.h"
#include "ui/win32/Win32Window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

TEST(Win32Settings, KeepsUnicodeForTheNextRunAndRefusesWhatDoesNotConvert)
{
    const std::wstring root = L"Software\\Tarnwick-test-" + std::to_wstring(::GetCurrentProcessId());
    const std::string folder = "C:\\Users\\Zo\xc3\xab\\Vid\xc3\xa9os \xe6\x97\xa5\xe6\x9c\xac";
    {
        ui::Win32Settings store(root);
        EXPECT_FALSE(store.Get("folders/videos"));
        EXPECT_TRUE(store.Set("folders/videos", folder));
        EXPECT_TRUE(store.Set("window/position", "-20,35"));
        // Not UTF-8: stored as it is it would come back as another path.
        EXPECT_FALSE(store.Set("folders/outputs", "C:\\\xff"));
    }
    const ui::Win32Settings nextRun(root);
    EXPECT_EQ(nextRun.Get("folders/videos"), folder);
    EXPECT_EQ(nextRun.Get("window/position"), "-20,35");
    EXPECT_FALSE(nextRun.Get("folders/outputs"));
    EXPECT_TRUE(ui::IsFolder(nextRun.FirstFolder())) << nextRun.FirstFolder();
    EXPECT_EQ(::RegDeleteTreeW(HKEY_CURRENT_USER, root.c_str()), ERROR_SUCCESS);
}

class Win32Placement : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ::Win32Window::Prepare(); }

    // A window of a run that finds Remembered; shown, as the program shows it.
    std::unique_ptr<::Win32Window> Open()
    {
        auto form = std::make_unique<::Win32Window>(places, dialogs, remembered);
        EXPECT_TRUE(form->IsOpen()) << "no window: these tests need a display (under Wine: xvfb-run)";
        form->Show(SW_SHOWNORMAL);
        return form;
    }

    static POINT Corner(HWND Window)
    {
        RECT r{};
        ::GetWindowRect(Window, &r);
        return {r.left, r.top};
    }

    static std::string Text(POINT At) { return std::to_string(At.x) + "," + std::to_string(At.y); }

    testsupport::TempDir dir;
    platform::Places places{dir / "program", dir / "program", dir / "temp\\"};
    ui::MemorySettings remembered;
    ScriptedDialogs dialogs;
};

// A remembered place is kept when the whole window fits on a screen there; else the window
// is brought onto the screen it overlaps, and centred when it overlaps none.
TEST_F(Win32Placement, OpensWhereItClosedWhenTheWholeWindowFitsThere)
{
    RECT area{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    std::unique_ptr<::Win32Window> first = Open();
    const POINT centred = Corner(first->Handle());
    RECT outer{};
    ::GetWindowRect(first->Handle(), &outer);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    EXPECT_EQ(centred.x, area.left + (area.right - area.left - width) / 2);
    EXPECT_EQ(centred.y, area.top + (area.bottom - area.top - height) / 2);
    const POINT moved{area.left + 30, area.top + 20};
    ::SetWindowPos(first->Handle(), nullptr, moved.x, moved.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // Minimized it stands off every screen: the place kept is the one before.
    ::ShowWindow(first->Handle(), SW_MINIMIZE);
    ::SendMessageW(first->Handle(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(first->IsOpen());
    EXPECT_EQ(remembered.values["window/position"], Text(moved));
    first.reset();

    struct Case {
        POINT at;
        POINT placed;
        const char* what;
    };
    const Case cases[] = {
        {moved, moved, "where the last run closed"},
        {{area.right - width, area.bottom - height}, {area.right - width, area.bottom - height}, "in the corner"},
        {{area.left - width / 2 + 10, area.top + 10}, {area.left, area.top + 10}, "half off the left edge"},
        {{area.right - width / 2, area.bottom - 40},
         {area.right - width, area.bottom - height},
         "its close box and buttons off the screen"},
        {{area.left + 10, area.top - 60}, {area.left + 10, area.top}, "its title bar above the screen"},
        {{area.right + 200, area.top + 10}, centred, "right of every screen"},
        {{area.left + 10, area.bottom + 1}, centred, "below the screen"},
    };
    for (const Case& c : cases) {
        remembered.values["window/position"] = Text(c.at);
        std::unique_ptr<::Win32Window> form = Open();
        EXPECT_EQ(Text(Corner(form->Handle())), Text(c.placed)) << c.what;
    }
}

} // namespace
