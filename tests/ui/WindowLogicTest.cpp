// The window's logic on a recording view: what every view of the window does, without a
// toolkit.
#include "RecordingView.h"
#include "ScriptedDialogs.h"
#include "WindowSupport.h"

#include "format/Attachment.h"
#include "format/SubtitleKinds.h"
#include "ops/BundlePlan.h"
#include "ops/Edit.h"
#include "ops/Extract.h"
#include "ops/Load.h"
#include "ops/Locate.h"
#include "ops/Messages.h"
#include "ops/Mux.h"
#include "ops/Play.h"
#include "support/TestSupport.h"
#include "ui/Layout.h"
#include "ui/NameText.h"
#include "ui/Placement.h"
#include "ui/Settings.h"
#include "ui/SubtitleFiles.h"
#include "ui/WindowLogic.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#ifdef _WIN32
#include "platform/windows/Api.h"
#include "support/WindowsSupport.h"
#else
#include <unistd.h>
#endif

using testsupport::Exists;
using testsupport::PatternBytes;
using testsupport::ReadFile;
using testsupport::VideoBytes;
using testsupport::WriteFile;

using Button = WindowView::Button;
using Field = WindowView::Field;
using List = WindowView::List;
using Panel = WindowLogic::Panel;

namespace {

constexpr const char* kVideoFilter = "RMVB File (*.rmvb, *.rm)|*.rmvb;*.rm";
constexpr const char* kDesignSubtitleFilter = "Subtitle File (*.sub, *.ssa, *.srt)|*.sub;*.ssa;*.srt|";
// Built from the table of kinds; the text it makes is checked once, in
// AddSubtitleTakesSeveralFilesThroughFiltersOfEverySubtitleFile.
const std::string kSubtitleFilter = subtitlefiles::DialogFilters();
constexpr const char* kTwiceMessage = "Error u can't add twice the same file !";

using Items = std::vector<std::string>;

// An absolute path written the POSIX way, as the platform spells it: "/x/a" is "C:\\x\\a"
// on Windows.
std::string P(std::string Path)
{
#ifdef _WIN32
    for (char& c : Path)
        if (c == '/') c = '\\';
    Path.insert(0, "C:");
#endif
    return Path;
}

class WindowLogicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(program);
        std::filesystem::create_directories(temp);
        std::filesystem::create_directories(videos);
        places = {program, program, temp};
        remembered.firstFolder = videos;
        view.texts[Field::Progress] = "Label1"; // the label's caption as laid out
        logic = std::make_unique<WindowLogic>(view, places, dialogs, remembered);
        logic->OnLoad();
    }

    void TearDown() override
    {
        EXPECT_TRUE(dialogs.nextFiles.empty()) << "a scripted file was not asked for";
        EXPECT_TRUE(dialogs.nextAnswers.empty()) << "a scripted answer was not asked for";
    }

    // The user selects item Index of List; List1 tells the logic, as the views do.
    void Select(List Which, std::size_t Index)
    {
        view.selected[Which] = Index;
        if (Which == List::Entries) logic->OnEntrySelected();
    }

    // Loads a video with "a.srt" from Folder, makes Folder unwritable with Block, then
    // extracts "a.srt" where the save dialog that the window offers instead says.
    void ExtractElsewhere(const std::string& Folder, const std::function<void()>& Block)
    {
        std::filesystem::create_directories(Folder);
        WriteFile(dir / "clip.rm", VideoBytes(100));
        WriteFile(dir / "a.srt", "aaa");
        Muxed(dir / "clip.rm", Folder + "/clip.rmvb", {dir / "a.srt"}, places);
        dialogs.nextFiles = {Folder + "/clip.rmvb"};
        logic->OnChooseReaderVideo();
        Block();

        const std::string elsewhere = dir / "elsewhere.srt";
        dialogs.nextFiles = {elsewhere};
        Select(List::Entries, 0);
        logic->OnExtract();
        ASSERT_EQ(dialogs.fileCalls.size(), 2u);
        const ScriptedDialogs::FileCall& call = dialogs.fileCalls[1];
        EXPECT_TRUE(call.save);
        EXPECT_EQ(call.filter, kSubtitleFilter);
        EXPECT_EQ(call.title.rfind("Can't write to \"" + Folder + "\" (", 0), 0u) << call.title;
        EXPECT_EQ(call.initialDir, videos) << "no subtitle file was chosen before";
        EXPECT_EQ(ReadFile(elsewhere), "aaa");
        EXPECT_EQ(view.Text(Field::ReaderStatus), "Extracted to \"" + elsewhere + "\"");
        EXPECT_FALSE(Exists(Folder + "/a.srt"));

        // Chosen again: replacing is asked, here declined.
        WriteFile(elsewhere, "mine");
        dialogs.nextFiles = {elsewhere};
        dialogs.nextAnswers = {false};
        logic->OnExtract();
        ASSERT_EQ(dialogs.questions.size(), 1u);
        EXPECT_EQ(dialogs.questions[0].action, "Replace");
        EXPECT_EQ(ReadFile(elsewhere), "mine");
        EXPECT_TRUE(dialogs.errors.empty());
    }

    testsupport::TempDir dir;
    std::string program = dir / "program";
    std::string temp = dir / "temp/";
    testsupport::TempDir home; // apart, so that the tests of what a run leaves in dir don't see it
    std::string videos = home / "Videos";
    platform::Places places;
    ui::MemorySettings remembered;
    ScriptedDialogs dialogs;
    RecordingView view;
    std::unique_ptr<WindowLogic> logic;
};

TEST_F(WindowLogicTest, LoadClearsTheCaptionAndFocusesMux)
{
    EXPECT_EQ(view.Text(Field::Progress), "");
    EXPECT_TRUE(view.IsEnabled(Button::Mux));
    EXPECT_FALSE(view.IsEnabled(Button::Extract));
    EXPECT_FALSE(view.IsEnabled(Button::Remove));
    EXPECT_EQ(view.focus, Button::Mux);
}

// Videos (source and reader), subtitle files and outputs each start where the last dialog of
// their kind ended, in this run and the next; before that, and once that folder is gone, in
// the store's first folder.
TEST_F(WindowLogicTest, EachKindOfDialogStartsInTheFolderItUsedLast)
{
    for (const char* folder : {"v", "s", "o"}) std::filesystem::create_directories(dir / folder);
    dialogs.nextFiles = {dir / "v/clip.rm", dir / "s/a.srt", dir / "o/out.rmvb", "", "", ""};
    logic->OnChooseSource();
    logic->OnAddSubtitle();
    logic->OnChooseOutput();
    logic->OnChooseReaderVideo(); // cancelled, like the two after it: nothing is remembered
    logic->OnAddSubtitle();
    logic->OnChooseOutput();
    std::vector<std::string> started;
    for (const ScriptedDialogs::FileCall& c : dialogs.fileCalls) started.push_back(c.initialDir);
    // Add Subtitle starts in the chosen video's folder.
    EXPECT_EQ(started, (std::vector<std::string>{videos, dir / "v", videos, dir / "v", dir / "v", dir / "o"}));
    EXPECT_EQ(remembered.values,
              (std::map<std::string, std::string>{
                  {"folders/videos", dir / "v"}, {"folders/subtitles", dir / "s"}, {"folders/outputs", dir / "o"}}));

    // The next run, with the same store: the subtitles' folder is gone, the outputs' is a file now.
    std::filesystem::remove(dir / "s");
    std::filesystem::remove(dir / "o");
    WriteFile(dir / "o", "not a folder");
    RecordingView nextView;
    ScriptedDialogs next;
    WindowLogic nextRun(nextView, places, next, remembered);
    nextRun.OnLoad();
    next.nextFiles = {"", "", ""};
    nextRun.OnChooseReaderVideo();
    nextRun.OnAddSubtitle();
    nextRun.OnChooseOutput();
    started.clear();
    for (const ScriptedDialogs::FileCall& c : next.fileCalls) started.push_back(c.initialDir);
    EXPECT_EQ(started, (std::vector<std::string>{dir / "v", videos, videos}));
    EXPECT_TRUE(dialogs.errors.empty());
}

// The logic keeps the position at a close and asks for it at the next load; whether it is
// on a screen is the view's to say (the Qt and Win32 view tests).
TEST_F(WindowLogicTest, TheWindowOpensWhereTheLastRunClosedIt)
{
    EXPECT_TRUE(view.moves.empty()) << "nothing was remembered yet";
    view.position = WindowView::Point{-1200, 40}; // a screen left of the main one
    EXPECT_TRUE(logic->OnCloseRequested());
    EXPECT_EQ(remembered.values["window/position"], "-1200,40");

    RecordingView nextView;
    nextView.onScreen = false; // that screen is gone: the view keeps its own place
    WindowLogic nextRun(nextView, places, dialogs, remembered);
    nextRun.OnLoad();
    EXPECT_EQ(nextView.moves, (std::vector<WindowView::Point>{{-1200, 40}}));
    EXPECT_TRUE(nextView.position == WindowView::Point{}) << "moved off every screen";

    // A window system that does not say where the window is leaves the last place alone.
    nextView.position.reset();
    EXPECT_TRUE(nextRun.OnCloseRequested());
    EXPECT_EQ(remembered.values["window/position"], "-1200,40");

    // Texts that no run wrote are no place to go.
    for (const char* text : {"", "12", "12,", ",5", "1,2,3", "1;2", " 1,2", "a,b", "99999999999,1"}) {
        remembered.values["window/position"] = text;
        RecordingView other;
        WindowLogic otherRun(other, places, dialogs, remembered);
        otherRun.OnLoad();
        EXPECT_TRUE(other.moves.empty()) << text;
    }
}

// The rule both views place a remembered window by, over two monitors: the main one and a
// smaller one left of it.
TEST(PlaceWindow, KeepsAWholeWindowAndBringsTheRestOntoAScreen)
{
    const ui::Rect main{0, 0, 1920, 1040};
    const ui::Rect left{-1280, 100, 1280, 984};
    const std::vector<ui::Rect> areas{main, left};
    struct Case {
        ui::Rect window;
        std::optional<ui::Rect> placed;
        const char* what;
    };
    const Case cases[] = {
        {{100, 50, 800, 600}, ui::Rect{100, 50, 800, 600}, "whole on the main screen"},
        {{-1200, 200, 800, 600}, ui::Rect{-1200, 200, 800, 600}, "whole on the left screen"},
        {{1120, 440, 800, 600}, ui::Rect{1120, 440, 800, 600}, "in the corner"},
        {{1320, 40, 800, 600}, ui::Rect{1120, 40, 800, 600}, "its close box off the right edge"},
        {{100, 700, 800, 600}, ui::Rect{100, 440, 800, 600}, "its buttons below the task bar"},
        {{100, -30, 800, 600}, ui::Rect{100, 0, 800, 600}, "its title bar above the screen"},
        {{-300, 40, 800, 600}, ui::Rect{0, 40, 800, 600}, "mostly on the main screen, across the edge"},
        {{-600, 150, 800, 600}, ui::Rect{-800, 150, 800, 600}, "mostly on the left screen, across the edge"},
        {{-1200, 50, 800, 600}, ui::Rect{-1200, 100, 800, 600}, "above the left screen's top, which is lower"},
        {{500, 300, 2400, 1200}, ui::Rect{0, 0, 2400, 1200}, "larger than every screen: at the top-left"},
        {{-1000, 300, 1400, 700}, ui::Rect{-1280, 300, 1400, 700}, "wider than the left screen it is mostly on"},
        {{3000, 40, 800, 600}, std::nullopt, "right of every screen"},
        {{1920, 0, 800, 600}, std::nullopt, "just past the main screen's edge"},
        {{-5000, -5000, 800, 600}, std::nullopt, "far off"},
    };
    for (const Case& c : cases) {
        const std::optional<ui::Rect> placed = ui::PlaceWindow(c.window, areas);
        EXPECT_EQ(placed.has_value(), c.placed.has_value()) << c.what;
        if (placed && c.placed) {
            EXPECT_TRUE(*placed == *c.placed) << c.what << ": at " << placed->Left << "," << placed->Top;
        }
    }
    EXPECT_FALSE(ui::PlaceWindow({0, 0, 800, 600}, {})) << "no screen known";

    // Centred as a new window; larger than the screen, at its top-left.
    EXPECT_TRUE(ui::CentredIn({3000, 40, 800, 600}, main) == (ui::Rect{560, 220, 800, 600}));
    EXPECT_TRUE(ui::CentredIn({0, 0, 801, 601}, main) == (ui::Rect{559, 219, 801, 601}));
    EXPECT_TRUE(ui::CentredIn({0, 0, 2400, 600}, left) == (ui::Rect{-1280, 292, 2400, 600}));
}

TEST(TwipsToPixels, RoundsToTheNearestPixel)
{
    EXPECT_EQ(layout::TwipsToPixels(1440, 96), 96);
    EXPECT_EQ(layout::TwipsToPixels(375, 96), 25);
    EXPECT_EQ(layout::TwipsToPixels(375, 120), 31);   // 31.25
    EXPECT_EQ(layout::TwipsToPixels(4695, 144), 470); // 469.5
    EXPECT_EQ(layout::TwipsToPixels(10575, 192), 1410);
}

// At the design's size every control stands where the table puts it; a larger window gives
// its extra width to the panels in halves and within them to the lists, the path fields and
// the status lines, and its extra height to the lists, while every button keeps its size and
// stays beside what it acts on. A smaller one (a small work area) takes from the same.
TEST(Arranged, ListsAndFieldsGrowButtonsKeepTheirSize)
{
    using layout::Arranged;
    using layout::TwipsToPixels;
    const auto find = [](std::string_view Name) -> const layout::Control& {
        for (const layout::Control& c : layout::kControls)
            if (Name == c.Name) return c;
        ADD_FAILURE() << Name;
        return layout::kControls[0];
    };
    const auto right = [](const layout::Box& B) { return B.Left + B.Width; };
    const auto bottom = [](const layout::Box& B) { return B.Top + B.Height; };
    for (const int dpi : {96, 144}) {
        SCOPED_TRACE(dpi);
        const int width = TwipsToPixels(layout::kClientWidth, dpi);
        const int height = TwipsToPixels(layout::kClientHeight, dpi);
        for (const layout::Control& c : layout::kControls) {
            const layout::Box b = Arranged(c, width, height, dpi, dpi);
            EXPECT_EQ(b, (layout::Box{TwipsToPixels(c.Left, dpi), TwipsToPixels(c.Top, dpi),
                                      TwipsToPixels(c.Width, dpi), TwipsToPixels(c.Height, dpi)}))
                << c.Name;
        }
        for (const int extra : {301, -41}) {
            SCOPED_TRACE(extra);
            const auto at = [&](std::string_view Name) {
                return Arranged(find(Name), width + extra, height + extra, dpi, dpi);
            };
            const auto design = [&](std::string_view Name) { return Arranged(find(Name), width, height, dpi, dpi); };
            // The panels share the width and take the height.
            EXPECT_EQ(at("Frame1").Width + at("Frame2").Width, design("Frame1").Width + design("Frame2").Width + extra);
            EXPECT_LE(
                std::abs(at("Frame1").Width - design("Frame1").Width - (at("Frame2").Width - design("Frame2").Width)),
                1);
            EXPECT_EQ(at("Frame2").Left - right(at("Frame1")), design("Frame2").Left - right(design("Frame1")));
            EXPECT_EQ(at("Frame1").Height, design("Frame1").Height + extra);
            for (const char* list : {"ListSubtitle", "List1"})
                EXPECT_EQ(at(list).Height, design(list).Height + extra) << list;
            for (const layout::Control& c : layout::kControls) {
                if (c.Type != layout::Kind::Button) continue;
                SCOPED_TRACE(c.Name);
                EXPECT_EQ(at(c.Name).Width, design(c.Name).Width);
                EXPECT_EQ(at(c.Name).Height, design(c.Name).Height);
                // The folder buttons of the top rows stay at the top; those under the lists as far
                // from the panel's bottom as in the design.
                if (design(c.Name).Top < design("ListSubtitle").Top)
                    EXPECT_EQ(at(c.Name).Top, design(c.Name).Top);
                else
                    EXPECT_EQ(at(c.In).Height - bottom(at(c.Name)), design(c.In).Height - bottom(design(c.Name)));
            }
            // The folder buttons beside their fields, the delete buttons at the lists' right edge.
            for (const auto& [field, button] :
                 {std::pair{"Text4", "Command8"}, std::pair{"Text6", "Command10"}, std::pair{"Text5", "Command9"},
                  std::pair{"ListSubtitle", "Command7"}, std::pair{"List1", "Command5"}}) {
                EXPECT_EQ(at(button).Left - right(at(field)), design(button).Left - right(design(field))) << button;
                EXPECT_EQ(at(button).Top - bottom(at(field)), design(button).Top - bottom(design(field))) << button;
            }
            for (const char* line : {"WriterStatus", "ReaderStatus", "Text4", "Text6", "Text5"})
                EXPECT_EQ(right(at(line)) - at(find(line).In).Width, right(design(line)) - design(find(line).In).Width)
                    << line << " reaches as far towards the panel's edge";
        }
    }
}

TEST_F(WindowLogicTest, SourceProposesTheOutputNameAndCancelKeepsIt)
{
    dialogs.nextFiles = {P("/x/v.1/clip.rmvb"), P("/x/other.rmvb"), P("/x/new.rm"), ""};
    logic->OnChooseSource();
    ASSERT_EQ(dialogs.fileCalls.size(), 1u);
    const ScriptedDialogs::FileCall& call = dialogs.fileCalls[0];
    EXPECT_FALSE(call.save);
    EXPECT_EQ(call.filter, kVideoFilter);
    EXPECT_EQ(call.title, "Choose Real Video Source File");
    EXPECT_EQ(view.Text(Field::Source), P("/x/v.1/clip.rmvb"));
    EXPECT_EQ(view.Text(Field::Output), P("/x/v.1/clip_muxed.rmvb"));

    logic->OnChooseOutput();
    EXPECT_TRUE(dialogs.fileCalls[1].save);
    EXPECT_EQ(dialogs.fileCalls[1].title, "Choose Real Video Output File");
    EXPECT_EQ(dialogs.fileCalls[1].filter, kVideoFilter);
    EXPECT_EQ(view.Text(Field::Output), P("/x/other.rmvb"));

    logic->OnChooseSource(); // a new source replaces the chosen output
    EXPECT_EQ(view.Text(Field::Source), P("/x/new.rm"));
    EXPECT_EQ(view.Text(Field::Output), P("/x/new_muxed.rmvb"));

    logic->OnChooseSource(); // cancelled
    EXPECT_EQ(view.Text(Field::Source), P("/x/new.rm"));
    EXPECT_EQ(view.Text(Field::Output), P("/x/new_muxed.rmvb"));
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST(FolderOfFile, KeepsTheRootFolder)
{
    EXPECT_EQ(WindowLogic::FolderOfFile(P("/clip.rmvb")), P("/"));
    EXPECT_EQ(WindowLogic::FolderOfFile(P("/v/x/clip.rm")), P("/v/x"));
    EXPECT_EQ(WindowLogic::FolderOfFile("clip.rm"), std::filesystem::current_path().string());
    // So an entry of a video in the root folder is extracted into the root folder.
    EXPECT_EQ(ops::EntryTarget(WindowLogic::FolderOfFile(P("/clip.rmvb")), "a.srt"), P("/a.srt"));
}

TEST_F(WindowLogicTest, OutputOnTheSourceIsRefusedUntilAnotherIsChosen)
{
    const std::string source = dir / "clip.rm";
    WriteFile(source, "video");
    std::filesystem::create_hard_link(source, dir / "link.rm");
    dialogs.nextFiles = {source,        dir.Path() + "/./clip.rm", "", dir / "link.rm", dir / "out.rmvb", source,
                         dir / "new.rm"};
    logic->OnChooseSource();

    logic->OnChooseOutput(); // another spelling of the source
    EXPECT_EQ(dialogs.errors, std::vector<std::string>{"error can't save on the old file"});
    EXPECT_EQ(view.Text(Field::Output), "");
    EXPECT_FALSE(view.IsEnabled(Button::Mux));

    logic->OnChooseOutput(); // cancelled: nothing changes
    EXPECT_EQ(dialogs.errors.size(), 1u);
    EXPECT_FALSE(view.IsEnabled(Button::Mux));

    logic->OnChooseOutput(); // a hard link to the source
    EXPECT_EQ(dialogs.errors.size(), 2u);
    EXPECT_EQ(view.Text(Field::Output), "");
    EXPECT_FALSE(view.IsEnabled(Button::Mux));

    logic->OnChooseOutput();
    EXPECT_EQ(dialogs.errors.size(), 2u);
    EXPECT_EQ(view.Text(Field::Output), dir / "out.rmvb");
    EXPECT_TRUE(view.IsEnabled(Button::Mux));
    // The source exists, yet the refusal comes without a question about replacing it.
    EXPECT_TRUE(dialogs.questions.empty());

    logic->OnChooseOutput(); // the source again, then a new source proposes a new output
    EXPECT_FALSE(view.IsEnabled(Button::Mux));
    logic->OnChooseSource();
    EXPECT_EQ(view.Text(Field::Output), dir / "new_muxed.rmvb");
    EXPECT_TRUE(view.IsEnabled(Button::Mux));
    EXPECT_EQ(dialogs.errors.size(), 3u);
}

// The save dialog's name without an extension gets ".rmvb", which the reader's filter shows.
TEST_F(WindowLogicTest, AnOutputNameWithoutExtensionGetsRmvb)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {dir / "myout", dir / "myout.rmvb"},
        {dir / "my.out", dir / "my.out"},
        {dir / "clip.rm", dir / "clip.rm"},
    };
    for (const auto& [typed, output] : cases) {
        dialogs.nextFiles = {typed};
        logic->OnChooseOutput();
        EXPECT_EQ(view.Text(Field::Output), output);
    }
}

TEST_F(WindowLogicTest, MuxAsksBeforeReplacingAnOutputNobodyChose)
{
    const std::string video = dir / "clip.rm";
    const std::string output = dir / "clip_muxed.rmvb";
    WriteFile(video, VideoBytes(1000));
    WriteFile(dir / "a.srt", "hello");
    WriteFile(output, "older output");
    dialogs.nextFiles = {video, dir / "a.srt"};
    logic->OnChooseSource();
    logic->OnAddSubtitle();
    view.SetText(Field::WriterStatus, "Muxed 1 subtitle into clip_muxed.rmvb"); // as an earlier run left it

    dialogs.nextAnswers = {false};
    logic->OnMux();
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].text, "\"" + output + "\" already exists. Replace it?");
    EXPECT_EQ(dialogs.questions[0].action, "Replace");
    EXPECT_EQ(ReadFile(output), "older output");
    EXPECT_EQ(view.Text(Field::WriterStatus), "");

    dialogs.nextAnswers = {true};
    logic->OnMux();
    EXPECT_EQ(dialogs.questions.size(), 2u);
    EXPECT_EQ(ReadFile(output).substr(0, 1000), VideoBytes(1000));
    EXPECT_EQ(view.Text(Field::WriterStatus), "Muxed 1 subtitle into clip_muxed.rmvb");

    // Chosen in the save dialog: the window asks there, once, and Mux then goes ahead.
    dialogs.nextFiles = {output, output};
    dialogs.nextAnswers = {false, true};
    logic->OnChooseOutput(); // declined: the output stays as proposed
    EXPECT_EQ(dialogs.questions.size(), 3u);
    logic->OnChooseOutput();
    EXPECT_EQ(dialogs.questions.size(), 4u);
    WriteFile(output, "older output");
    logic->OnMux();
    EXPECT_EQ(dialogs.questions.size(), 4u);
    EXPECT_EQ(ReadFile(output).substr(0, 1000), VideoBytes(1000));
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(WindowLogicTest, SubtitleListRefusesDuplicatesAndRemovesTheSelection)
{
    dialogs.nextFiles = {"/s/a.srt", "/s/b.ssa", "/s/a.srt", "/S/A.SRT", "/t/b.ssa", "/s/c.sub", ""};
    for (int i = 0; i < 7; ++i) logic->OnAddSubtitle();
    ASSERT_EQ(dialogs.fileCalls.size(), 7u);
    EXPECT_EQ(dialogs.fileCalls[0].filter, kSubtitleFilter);
    EXPECT_EQ(dialogs.fileCalls[0].title, "Choose Subtitle Source File");
    // The exact path twice, then two files whose names differ at most in letter case from
    // one in the list: the second entry of that name could never be reached.
    ASSERT_EQ(dialogs.errors.size(), 3u);
    EXPECT_EQ(dialogs.errors[0], kTwiceMessage);
    EXPECT_NE(dialogs.errors[1].find("/S/A.SRT"), std::string::npos) << dialogs.errors[1];
    EXPECT_NE(dialogs.errors[2].find("/t/b.ssa"), std::string::npos) << dialogs.errors[2];
    EXPECT_EQ(view.items[List::Subtitles], (Items{"/s/a.srt", "/s/b.ssa", "/s/c.sub"}));

    logic->OnDeleteSubtitle(); // nothing selected
    EXPECT_EQ(view.Count(List::Subtitles), 3u);
    Select(List::Subtitles, 1);
    logic->OnDeleteSubtitle();
    EXPECT_EQ(view.items[List::Subtitles], (Items{"/s/a.srt", "/s/c.sub"}));
}

TEST_F(WindowLogicTest, MuxWritesTheOutputAndShowsProgress)
{
    logic->OnMux(); // nothing to attach yet
    EXPECT_EQ(dialogs.errors, std::vector<std::string>{"You need add at last 1 subtitle"});

    const std::string video = dir / "clip.rm";
    WriteFile(video, VideoBytes(1000));
    WriteFile(dir / "a.srt", "hello");
    dialogs.nextFiles = {dir / "a.srt", video};
    logic->OnAddSubtitle();
    logic->OnMux(); // subtitles, but no video
    EXPECT_EQ(dialogs.errors, (std::vector<std::string>{"You need add at last 1 subtitle", "No input video given"}));

    logic->OnChooseSource();
    logic->OnMux();
    EXPECT_EQ(dialogs.errors.size(), 2u);
    EXPECT_EQ(view.Text(Field::WriterStatus), "Muxed 1 subtitle into clip_muxed.rmvb");
    EXPECT_EQ(view.Text(Field::Progress), "") << "the progress is the run's alone";
    EXPECT_EQ(ReadFile(dir / "clip_muxed.rmvb"), testsupport::MuxedFile(VideoBytes(1000), {{"a.srt", "hello"}}));

    // Tags that programs look for at the end of the video are said in the caption.
    WriteFile(video, VideoBytes(1000) + "TAG" + std::string(125, 't'));
    dialogs.nextAnswers = {true};
    logic->OnMux();
    EXPECT_EQ(dialogs.errors.size(), 2u);
    EXPECT_EQ(
        view.Text(Field::WriterStatus)
            .rfind("Muxed 1 subtitle into clip_muxed.rmvb; the video \"" + video + "\" ends with an ID3v1 tag; ", 0),
        0u)
        << view.Text(Field::WriterStatus);

    // A run that fails shows no caption of the one before.
    std::filesystem::remove(dir / "a.srt");
    dialogs.nextAnswers = {true};
    logic->OnMux();
    EXPECT_EQ(dialogs.errors.size(), 3u);
    EXPECT_EQ(view.Text(Field::WriterStatus), "") << "errors stay in the message box";
    EXPECT_EQ(view.closes, 0);
}

// While a mux runs nothing can change it: every other button and both lists are disabled,
// clicks on them and drops do nothing, and "Mux" reads "Cancel". The run keeps the list it
// started with; afterwards everything is as before and the caption says a drop was refused.
TEST_F(WindowLogicTest, WhileAMuxRunsNothingElseCanChangeIt)
{
    const std::string video = dir / "clip.rm";
    WriteFile(video, VideoBytes(5 * 1024 * 1024));
    WriteFile(dir / "a.srt", "hello");
    WriteFile(dir / "b.srt", "late");
    dialogs.nextFiles = {video, dir / "a.srt"};
    logic->OnChooseSource();
    logic->OnAddSubtitle();
    dialogs.nextFiles = {dir / "b.srt"}; // what a dialog opened during the run would answer

    const std::vector<Button> others = {Button::Play,         Button::Extract,          Button::Remove,
                                        Button::AddSubtitle,  Button::DeleteSubtitle,   Button::ChooseSource,
                                        Button::ChooseOutput, Button::ChooseReaderVideo};
    std::string captionDuringRun;
    view.atNextEvents = [&] {
        captionDuringRun = view.Text(Field::Progress);
        for (const Button button : others) EXPECT_FALSE(view.enabled[button]) << static_cast<int>(button);
        EXPECT_FALSE(view.listEnabled[List::Subtitles]);
        EXPECT_FALSE(view.listEnabled[List::Entries]);
        EXPECT_EQ(view.captions[Button::Mux], "Cancel");
        Select(List::Subtitles, 0);
        for (const Button button : others) logic->Click(button);
        logic->FilesDropped(WindowLogic::Panel::Writer, {dir / "b.srt"});
        // As another start of the program hands them over.
        logic->OpenFiles({dir / "b.srt", dir / "clip.rm"});
    };
    logic->OnMux();
    EXPECT_EQ(captionDuringRun, "0 %");
    EXPECT_TRUE(dialogs.errors.empty());
    EXPECT_EQ(dialogs.nextFiles.size(), 1u) << "a dialog was opened during the run";
    dialogs.nextFiles.clear();
    EXPECT_EQ(view.items[List::Subtitles], Items{dir / "a.srt"});
    EXPECT_EQ(ReadFile(dir / "clip_muxed.rmvb"),
              testsupport::MuxedFile(VideoBytes(5 * 1024 * 1024), {{"a.srt", "hello"}}));
    EXPECT_EQ(view.captions[Button::Mux], "Mux");
    for (const Button button : {Button::Play, Button::AddSubtitle, Button::DeleteSubtitle, Button::ChooseSource,
                                Button::ChooseOutput, Button::ChooseReaderVideo})
        EXPECT_TRUE(view.enabled[button]) << static_cast<int>(button);
    EXPECT_TRUE(view.listEnabled[List::Subtitles]);
    EXPECT_TRUE(view.listEnabled[List::Entries]);
    EXPECT_EQ(view.Text(Field::WriterStatus),
              "Muxed 1 subtitle into clip_muxed.rmvb; files dropped during the mux were not taken");
}

// A file another program makes at the output while the mux runs is not replaced: the user
// agreed to no replacing, since nothing stood there when the mux began.
TEST_F(WindowLogicTest, AMuxKeepsAFileMadeAtItsOutputWhileItRan)
{
    const std::string video = dir / "clip.rm";
    WriteFile(video, VideoBytes(5 * 1024 * 1024));
    WriteFile(dir / "a.srt", "hello");
    dialogs.nextFiles = {video, dir / "a.srt"};
    logic->OnChooseSource();
    logic->OnAddSubtitle();
    const std::string output = dir / "clip_muxed.rmvb";
    ASSERT_FALSE(Exists(output));
    view.atNextEvents = [&] { WriteFile(output, "another program's"); };
    logic->OnMux();
    EXPECT_EQ(ReadFile(output), "another program's");
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_NE(dialogs.errors[0].find("was created while muxing; nothing was replaced"), std::string::npos)
        << dialogs.errors[0];
}

// "Cancel" stops the run: no output, an older one kept, no error box.
TEST_F(WindowLogicTest, CancelStopsTheMuxAndLeavesNothing)
{
    const std::string video = dir / "clip.rm";
    WriteFile(video, VideoBytes(5 * 1024 * 1024));
    WriteFile(dir / "a.srt", "hello");
    WriteFile(dir / "out.rmvb", "older");
    dialogs.nextFiles = {video, dir / "a.srt", dir / "out.rmvb"};
    dialogs.nextAnswers = {true};
    logic->OnChooseSource();
    logic->OnAddSubtitle();
    logic->OnChooseOutput();
    view.atNextEvents = [&] { logic->Click(Button::Mux); };
    logic->OnMux();
    EXPECT_TRUE(dialogs.errors.empty());
    EXPECT_EQ(ReadFile(dir / "out.rmvb"), "older");
    EXPECT_EQ(testsupport::FolderEntries(dir.Path()),
              (std::vector<std::string>{"a.srt", "clip.rm", "out.rmvb", "program", "temp"}));
    EXPECT_TRUE(testsupport::FolderEntries(program).empty()) << "a working file was left behind";
    EXPECT_EQ(view.captions[Button::Mux], "Mux");
    EXPECT_EQ(view.Text(Field::Progress), "");
    EXPECT_EQ(view.Text(Field::WriterStatus), "Stopped; nothing was written");
}

TEST_F(WindowLogicTest, DeleteWaitsWhileAMuxRuns)
{
    WriteFile(dir / "clip.rm", VideoBytes(3 * 1024 * 1024));
    WriteFile(dir / "a.srt", "aaa");
    const std::string video = dir / "clip.rmvb";
    Muxed(dir / "clip.rm", video, {dir / "a.srt"}, places);
    const std::string before = ReadFile(video);
    dialogs.nextFiles = {video, video, dir / "a.srt", dir / "out.rmvb"};
    logic->OnChooseReaderVideo();
    Select(List::Entries, 0);
    logic->OnChooseSource();
    logic->OnAddSubtitle();
    logic->OnChooseOutput();

    // The mux reads the video that "delete" would edit: the click asks nothing, does nothing.
    view.atNextEvents = [&] { logic->OnRemove(); };
    logic->OnMux();
    EXPECT_TRUE(dialogs.questions.empty());
    EXPECT_EQ(ReadFile(video), before);
    EXPECT_EQ(view.items[List::Entries], Items{"a.srt"});
    EXPECT_TRUE(dialogs.errors.empty());
}

// Closing during a mux asks first; "Keep muxing", the default, lets the run go on, and
// stopping leaves nothing, as Cancel does, and closes the window once the run has stopped.
TEST_F(WindowLogicTest, ClosingDuringMuxAsksThenStopsItAndClosesAfterwards)
{
    const std::string video = dir / "clip.rm";
    const std::string source = VideoBytes(3 * 1024 * 1024);
    WriteFile(video, source);
    WriteFile(dir / "a.srt", "hello");
    WriteFile(dir / "clip_muxed.rmvb", "older output");
    dialogs.nextFiles = {video, dir / "a.srt"};
    logic->OnChooseSource();
    logic->OnAddSubtitle();
    EXPECT_TRUE(logic->OnCloseRequested()) << "nothing runs: the window may close";
    EXPECT_TRUE(dialogs.questions.empty()) << "no question when nothing runs";

    // Kept muxing: the run goes on to its end and the window stays.
    bool closedAtOnce = true;
    view.atNextEvents = [&] {
        dialogs.nextAnswers = {false};
        closedAtOnce = logic->OnCloseRequested();
    };
    dialogs.nextAnswers = {true}; // replace the older output
    logic->OnMux();
    EXPECT_FALSE(closedAtOnce) << "a run in progress holds the window open";
    ASSERT_EQ(dialogs.questions.size(), 2u);
    EXPECT_EQ(dialogs.questions[1].text, "A mux is running. Stop it and close?");
    EXPECT_EQ(dialogs.questions[1].action, "Stop and close");
    EXPECT_EQ(dialogs.questions[1].decline, "Keep muxing");
    EXPECT_EQ(view.closes, 0);
    EXPECT_EQ(ReadFile(dir / "clip_muxed.rmvb"), testsupport::MuxedFile(source, {{"a.srt", "hello"}}));

    // Stopped: nothing is written and the window closes once the run has stopped.
    WriteFile(dir / "clip_muxed.rmvb", "older output");
    view.atNextEvents = [&] {
        dialogs.nextAnswers = {true};
        closedAtOnce = logic->OnCloseRequested();
    };
    dialogs.nextAnswers = {true};
    logic->OnMux();
    EXPECT_FALSE(closedAtOnce);
    EXPECT_EQ(view.closes, 1) << "the window closes once the run has stopped";
    EXPECT_TRUE(logic->OnCloseRequested());
    EXPECT_TRUE(dialogs.errors.empty()) << "a closing window shows no message";
    EXPECT_EQ(ReadFile(dir / "clip_muxed.rmvb"), "older output");
    EXPECT_EQ(ReadFile(video), source);
    const std::set<std::string> expected{"clip.rm", "a.srt", "clip_muxed.rmvb", "program", "temp"};
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_TRUE(expected.count(entry.path().filename().string())) << "left behind: " << entry.path();
}

// The files the program starts with go where the buttons would put them: a video with an
// attachment to the reader, one without to the writer, subtitles to the writer's list; what
// can't be opened is named in one message.
TEST_F(WindowLogicTest, FilesFromTheCommandLineGoWhereTheyBelong)
{
    WriteFile(dir / "clip.rm", VideoBytes(100));
    WriteFile(dir / "other.rm", VideoBytes(200));
    WriteFile(dir / "a.srt", "aaa");
    WriteFile(dir / "b.ssa", "bbb");
    WriteFile(dir / "notes.pdf", "text");
    Muxed(dir / "clip.rm", dir / "clip_muxed.rmvb", {dir / "a.srt"}, places);
    Muxed(dir / "other.rm", dir / "other_muxed.rmvb", {dir / "b.ssa"}, places);

    logic->OpenFiles({dir / "clip_muxed.rmvb", dir / "clip.rm", dir / "b.ssa", dir / "other.rm",
                      dir / "other_muxed.rmvb", dir / "notes.pdf"});
    EXPECT_EQ(view.Text(Field::ReaderVideo), dir / "clip_muxed.rmvb");
    EXPECT_EQ(view.items[List::Entries], Items{"a.srt"});
    EXPECT_EQ(view.Text(Field::Source), dir / "clip.rm");
    EXPECT_EQ(view.Text(Field::Output), dir / "clip_muxed.rmvb");
    EXPECT_EQ(view.items[List::Subtitles], Items{dir / "b.ssa"});
    ASSERT_EQ(dialogs.errors.size(), 1u);
    for (const std::string& named : {dir / "other.rm", dir / "other_muxed.rmvb", dir / "notes.pdf"})
        EXPECT_NE(dialogs.errors[0].find("\"" + named + "\""), std::string::npos) << dialogs.errors[0];

    dialogs.errors.clear();
    logic->OpenFiles({});
    EXPECT_TRUE(dialogs.errors.empty());
}

// A file named on the command line that isn't there is said at once and listed nowhere,
// in the same message as the files that can't be opened.
TEST_F(WindowLogicTest, FilesFromTheCommandLineThatDontExistAreNamedAtStart)
{
    WriteFile(dir / "clip.rm", VideoBytes(100));
    WriteFile(dir / "a.srt", "aaa");
    WriteFile(dir / "notes.pdf", "text");
    logic->OpenFiles({dir / "gone.rmvb", dir / "clip.rm", dir / "a.srt", dir / "gone.srt", dir / "notes.pdf"});
    EXPECT_EQ(view.Text(Field::Source), dir / "clip.rm");
    EXPECT_EQ(view.Text(Field::ReaderVideo), "");
    EXPECT_EQ(view.items[List::Subtitles], Items{dir / "a.srt"});
    ASSERT_EQ(dialogs.errors.size(), 1u);
    const std::string& said = dialogs.errors[0];
    EXPECT_EQ(said.rfind("Not found: \"" + dir / "gone.rmvb" + "\", \"" + dir / "gone.srt" + "\"\n", 0), 0u) << said;
    EXPECT_NE(said.find("Not opened: \"" + dir / "notes.pdf" + "\" ("), std::string::npos) << said;

    // Missing files alone: that is all the message says.
    dialogs.errors.clear();
    RecordingView nextView;
    WindowLogic nextRun(nextView, places, dialogs, remembered);
    nextRun.OpenFiles({dir / "gone.srt"});
    EXPECT_TRUE(nextView.items[List::Subtitles].empty());
    EXPECT_EQ(dialogs.errors, std::vector<std::string>{"Not found: \"" + dir / "gone.srt" + "\""});
}

TEST_F(WindowLogicTest, ReaderListsTheAttachmentAndForgetsItWhenALoadFails)
{
    WriteFile(dir / "clip.rm", VideoBytes(100));
    WriteFile(dir / "a.srt", "aaa");
    WriteFile(dir / "b.ssa", "bb");
    Muxed(dir / "clip.rm", dir / "clip_muxed.rmvb", {dir / "a.srt", dir / "b.ssa"}, places);

    dialogs.nextFiles = {dir / "clip_muxed.rmvb", "", dir / "clip.rm"};
    logic->OnChooseReaderVideo();
    EXPECT_FALSE(dialogs.fileCalls[0].save);
    EXPECT_EQ(dialogs.fileCalls[0].filter, kVideoFilter);
    EXPECT_EQ(dialogs.fileCalls[0].title, "Choose Real Video Source File");
    EXPECT_EQ(view.Text(Field::ReaderVideo), dir / "clip_muxed.rmvb");
    EXPECT_EQ(view.items[List::Entries], (Items{"a.srt", "b.ssa"}));
    EXPECT_FALSE(view.IsEnabled(Button::Extract));
    EXPECT_FALSE(view.IsEnabled(Button::Remove));
    Select(List::Entries, 1);
    EXPECT_TRUE(view.IsEnabled(Button::Extract));
    EXPECT_TRUE(view.IsEnabled(Button::Remove));

    logic->OnChooseReaderVideo(); // cancelled: nothing changes
    EXPECT_EQ(view.Text(Field::ReaderVideo), dir / "clip_muxed.rmvb");
    EXPECT_EQ(view.Count(List::Entries), 2u);
    EXPECT_TRUE(dialogs.errors.empty());

    logic->OnChooseReaderVideo(); // a video without an attachment
    EXPECT_EQ(dialogs.errors, std::vector<std::string>{"Can't find attached subtitle in this file !"});
    EXPECT_EQ(view.Text(Field::ReaderVideo), dir / "clip.rm");
    EXPECT_EQ(view.Count(List::Entries), 0u);
    EXPECT_FALSE(view.IsEnabled(Button::Extract));
    EXPECT_FALSE(view.IsEnabled(Button::Remove));
}

#ifndef _WIN32
// The stand-in players here are shell scripts.
// The player gets the selected entry first; a VobSub pair as its .idx alone, with the .sub
// beside it in the play folder.
TEST_F(WindowLogicTest, PlayHandsTheSelectedEntryFirstAndAVobSubPairAsItsIdx)
{
    WriteFile(dir / "clip.rm", VideoBytes(100));
    for (const char* name : {"a.srt", "m.idx", "m.sub", "b.ssa"}) WriteFile(dir / name, std::string("data ") + name);
    Muxed(dir / "clip.rm", dir / "clip_muxed.rmvb", {dir / "a.srt", dir / "m.idx", dir / "m.sub", dir / "b.ssa"},
          places);
    dialogs.nextFiles = {dir / "clip_muxed.rmvb"};
    logic->OnChooseReaderVideo();
    const std::string record = dir / "argv.txt";
    StandInPlayer(program, record);
    Select(List::Entries, 3);
    logic->OnPlay();
    const std::vector<std::string> argv = WaitForLines(record);
    ASSERT_EQ(argv.size(), 8u);
    EXPECT_EQ(argv[0], dir / "clip_muxed.rmvb");
    const std::string folder = argv[2].substr(0, argv[2].size() - std::string("b.ssa").size());
    EXPECT_EQ(argv, (std::vector<std::string>{dir / "clip_muxed.rmvb", "/sub", folder + "b.ssa", "/sub",
                                              folder + "a.srt", "/sub", folder + "m.idx", "/PLAY"}));
    EXPECT_EQ(ReadFile(folder + "m.sub"), "data m.sub");
}

TEST_F(WindowLogicTest, PlayStartsThePlayerOrSaysWhereItLooked)
{
    WriteFile(dir / "clip.rm", VideoBytes(100));
    WriteFile(dir / "a.srt", "aaa");
    Muxed(dir / "clip.rm", dir / "clip_muxed.rmvb", {dir / "a.srt"}, places);
    dialogs.nextFiles = {dir / "clip_muxed.rmvb", dir / "clip.rm"};
    logic->OnPlay(); // no video chosen yet
    EXPECT_EQ(dialogs.errors, std::vector<std::string>{"No video chosen to play"});
    logic->OnChooseReaderVideo();

    logic->OnPlay(); // no player in the program folder
    ASSERT_EQ(dialogs.errors.size(), 2u);
    EXPECT_NE(dialogs.errors[1].find(program + "/mplayerc.exe"), std::string::npos) << dialogs.errors[1];

    WriteFile(program + "/mplayerc.exe", "not a program"); // there, but cannot start
    logic->OnPlay();
    ASSERT_EQ(dialogs.errors.size(), 3u);
    EXPECT_NE(dialogs.errors[2].find(program + "/mplayerc.exe"), std::string::npos) << dialogs.errors[2];

    // A player that starts and reports at once that it can't play (as the adapter does
    // without mpv), on the status pipe it inherits.
    WriteScript(program + "/mplayerc.exe", "echo 'mpv: not found' > /dev/fd/$TARNWICK_START_FD; exit 1\n");
    logic->OnPlay();
    ASSERT_EQ(dialogs.errors.size(), 4u);
    EXPECT_NE(dialogs.errors[3].find(program + "/mplayerc.exe"), std::string::npos) << dialogs.errors[3];
    EXPECT_NE(dialogs.errors[3].find("mpv: not found"), std::string::npos) << dialogs.errors[3];

    const std::string record = dir / "argv.txt";
    StandInPlayer(program, record);
    logic->OnPlay();
    EXPECT_EQ(dialogs.errors.size(), 4u);
    ExpectPlayed(record, temp, dir / "clip_muxed.rmvb", {{"a.srt", "aaa"}});

    // After a failed load the player gets the new video and no subtitles of the old one.
    std::filesystem::remove(record);
    logic->OnChooseReaderVideo();
    ASSERT_EQ(dialogs.errors.size(), 5u);
    logic->OnPlay();
    EXPECT_EQ(WaitForLines(record), (std::vector<std::string>{dir / "clip.rm", "/PLAY"}));
}
#endif

#ifndef _WIN32
// The stand-in players here are shell scripts.
TEST_F(WindowLogicTest, TwoWindowsPlayTheirOwnSubtitles)
{
    // Both windows share the work folder, and both attachments hold an "a.srt".
    WriteFile(dir / "one.rm", VideoBytes(100, 1));
    WriteFile(dir / "two.rm", VideoBytes(100, 2));
    std::filesystem::create_directories(dir / "1");
    std::filesystem::create_directories(dir / "2");
    WriteFile(dir / "1/a.srt", "first");
    WriteFile(dir / "2/a.srt", "second");
    Muxed(dir / "one.rm", dir / "one.rmvb", {dir / "1/a.srt"}, places);
    Muxed(dir / "two.rm", dir / "two.rmvb", {dir / "2/a.srt"}, places);
    const std::string record = dir / "argv.txt";
    StandInPlayer(program, record);

    ScriptedDialogs otherDialogs;
    RecordingView otherView;
    WindowLogic other(otherView, places, otherDialogs, remembered);
    other.OnLoad();
    dialogs.nextFiles = {dir / "one.rmvb"};
    otherDialogs.nextFiles = {dir / "two.rmvb"};
    logic->OnChooseReaderVideo();
    other.OnChooseReaderVideo(); // loaded after the first window's load

    logic->OnPlay();
    ExpectPlayed(record, temp, dir / "one.rmvb", {{"a.srt", "first"}});
    std::filesystem::remove(record);
    other.OnPlay();
    ExpectPlayed(record, temp, dir / "two.rmvb", {{"a.srt", "second"}});
    EXPECT_TRUE(dialogs.errors.empty());
    EXPECT_TRUE(otherDialogs.errors.empty());
}
#endif

#ifdef _WIN32
// The player is the user's own mplayerc.exe in the program folder; a stand-in that
// records the arguments it got takes its place.
TEST_F(WindowLogicTest, PlayStartsThePlayerOfTheProgramFolderOrSaysItIsMissing)
{
    WriteFile(dir / "clip.rm", VideoBytes(100));
    WriteFile(dir / "a.srt", "aaa");
    Muxed(dir / "clip.rm", dir / "clip_muxed.rmvb", {dir / "a.srt"}, places);
    dialogs.nextFiles = {dir / "clip_muxed.rmvb"};
    logic->OnChooseReaderVideo();
    const std::string player = program + "\\mplayerc.exe";
    {
        // No other test has a player registered meanwhile.
        const wintest::PlayerRegistryTurn turn;
        logic->OnPlay();
    }
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_NE(dialogs.errors[0].find("put mplayerc.exe in \"" + program + "\""), std::string::npos)
        << dialogs.errors[0];

    // Built beside this test program.
    std::filesystem::copy_file(platform::ProgramFolder() + "\\record_arguments.exe", player);
    logic->OnPlay();
    EXPECT_EQ(dialogs.errors.size(), 1u);
    const std::vector<std::string> got = WaitForLines(player + ".args");
    ASSERT_EQ(got.size(), 4u) << "player not started or other arguments";
    EXPECT_EQ(got[0], dir / "clip_muxed.rmvb");
    EXPECT_EQ(got[1], "/sub");
    EXPECT_EQ(got[2].compare(0, temp.size(), temp), 0) << got[2];
    EXPECT_EQ(platform::BaseName(got[2]), "a.srt");
    EXPECT_EQ(ReadFile(got[2]), "aaa");
    EXPECT_EQ(got[3], "/PLAY");
}

// With no player that takes subtitles, the program of the video's type plays it alone and
// the window says where the subtitles are.
TEST_F(WindowLogicTest, PlayWithTheProgramOfTheVideosTypeSaysWhereTheSubtitlesAre)
{
    const wintest::PlayerRegistryTurn turn;
    WriteFile(dir / "clip.rm", VideoBytes(100));
    WriteFile(dir / "a.srt", "aaa");
    // A type of video no program on this machine opens.
    const std::string video = dir / "clip_muxed.twtest";
    Muxed(dir / "clip.rm", video, {dir / "a.srt"}, places);
    dialogs.nextFiles = {video};
    logic->OnChooseReaderVideo();
    const std::string viewer = dir / "viewer.exe";
    std::filesystem::copy_file(platform::ProgramFolder() + "\\record_arguments.exe", viewer);
    // Wine reads associations only from HKEY_CLASSES_ROOT itself.
    const wintest::RegistryValue type(HKEY_CLASSES_ROOT, L".twtest", nullptr, "Tarnwick.TestVideo");
    const wintest::RegistryValue open(HKEY_CLASSES_ROOT, L"Tarnwick.TestVideo\\shell\\open\\command", nullptr,
                                      "\"" + viewer + "\" \"%1\"", L"Tarnwick.TestVideo");
    if (!type.Made() || !open.Made()) GTEST_SKIP() << "can't register a type of file here";
    logic->OnPlay();
    EXPECT_EQ(WaitForLines(viewer + ".args"), std::vector<std::string>{video});
    ASSERT_EQ(dialogs.errors.size(), 1u);
    const std::string& said = dialogs.errors[0];
    EXPECT_EQ(said.rfind("No player that takes subtitles was found: \"" + viewer + "\"", 0), 0u) << said;
    const std::size_t in = said.find("Its subtitles are in \"");
    ASSERT_NE(in, std::string::npos) << said;
    const std::size_t from = in + std::string("Its subtitles are in \"").size();
    const std::string folder = said.substr(from, said.find('"', from) - from);
    EXPECT_EQ(said.substr(from + folder.size()), "\": a.srt");
    EXPECT_EQ(folder.compare(0, temp.size(), temp), 0) << folder;
    EXPECT_EQ(ReadFile(folder + "\\a.srt"), "aaa");
}
#endif

TEST_F(WindowLogicTest, DamagedAttachmentIsListedThenExplained)
{
    WriteFile(dir / "clip.rm", VideoBytes(100));
    WriteFile(dir / "a.srt", "aaa");
    WriteFile(dir / "b.ssa", "bb");
    const std::string video = dir / "clip.rmvb";
    Muxed(dir / "clip.rm", video, {dir / "a.srt", dir / "b.ssa"}, places);
    // The second entry claims more data than the bundle holds.
    std::string bytes = ReadFile(video);
    const std::size_t at = bytes.find(std::string("b.ssa\0"
                                                  "2\0",
                                                  8));
    ASSERT_NE(at, std::string::npos);
    bytes[at + 6] = '9';
    WriteFile(video, bytes);

    Items listedAtMessage;
    dialogs.onError = [&] { listedAtMessage = view.items[List::Entries]; };
    dialogs.nextFiles = {video};
    logic->OnChooseReaderVideo();
    EXPECT_EQ(dialogs.errors, std::vector<std::string>{"The attachment of \"" + video + "\" is damaged after 1 entry"});
    ASSERT_FALSE(listedAtMessage.empty()) << "the names show before the message";
    EXPECT_EQ(listedAtMessage.front(), "a.srt");
    EXPECT_EQ(listedAtMessage, view.items[List::Entries]);
}

TEST_F(WindowLogicTest, DeleteRemovesTheEntryFromTheVideoWhenConfirmed)
{
    const std::string plain = VideoBytes(100);
    WriteFile(dir / "clip.rm", plain);
    WriteFile(dir / "a.srt", "aaa");
    WriteFile(dir / "b.ssa", "bb");
    const std::string video = dir / "clip.rmvb";
    Muxed(dir / "clip.rm", video, {dir / "a.srt", dir / "b.ssa"}, places);
    const std::string before = ReadFile(video);
    dialogs.nextFiles = {video};
    logic->OnChooseReaderVideo();
    Select(List::Entries, 1);
    ASSERT_TRUE(view.IsEnabled(Button::Remove));

    dialogs.nextAnswers = {false};
    logic->OnRemove();
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].text, "Remove \"b.ssa\" from \"" + video + "\"?");
    EXPECT_EQ(dialogs.questions[0].action, "Remove");
    EXPECT_EQ(ReadFile(video), before);
    EXPECT_EQ(view.items[List::Entries], (Items{"a.srt", "b.ssa"}));

    dialogs.nextAnswers = {true};
    logic->OnRemove();
    EXPECT_EQ(view.items[List::Entries], Items{"a.srt"});
    EXPECT_FALSE(view.Selected(List::Entries));
    EXPECT_FALSE(view.IsEnabled(Button::Remove));
    EXPECT_FALSE(view.IsEnabled(Button::Extract));
    // Edited in place: the video, the guard, the chunk where it was, the trailer.
    EXPECT_EQ(ReadFile(video), testsupport::MuxedFile(plain, {{"a.srt", "aaa"}}));

    // The last entry: the plain video comes back, and an empty list is no surprise.
    Select(List::Entries, 0);
    dialogs.nextAnswers = {true};
    logic->OnRemove();
    EXPECT_EQ(ReadFile(video), plain);
    EXPECT_EQ(view.Count(List::Entries), 0u);
    EXPECT_FALSE(view.IsEnabled(Button::Remove));
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(WindowLogicTest, DeleteTakesEveryEntryOfTheNameInAnyLetterCase)
{
    // Two entries whose names differ only in letter case, as an older writer left them
    // (without the guard): the one selected goes with its twin.
    struct Case {
        testsupport::Entries attached;
        Items left;
    };
    const Case cases[] = {
        {{{"a.srt", "aaa"}, {"A.SRT", "AAA"}}, {}},
        {{{"a.srt", "aaa"}, {"b.ssa", "bb"}, {"A.SRT", "AAA"}}, {"b.ssa"}},
    };
    const std::string plain = VideoBytes(100);
    const std::string video = dir / "clip.rmvb";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attached.size());
        dialogs.errors.clear();
        WriteFile(video, testsupport::MuxedFile(plain, c.attached, false));
        dialogs.nextFiles = {video};
        logic->OnChooseReaderVideo();
        Select(List::Entries, 0);
        dialogs.nextAnswers = {true};
        logic->OnRemove();
        EXPECT_EQ(view.items[List::Entries], c.left);
        if (c.left.empty()) {
            EXPECT_EQ(ReadFile(video), plain) << "the plain video comes back";
        }
        EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front();
    }
}

TEST_F(WindowLogicTest, DeleteFailureGoesToTheErrorBox)
{
    WriteFile(dir / "clip.rm", VideoBytes(100));
    WriteFile(dir / "a.srt", "aaa");
    WriteFile(dir / "b.ssa", "bb");
    const std::string video = dir / "clip.rmvb";
    Muxed(dir / "clip.rm", video, {dir / "a.srt"}, places);
    dialogs.nextFiles = {video};
    logic->OnChooseReaderVideo();
    // Since the load another program gave the file another attachment, without "a.srt".
    Muxed(dir / "clip.rm", video, {dir / "b.ssa"}, places);
    const std::string changed = ReadFile(video);
    Select(List::Entries, 0);
    dialogs.nextAnswers = {true};
    logic->OnRemove();
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_NE(dialogs.errors[0].find("\"" + video + "\""), std::string::npos) << dialogs.errors[0];
    EXPECT_EQ(ReadFile(video), changed);
    // Read again: the list shows what the file holds now.
    EXPECT_EQ(view.items[List::Entries], Items{"b.ssa"});
}

// "delete" says that the video can't be changed before it asks, not after the user agreed.
TEST_F(WindowLogicTest, DeleteSaysAVideoThatCantBeChangedBeforeItAsks)
{
    WriteFile(dir / "clip.rm", VideoBytes(100));
    WriteFile(dir / "a.srt", "aaa");
    const std::string video = dir / "clip.rmvb";
    Muxed(dir / "clip.rm", video, {dir / "a.srt"}, places);
    dialogs.nextFiles = {video};
    logic->OnChooseReaderVideo();
    Select(List::Entries, 0);
    const std::string before = ReadFile(video);

    platform::File editing; // another run editing the video
    ASSERT_TRUE(editing.OpenForEdit(video, 0).IsOk());
    logic->OnRemove();
    EXPECT_TRUE(dialogs.questions.empty());
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0], "Can't edit \"" + video + "\": another run is editing it");
    EXPECT_EQ(ReadFile(video), before);
}

TEST_F(WindowLogicTest, ExtractWritesTheEntryBesideTheVideoAndAsksBeforeReplacing)
{
    std::filesystem::create_directories(dir / "out");
    WriteFile(dir / "clip.rm", VideoBytes(100));
    WriteFile(dir / "a.srt", "aaa");
    WriteFile(dir / "b.ssa", "bb");
    Muxed(dir / "clip.rm", dir / "out/clip.rmvb", {dir / "a.srt", dir / "b.ssa"}, places);
    dialogs.nextFiles = {dir / "out/clip.rmvb"};
    logic->OnChooseReaderVideo();

    logic->OnExtract(); // nothing selected
    EXPECT_FALSE(Exists(dir / "out/a.srt"));
    EXPECT_EQ(view.Text(Field::ReaderStatus), "");

    Select(List::Entries, 1);
    logic->OnExtract();
    EXPECT_EQ(ReadFile(dir / "out/b.ssa"), "bb");
    EXPECT_TRUE(dialogs.questions.empty());
    EXPECT_EQ(view.Text(Field::ReaderStatus), "Extracted to \"" + dir / "out/b.ssa" + "\"");

    WriteFile(dir / "out/b.ssa", "mine");
    dialogs.nextAnswers = {false, true};
    logic->OnExtract(); // keep it
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].text, "\"" + dir / "out/b.ssa" + "\" already exists. Replace it?");
    EXPECT_EQ(dialogs.questions[0].action, "Replace");
    EXPECT_EQ(ReadFile(dir / "out/b.ssa"), "mine");
    EXPECT_EQ(view.Text(Field::ReaderStatus), "") << "a new action clears the old text";
    logic->OnExtract(); // replace it
    EXPECT_EQ(dialogs.questions.size(), 2u);
    EXPECT_EQ(ReadFile(dir / "out/b.ssa"), "bb");
    EXPECT_TRUE(dialogs.errors.empty());
    EXPECT_FALSE(Exists(dir / "out/a.srt"));
}

TEST_F(WindowLogicTest, ExtractOffersAnotherPlaceWhenTheFolderIsGone)
{
    const std::string folder = dir / "gone";
    ExtractElsewhere(folder, [&] { std::filesystem::remove_all(folder); });
}

#ifndef _WIN32
// Windows keeps no write permission on folders: its read-only attribute does not stop new files.
TEST_F(WindowLogicTest, ExtractOffersAnotherPlaceWhenTheFolderIsReadOnly)
{
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
    const std::string folder = dir / "locked";
    ExtractElsewhere(folder, [&] {
        std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    });
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
}
#endif

#ifndef _WIN32
// A file name that is not UTF-8 exists only where names are bytes; the stand-in player is a shell script.
TEST_F(WindowLogicTest, NamesStayBytesThroughListExtractAndPlay)
{
    // A name written in Latin-1, which is not UTF-8.
    const std::string latin = "caf\xE9.srt";
    std::filesystem::create_directories(dir / "out");
    WriteFile(dir / "clip.rm", VideoBytes(100));
    WriteFile(dir / latin, "latin");
    Muxed(dir / "clip.rm", dir / "out/clip.rmvb", {dir / latin}, places);
    dialogs.nextFiles = {dir / "out/clip.rmvb"};
    logic->OnChooseReaderVideo();
    EXPECT_EQ(view.items[List::Entries], Items{latin});

    Select(List::Entries, 0);
    logic->OnExtract();
    EXPECT_EQ(ReadFile(dir / ("out/" + latin)), "latin");

    // Questions show the name with its odd byte made visible.
    dialogs.nextAnswers = {false};
    logic->OnRemove();
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].text, "Remove \"caf\\xE9.srt\" from \"" + dir / "out/clip.rmvb" + "\"?");

    const std::string record = dir / "argv.txt";
    StandInPlayer(program, record);
    logic->OnPlay();
    ExpectPlayed(record, temp, dir / "out/clip.rmvb", {{latin, "latin"}});
    EXPECT_TRUE(dialogs.errors.empty());
}
#endif

// The list shows a name as text with its controls and stray bytes escaped
// (bundle::EscapedText has the cases); it acts on no C1 control, which stays.
TEST(ShowName, MakesControlsAndInvalidBytesVisible)
{
    std::vector<std::pair<std::string, std::string>> cases = {
        {"a.srt", "a.srt"},
        {"caf\xC3\xA9.srt", "caf\xC3\xA9.srt"},
        {"a\nb\x7F", "a\\x0Ab\\x7F"},
        {"a\xC2\x9B.srt", "a\xC2\x9B.srt"},
    };
#ifdef _WIN32
    // A name that is not UTF-8 came from a writer in the system's code page.
    if (::GetACP() == 1252) cases.push_back({"caf\xE9.srt", "caf\xC3\xA9.srt"});
#else
    cases.push_back({"caf\xE9.srt", "caf\\xE9.srt"});
#endif
    for (const auto& [name, shown] : cases) EXPECT_EQ(nametext::ShowName(name), shown) << name;
}

TEST(Takes, VideosOnBothPanelsSubtitlesOnTheWriter)
{
    struct Case {
        const char* path;
        bool writer, reader;
    };
    const Case cases[] = {
        {"/v/clip.rm", true, true},     {"/v/clip.RMVB", true, true},   {"/v/a.srt", true, false},
        {"/v/a.SSA", true, false},      {"/v/a.sub", true, false},      {"/v/a.Ass", true, false},
        {"/v/a.idx", true, false},      {"/v/a.smi", true, false},      {"/v/a.SAMI", true, false},
        {"/v/a.vtt", true, false},      {"/v/notes.txt", true, false},  {"/v/clip.mp4", false, false},
        {"/v/notes.pdf", false, false}, {"/v/a.srt.bak", false, false}, {"/v/clip.rm.pdf", false, false},
        {"/v.rm/clip", false, false},   {"/v/rm", false, false},        {"/v/clip.", false, false},
        {"/v/.rm", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WindowLogic::Takes(Panel::Writer, c.path), c.writer) << c.path;
        EXPECT_EQ(WindowLogic::Takes(Panel::Reader, c.path), c.reader) << c.path;
    }
    // Every kind of the table, in capitals too.
    for (const subtitlekinds::Kind& kind : subtitlekinds::kKinds) {
        std::string capitals(kind.Extension);
        for (char& c : capitals) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (const std::string& name : {"/v/a." + std::string(kind.Extension), "/v/a." + capitals}) {
            EXPECT_TRUE(WindowLogic::Takes(Panel::Writer, name)) << name;
            EXPECT_FALSE(WindowLogic::Takes(Panel::Reader, name)) << name;
        }
    }
}

TEST_F(WindowLogicTest, DroppedFilesGoWhereTheButtonsWouldPutThem)
{
    logic->FilesDropped(Panel::Writer, {"/v/notes.pdf", "/v/clip.RMVB", "/v/other.rm"});
    EXPECT_EQ(view.Text(Field::Source), "/v/clip.RMVB") << "the first video";
    EXPECT_EQ(view.Text(Field::Output), "/v/clip_muxed.rmvb");
    // What the writer does not take is said, in one message.
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0], "Not taken: \"/v/notes.pdf\", \"/v/other.rm\" (the writer takes one video, .rm or "
                                 ".rmvb, and subtitle files: " +
                                     subtitlefiles::ExtensionList() + ")");
    dialogs.errors.clear();

    logic->FilesDropped(Panel::Writer, {"/v/a.srt", "/v/b.ssa", "/v/a.srt"});
    logic->FilesDropped(Panel::Writer, {"/v/b.ssa", "/v/c.sub"});
    EXPECT_EQ(view.items[List::Subtitles], (Items{"/v/a.srt", "/v/b.ssa", "/v/c.sub"}));
    // A file twice in one drop is taken once; one listed already is refused.
    EXPECT_EQ(dialogs.errors, std::vector<std::string>{kTwiceMessage});
    EXPECT_EQ(view.Text(Field::Source), "/v/clip.RMVB") << "no video in these drops";

    WriteFile(dir / "clip.rm", VideoBytes(100));
    WriteFile(dir / "a.srt", "aaa");
    Muxed(dir / "clip.rm", dir / "clip_muxed.rmvb", {dir / "a.srt"}, places);
    logic->FilesDropped(Panel::Reader, {dir / "a.srt", dir / "clip_muxed.rmvb", dir / "clip.rm"});
    EXPECT_EQ(view.Text(Field::ReaderVideo), dir / "clip_muxed.rmvb");
    EXPECT_EQ(view.items[List::Entries], Items{"a.srt"});
    EXPECT_EQ(view.Count(List::Subtitles), 3u) << "a subtitle dropped on the reader is not added";
    ASSERT_EQ(dialogs.errors.size(), 2u);
    EXPECT_EQ(dialogs.errors[1], "Not taken: \"" + dir / "a.srt" + "\", \"" + dir / "clip.rm" +
                                     "\" (the reader takes one video, .rm or .rmvb)");
    EXPECT_TRUE(dialogs.fileCalls.empty());
}

// Subtitle files as people have them.

// The writer's line for an entry the source carries already.
std::string Attached(const std::string& Name) { return Name + "  (attached)"; }

TEST_F(WindowLogicTest, AddSubtitleTakesSeveralFilesThroughFiltersOfEverySubtitleFile)
{
    dialogs.nextFiles = {Items{"/s/a.srt", "/s/b.ass", "/s/c.vtt"}, Items{"/s/d.smi", "/s/a.srt"}, ""};
    logic->OnAddSubtitle();
    logic->OnAddSubtitle(); // one of them listed already
    logic->OnAddSubtitle(); // cancelled
    ASSERT_EQ(dialogs.fileCalls.size(), 3u);
    const ScriptedDialogs::FileCall& call = dialogs.fileCalls[0];
    EXPECT_TRUE(call.several);
    EXPECT_FALSE(call.save);
    EXPECT_EQ(call.title, "Choose Subtitle Source File");
    // The files of every kind first, so that none beside the video is hidden; the
    // design's filter is still in the list.
    EXPECT_EQ(call.filter, "Common subtitle files (*.srt, *.ssa, *.ass, *.sub, *.idx, *.smi, *.sami, *.vtt, *.txt)|"
                           "*.srt;*.ssa;*.ass;*.sub;*.idx;*.smi;*.sami;*.vtt;*.txt|"
                           "Subtitle File (*.sub, *.ssa, *.srt)|*.sub;*.ssa;*.srt|"
                           "VobSub (*.idx, *.sub)|*.idx;*.sub|"
                           "All files|*");
    EXPECT_NE(call.filter.find(kDesignSubtitleFilter), std::string::npos);
    EXPECT_EQ(view.items[List::Subtitles], (Items{"/s/a.srt", "/s/b.ass", "/s/c.vtt", "/s/d.smi"}));
    EXPECT_EQ(dialogs.errors, std::vector<std::string>{kTwiceMessage});

    // Whatever a filter other than "All files" shows, a drop on the writer takes too.
    std::vector<std::string> parts;
    std::string part;
    for (const char c : std::string(kSubtitleFilter) + "|") {
        if (c != '|' && c != ';') {
            part += c;
            continue;
        }
        parts.push_back(part);
        part.clear();
    }
    std::size_t patterns = 0;
    for (const std::string& pattern : parts)
        if (pattern.rfind("*.", 0) == 0) {
            ++patterns;
            EXPECT_TRUE(WindowLogic::Takes(Panel::Writer, "/v/x" + pattern.substr(1))) << pattern;
        }
    EXPECT_EQ(patterns, 3u + 9u + 2u);
}

// Either half of a VobSub pair, chosen or dropped, brings the other; both chosen come once.
TEST_F(WindowLogicTest, AVobSubPairGoesInWholeWhicheverHalfComes)
{
    const std::string idx = dir / "movie.idx";
    const std::string sub = dir / "movie.sub";
    const std::string alone = dir / "text.sub"; // a text .sub without an .idx
    for (const std::string& f : {idx, sub, alone}) WriteFile(f, "data of " + f);
    struct Case {
        Items files;
        bool dropped;
        Items listed;
    };
    const Case cases[] = {
        {{idx}, false, {idx, sub}}, {{sub}, false, {idx, sub}}, {{sub, idx}, false, {idx, sub}},
        {{sub}, true, {idx, sub}},  {{idx}, true, {idx, sub}},  {{alone}, false, {alone}},
    };
    for (const Case& c : cases) {
        if (c.dropped) {
            logic->FilesDropped(Panel::Writer, c.files);
        } else {
            dialogs.nextFiles = {c.files};
            logic->OnAddSubtitle();
        }
        const std::string how = (c.dropped ? "dropped " : "chosen ") + testing::PrintToString(c.files);
        EXPECT_EQ(view.items[List::Subtitles], c.listed) << how;
        EXPECT_TRUE(dialogs.errors.empty()) << how;
        while (view.Count(List::Subtitles) > 0) {
            Select(List::Subtitles, 0);
            logic->OnDeleteSubtitle();
        }
    }

    // The output holds both halves.
    const std::string video = dir / "clip.rm";
    WriteFile(video, VideoBytes(100));
    dialogs.nextFiles = {video, sub};
    logic->OnChooseSource();
    logic->OnAddSubtitle();
    logic->OnMux();
    EXPECT_TRUE(dialogs.errors.empty());
    EXPECT_EQ(
        ReadFile(dir / "clip_muxed.rmvb"),
        testsupport::MuxedFile(VideoBytes(100), {{"movie.idx", "data of " + idx}, {"movie.sub", "data of " + sub}}));
}

// The subtitle files that players load with a video come into the list with it, however the
// video arrives; another source takes them away again, and the files the user added stay.
TEST_F(WindowLogicTest, SubtitlesBesideTheSourceAreListedWithIt)
{
    const std::string v = dir / "v";
    std::filesystem::create_directories(v);
    const std::string video = v + "/clip.rmvb";
    WriteFile(video, VideoBytes(100));
    struct Name {
        const char* name;
        bool listed;
    };
    const Name names[] = {
        {"clip.srt", true},    {"clip.en.srt", true},     {"clip.fr.ass", true}, {"clip.idx", true},
        {"clip.sub", true},    {"clipboard.srt", false},  {"clip.mp4", false},   {"other.srt", false},
        {"clip.txt", false},   {"clip_muxed.srt", false}, {"xclip.srt", false},
#ifdef _WIN32
        {"CLIP.de.vtt", true}, // names are letter-case blind there
#else
        {"CLIP.de.vtt", false},
#endif
    };
    Items expected;
    for (const Name& n : names) {
        WriteFile(v + "/" + n.name, n.name);
        if (n.listed) expected.push_back(v + "/" + n.name);
    }
    std::filesystem::create_directories(v + "/clip.folder.srt"); // not a file
    std::sort(expected.begin(), expected.end());

    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"chosen",
         [&] {
             dialogs.nextFiles = {video};
             logic->OnChooseSource();
         }},
        {"dropped", [&] { logic->FilesDropped(Panel::Writer, {video}); }},
        {"opened", [&] { logic->OpenFiles({video}); }},
    };
    WriteFile(dir / "mine.srt", "mine");
    WriteFile(dir / "other.rm", VideoBytes(50));
    WriteFile(dir / "other.srt", "other");
    for (const auto& [how, arrive] : ways) {
        arrive();
        EXPECT_EQ(view.items[List::Subtitles], expected) << how;
        dialogs.nextFiles = {dir / "mine.srt", dir / "other.rm"};
        logic->OnAddSubtitle();
        logic->OnChooseSource();
        EXPECT_EQ(view.items[List::Subtitles], (Items{dir / "mine.srt", dir / "other.srt"})) << how;
        Select(List::Subtitles, 0);
        logic->OnDeleteSubtitle();
    }
    EXPECT_TRUE(dialogs.errors.empty());

    // Dropped together with the video, a file beside it is listed once, and stays when the
    // source changes: the user asked for it.
    logic->FilesDropped(Panel::Writer, {video, v + "/clip.srt"});
    EXPECT_EQ(view.items[List::Subtitles], expected);
    EXPECT_TRUE(dialogs.errors.empty());
    dialogs.nextFiles = {dir / "other.rm"};
    logic->OnChooseSource();
    EXPECT_EQ(view.items[List::Subtitles], (Items{v + "/clip.srt", dir / "other.srt"}));
}

// A source that carries an attachment: the list shows its entries, marked, in output order;
// "Delete Subtitle" takes one out of the output; a file of an entry's name takes its place,
// and deleting that file brings the entry back.
TEST_F(WindowLogicTest, TheListShowsWhatTheOutputOfAReMuxHolds)
{
    const std::string plain = dir / "clip.rm";
    WriteFile(plain, VideoBytes(1000));
    for (const char* name : {"a.srt", "b.ssa", "c.srt"}) WriteFile(dir / name, std::string("old ") + name);
    const std::string source = dir / "clip.rmvb";
    Muxed(plain, source, {dir / "a.srt", dir / "b.ssa", dir / "c.srt"}, places);
    std::filesystem::create_directories(dir / "new");
    WriteFile(dir / "new/B.SSA", "new b");
    WriteFile(dir / "new/d.srt", "new d");

    dialogs.nextFiles = {source, dir / "new/d.srt", dir / "new/B.SSA"};
    logic->OnChooseSource();
    EXPECT_EQ(view.items[List::Subtitles], (Items{Attached("a.srt"), Attached("b.ssa"), Attached("c.srt")}));
    logic->OnAddSubtitle();
    logic->OnAddSubtitle();
    EXPECT_EQ(view.items[List::Subtitles],
              (Items{Attached("a.srt"), dir / "new/B.SSA", Attached("c.srt"), dir / "new/d.srt"}));

    Select(List::Subtitles, 1); // the file that stands in for b.ssa
    logic->OnDeleteSubtitle();
    EXPECT_EQ(view.items[List::Subtitles],
              (Items{Attached("a.srt"), Attached("b.ssa"), Attached("c.srt"), dir / "new/d.srt"}));
    dialogs.nextFiles = {dir / "new/B.SSA"};
    logic->OnAddSubtitle();
    Select(List::Subtitles, 0);
    logic->OnDeleteSubtitle();
    EXPECT_EQ(view.items[List::Subtitles], (Items{dir / "new/B.SSA", Attached("c.srt"), dir / "new/d.srt"}));

    logic->OnMux();
    EXPECT_TRUE(dialogs.errors.empty());
    EXPECT_EQ(
        ReadFile(dir / "clip_muxed.rmvb"),
        testsupport::MuxedFile(VideoBytes(1000), {{"B.SSA", "new b"}, {"c.srt", "old c.srt"}, {"d.srt", "new d"}}));

    // The source changed since it was listed: the entry to leave out is gone, nothing is written.
    Muxed(plain, source, {dir / "b.ssa", dir / "c.srt"}, places);
    dialogs.nextFiles = {dir / "out.rmvb"};
    logic->OnChooseOutput();
    logic->OnMux();
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_NE(dialogs.errors[0].find("\"a.srt\""), std::string::npos) << dialogs.errors[0];
    EXPECT_FALSE(Exists(dir / "out.rmvb"));

    // Every entry taken out and nothing added: nothing to mux.
    dialogs.nextFiles = {source};
    logic->OnChooseSource();
    while (view.Count(List::Subtitles) > 0) {
        Select(List::Subtitles, 0);
        logic->OnDeleteSubtitle();
    }
    logic->OnMux();
    EXPECT_EQ(dialogs.errors.back(), ops::kNoSubtitleMessage);
}

// "delete" in the reader changes the writer's source too: the writer's list follows.
TEST_F(WindowLogicTest, TheWritersListFollowsADeleteInItsSource)
{
    WriteFile(dir / "clip.rm", VideoBytes(100));
    WriteFile(dir / "a.srt", "aaa");
    WriteFile(dir / "b.srt", "bbb");
    const std::string source = dir / "clip.rmvb";
    Muxed(dir / "clip.rm", source, {dir / "a.srt", dir / "b.srt"}, places);
    dialogs.nextFiles = {source, source};
    logic->OnChooseSource();
    logic->OnChooseReaderVideo();
    Select(List::Entries, 0);
    dialogs.nextAnswers = {true};
    logic->OnRemove();
    EXPECT_EQ(view.items[List::Subtitles], Items{Attached("b.srt")});
    EXPECT_TRUE(dialogs.errors.empty());
}

} // namespace

// Each panel says what it did in a status line of its own; the panel's next action clears
// it, the other panel's leaves it.
TEST_F(WindowLogicTest, EachPanelSaysWhatItDidInAStatusLineOfItsOwn)
{
    std::filesystem::create_directories(dir / "out");
    const std::string video = dir / "clip.rm";
    const std::string output = dir / "out/clip.rmvb";
    WriteFile(video, VideoBytes(1000));
    for (const char* name : {"a.srt", "b.ssa", "c.ass"}) WriteFile(dir / name, name);
    dialogs.nextFiles = {video, Items{dir / "a.srt", dir / "b.ssa", dir / "c.ass"}, output};
    logic->OnChooseSource();
    logic->OnAddSubtitle();
    logic->OnChooseOutput();
    logic->OnMux();
    EXPECT_EQ(view.Text(Field::WriterStatus), "Muxed 3 subtitles into clip.rmvb");

    dialogs.nextFiles = {output};
    logic->OnChooseReaderVideo();
    Select(List::Entries, 0);
    logic->OnExtract();
    EXPECT_EQ(view.Text(Field::ReaderStatus), "Extracted to \"" + dir / "out/a.srt" + "\"");
    EXPECT_EQ(view.Text(Field::WriterStatus), "Muxed 3 subtitles into clip.rmvb");

    Select(List::Entries, 1);
    dialogs.nextAnswers = {true};
    logic->OnRemove();
    EXPECT_EQ(view.Text(Field::ReaderStatus), "Removed \"b.ssa\"");
    EXPECT_EQ(view.items[List::Entries], (Items{"a.srt", "c.ass"}));

    dialogs.nextFiles = {""};
    logic->OnChooseReaderVideo(); // cancelled, yet a new action
    EXPECT_EQ(view.Text(Field::ReaderStatus), "");
    Select(List::Subtitles, 0);
    logic->OnDeleteSubtitle();
    EXPECT_EQ(view.Text(Field::WriterStatus), "");
    EXPECT_TRUE(dialogs.errors.empty());
}

// The reader never lists what its video does not hold: it is read again after the window
// wrote that video (a mux onto it, a delete) and when the window comes back to the front
// after another program changed it.
TEST_F(WindowLogicTest, TheReaderIsReadAgainWhenItsVideoChanges)
{
    const std::string video = dir / "clip.rm";
    const std::string shown = dir / "clip_muxed.rmvb";
    WriteFile(video, VideoBytes(1000));
    for (const char* name : {"a.srt", "b.ssa", "c.ass"}) WriteFile(dir / name, name);
    Muxed(video, shown, {dir / "a.srt"}, places);
    dialogs.nextFiles = {shown, video, dir / "b.ssa"};
    logic->OnChooseReaderVideo();
    logic->OnChooseSource(); // proposes clip_muxed.rmvb, the video the reader shows
    logic->OnAddSubtitle();
    dialogs.nextAnswers = {true}; // replace it
    logic->OnMux();
    EXPECT_EQ(view.items[List::Entries], Items{"b.ssa"});

    // Back at the front with nothing changed: the list and its selection stay.
    Select(List::Entries, 0);
    logic->OnActivated();
    EXPECT_EQ(view.Selected(List::Entries), std::optional<std::size_t>(0));

    // Another program gave the video another attachment meanwhile.
    Muxed(video, shown, {dir / "a.srt", dir / "c.ass"}, places);
    logic->OnActivated();
    EXPECT_EQ(view.items[List::Entries], (Items{"a.srt", "c.ass"}));
    EXPECT_FALSE(view.Selected(List::Entries));

    // Another program took the attachment away: an empty list, no message.
    WriteFile(shown, VideoBytes(1000));
    logic->OnActivated();
    EXPECT_EQ(view.Count(List::Entries), 0u);
    EXPECT_TRUE(dialogs.errors.empty());
}

// A VobSub pair stays whole: the writer's list takes both halves out together, "extraire"
// of one half writes both, and the reader's "delete" names both and removes both.
TEST_F(WindowLogicTest, AVobSubPairStaysWholeInBothPanels)
{
    std::filesystem::create_directories(dir / "out");
    WriteFile(dir / "clip.rm", VideoBytes(100));
    for (const char* name : {"a.srt", "m.idx", "m.sub"}) WriteFile(dir / name, std::string("data ") + name);
    dialogs.nextFiles = {Items{dir / "m.sub", dir / "a.srt"}};
    logic->OnAddSubtitle();
    ASSERT_EQ(view.items[List::Subtitles], (Items{dir / "m.idx", dir / "m.sub", dir / "a.srt"}));
    Select(List::Subtitles, 1);
    logic->OnDeleteSubtitle();
    EXPECT_EQ(view.items[List::Subtitles], Items{dir / "a.srt"});
    Select(List::Subtitles, 0);
    logic->OnDeleteSubtitle();

    const std::string video = dir / "out/clip.rmvb";
    Muxed(dir / "clip.rm", video, {dir / "a.srt", dir / "m.idx", dir / "m.sub"}, places);
    // The source's own entries: a half left out takes its other half along.
    dialogs.nextFiles = {video};
    logic->OnChooseSource();
    Select(List::Subtitles, 1); // m.idx (attached)
    logic->OnDeleteSubtitle();
    EXPECT_EQ(view.items[List::Subtitles], Items{"a.srt  (attached)"});

    dialogs.nextFiles = {video};
    logic->OnChooseReaderVideo();
    Select(List::Entries, 2); // m.sub
    logic->OnExtract();
    EXPECT_EQ(ReadFile(dir / "out/m.sub"), "data m.sub");
    EXPECT_EQ(ReadFile(dir / "out/m.idx"), "data m.idx");
    EXPECT_FALSE(Exists(dir / "out/a.srt"));
    EXPECT_EQ(view.Text(Field::ReaderStatus), "Extracted 2 files to \"" + dir / "out" + "\"");

    Select(List::Entries, 2);
    dialogs.nextAnswers = {true};
    logic->OnRemove();
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].text, "Remove \"m.sub\" and \"m.idx\" from \"" + video + "\"?");
    EXPECT_EQ(view.items[List::Entries], Items{"a.srt"});
    EXPECT_EQ(view.Text(Field::ReaderStatus), "Removed \"m.sub\" and \"m.idx\"");
    EXPECT_TRUE(dialogs.errors.empty());
}

// Add Subtitle starts where the subtitles are: in the chosen video's folder, else where
// the last subtitle came from.
TEST_F(WindowLogicTest, AddSubtitleStartsInTheFolderOfTheChosenVideo)
{
    for (const char* folder : {"v", "s"}) std::filesystem::create_directories(dir / folder);
    dialogs.nextFiles = {dir / "s/a.srt", "", dir / "v/clip.rm", ""};
    logic->OnAddSubtitle();
    logic->OnAddSubtitle();
    logic->OnChooseSource();
    logic->OnAddSubtitle();
    std::vector<std::string> started;
    for (const ScriptedDialogs::FileCall& c : dialogs.fileCalls) started.push_back(c.initialDir);
    EXPECT_EQ(started, (std::vector<std::string>{videos, dir / "s", videos, dir / "v"}));
    EXPECT_EQ(dialogs.fileCalls.back().filter.rfind("Common subtitle files (", 0), 0u);
}

// The writer's list shows each file's name, its folder in the tooltip; an entry of the
// source shows as attached, without a tooltip.
TEST_F(WindowLogicTest, TheWritersListShowsNamesWithTheirFolderAsTooltip)
{
    const std::string deep = dir / "Films de vacances 2024 – été en Provence/sous-titres";
    std::filesystem::create_directories(deep);
    WriteFile(dir / "clip.rm", VideoBytes(100));
    WriteFile(dir / "a.srt", "aaa");
    Muxed(dir / "clip.rm", dir / "clip.rmvb", {dir / "a.srt"}, places);
    dialogs.nextFiles = {dir / "clip.rmvb", Items{deep + "/fr.srt", deep + "/en.srt"}};
    logic->OnChooseSource();
    logic->OnAddSubtitle();
    EXPECT_EQ(view.items[List::Subtitles], (Items{"a.srt  (attached)", deep + "/fr.srt", deep + "/en.srt"}));
    EXPECT_EQ(view.shown[List::Subtitles], (Items{"a.srt  (attached)", "fr.srt", "en.srt"}));
    EXPECT_EQ(view.tips[List::Subtitles], (Items{"", deep, deep}));
}

// A path typed or pasted into Input or Output is taken on Return or when the field is left,
// with the checks of the dialog it stands for; one that fails them is said and the field
// shows what it held.
TEST_F(WindowLogicTest, TypedPathsAreTakenWithTheDialogsChecks)
{
    const std::string video = dir / "clip.rm";
    WriteFile(video, VideoBytes(100));
    WriteFile(dir / "clip.srt", "beside");
    WriteFile(dir / "old.rmvb", "older");

    view.SetText(Field::Source, dir / "nothing.rm");
    logic->OnPathEntered(Field::Source);
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0], "Not found: \"" + dir / "nothing.rm" + "\"");
    EXPECT_EQ(view.Text(Field::Source), "");

    view.SetText(Field::Source, video);
    logic->OnPathEntered(Field::Source);
    EXPECT_EQ(view.Text(Field::Output), dir / "clip_muxed.rmvb");
    EXPECT_EQ(view.items[List::Subtitles], Items{dir / "clip.srt"}) << "as if chosen in the dialog";
    EXPECT_EQ(remembered.values["folders/videos"], dir.Path());
    logic->OnPathEntered(Field::Source); // left again unchanged: nothing happens
    EXPECT_EQ(dialogs.errors.size(), 1u);

    // The output: the source refused, an existing file replaced only when agreed, a name
    // without extension given ".rmvb".
    view.SetText(Field::Output, video);
    logic->OnPathEntered(Field::Output);
    EXPECT_EQ(dialogs.errors.back(), "error can't save on the old file");
    EXPECT_EQ(view.Text(Field::Output), "");
    EXPECT_FALSE(view.IsEnabled(Button::Mux));
    view.SetText(Field::Output, dir / "old.rmvb");
    dialogs.nextAnswers = {false};
    logic->OnPathEntered(Field::Output);
    EXPECT_EQ(view.Text(Field::Output), "");
    view.SetText(Field::Output, dir / "new");
    logic->OnPathEntered(Field::Output);
    EXPECT_EQ(view.Text(Field::Output), dir / "new.rmvb");
    EXPECT_TRUE(view.IsEnabled(Button::Mux));
    logic->OnMux();
    EXPECT_TRUE(Exists(dir / "new.rmvb"));
    // Typed and not taken yet when "Mux" is pressed from the keyboard: taken first.
    view.SetText(Field::Output, dir / "typed");
    logic->OnMux();
    EXPECT_TRUE(Exists(dir / "typed.rmvb"));
    view.SetText(Field::Output, video); // refused: nothing is written
    logic->OnMux();
    EXPECT_EQ(dialogs.errors.back(), "error can't save on the old file");
    EXPECT_EQ(view.Text(Field::WriterStatus), "");

    // The reader's input loads the video, as its dialog would.
    view.SetText(Field::ReaderVideo, dir / "new.rmvb");
    logic->OnPathEntered(Field::ReaderVideo);
    EXPECT_EQ(view.items[List::Entries], Items{"clip.srt"});
    EXPECT_EQ(dialogs.errors.size(), 3u);
}

// The size and the maximized state are kept with the position and given back at the next
// load, before the window is placed.
TEST_F(WindowLogicTest, TheWindowKeepsItsSizeAndMaximizedState)
{
    view.shape = WindowView::Shape{12000, 7000, true};
    EXPECT_TRUE(logic->OnCloseRequested());
    EXPECT_EQ(remembered.values["window/size"], "12000,7000");
    EXPECT_EQ(remembered.values["window/maximized"], "1");

    RecordingView nextView;
    WindowLogic nextRun(nextView, places, dialogs, remembered);
    nextRun.OnLoad();
    EXPECT_EQ(nextView.reshapes, (std::vector<WindowView::Shape>{{12000, 7000, true}}));

    // Texts that no run wrote change nothing.
    for (const char* text : {"", "12000", "0,7000", "-5,7000", "a,b"}) {
        remembered.values["window/size"] = text;
        RecordingView other;
        WindowLogic otherRun(other, places, dialogs, remembered);
        otherRun.OnLoad();
        EXPECT_TRUE(other.reshapes.empty()) << text;
    }
}
