/*
 * Drives the window through simulated clicks, Tab keys and drags, then checks what it shows, what
 * it asked and which bytes it left on disk. In the fixture tests a ScriptedDialogs object takes
 * the place of real dialogs: a test queues file choices and answers in the order the window will
 * ask for them, clicks, and reads back the recorded calls, questions and errors. Files live in a
 * temporary folder and the player is a shell script that records its arguments. Clicks are
 * delivered synchronously, so a test can look at the results on the next line. The last test
 * instead starts the built program as a child process and watches its signal mask.
 */
#include "ScriptedDialogs.h"
#include "WindowSupport.h"

#include "container/mdlAttachment.h"
#include "container/mdlPlayer.h"
#include "support/TestSupport.h"
#include "window/Form1.h"
#include "window/NameText.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>

#include <sys/wait.h>
#include <unistd.h>

using testsupport::Exists;
using testsupport::PatternBytes;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// The filter texts are compared whole with what the window hands to its dialogs, so a changed
// space or pattern order fails the tests.
constexpr const char* kVideoFilter = "RMVB File (*.rmvb, *.rm)|*.rmvb;*.rm";
constexpr const char* kSubtitleFilter = "Subtitle File (*.sub, *.ssa, *.srt)|*.sub;*.ssa;*.srt";
// Expected word for word when the same path is added twice; a mere clash of names gives another
// message, which names the path.
constexpr const char* kTwiceMessage = "Error u can't add twice the same file !";

// The guard the writer puts between the video and the chunk: an empty index chunk.
const std::string kGuard = testsupport::Bytes({'I', 'N', 'D', 'X', 0, 0, 0, 20, 0, 0, 0, 0, 0, 0,
                                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0});

// Qt keeps the caption under a different getter in each of these classes. Line edits and lists
// have none and give an empty string, which is what the layout table expects for them.
QString Caption(QWidget* w)
{
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QPushButton*>(w)) return b->text();
    return QString();
}

// Reads the text as shown, in UTF-8. A name with invalid bytes appears here in its escaped form;
// the raw name is in the item's Qt::UserRole data.
std::vector<std::string> Items(const QListWidget* List)
{
    std::vector<std::string> items;
    for (int i = 0; i < List->count(); ++i) items.push_back(List->item(i)->text().toStdString());
    return items;
}

// The event goes straight to the button and the call returns after its handler has finished. For
// the "Mux" button that means the whole run is over by then, unless something scheduled beforehand
// steps in.
void Click(QPushButton* Button) { QTest::mouseClick(Button, Qt::LeftButton); }

std::string Text(const QLineEdit* Edit) { return Edit->text().toStdString(); }

// A drag of local files, as the desktop hands it over.
std::unique_ptr<QMimeData> Files(const std::vector<std::string>& Paths)
{
    // The drag and drop events below only point at this data, so the returned owner must outlive
    // the DragAndDrop call. A temporary within the same expression lives long enough. The paths
    // need not exist.
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const std::string& p : Paths) urls << QUrl::fromLocalFile(QString::fromStdString(p));
    data->setUrls(urls);
    return data;
}

// Drags Data onto Target and drops it there; false when Target refused the drag.
bool DragAndDrop(QWidget* Target, const QMimeData* Data)
{
    const QPoint at(5, 5);
    QDragEnterEvent enter(at, Qt::CopyAction, Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &enter);
    // A target that refuses the enter event gets no drop at all, as in a real drag, so a refusal
    // can't change the window.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &drop);
    // Lets anything the drop has queued run before the caller looks at the window.
    QApplication::processEvents();
    return drop.isAccepted();
}

// What a stand-in player (StandInPlayer) got: the video, then one "/sub" and a file in a
// folder under Temp named Name for each subtitle, with the contents given; then "/PLAY".
void ExpectPlayed(const std::string& Record, const std::string& Temp, const std::string& Video,
                  const std::vector<std::pair<std::string, std::string>>& Subtitles)
{
    // A player that never reports gives an empty list, which fails the size check below instead of
    // hanging the test.
    const std::vector<std::string> lines = WaitForLines(Record);
    // One line for the video, two for each subtitle and one for "/PLAY": two subtitles make 6
    // lines. The check must be fatal because the indexes below rely on that count, though it
    // leaves just this helper and not the calling test.
    ASSERT_EQ(lines.size(), 2 + 2 * Subtitles.size()) << "player not started or other arguments";
    EXPECT_EQ(lines.front(), Video);
    EXPECT_EQ(lines.back(), "/PLAY");
    for (std::size_t i = 0; i < Subtitles.size(); ++i) {
        const auto& [name, contents] = Subtitles[i];
        const std::string& path = lines[2 + 2 * i];
        EXPECT_EQ(lines[1 + 2 * i], "/sub");
        // Temp ends in a slash, so a sibling folder whose name merely starts the same way doesn't
        // pass.
        EXPECT_EQ(path.compare(0, Temp.size(), Temp), 0) << path;
        EXPECT_EQ(std::filesystem::path(path).filename().string(), name);
        // The script numbers its copies from 1, so subtitle 0 is in ".sub1". It renames the record
        // into place after the last copy, so the copies are complete once the record has been
        // seen.
        EXPECT_EQ(ReadFile(Record + ".sub" + std::to_string(i + 1)), contents) << name;
    }
}

// Gives each test a fresh temporary folder, its own dialog script and a window that is already on
// screen. A test queues all the files and answers its clicks will use up; TearDown reports what is
// left over.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(program);
        std::filesystem::create_directories(temp);
        // The first two places are the same folder, so these tests can't tell which of the two the
        // window uses for a given purpose. The temporary folder is where subtitles are put for the
        // player.
        places = {program, program, temp};
        form = std::make_unique<Form1>(places, dialogs);
        form->show();
        // Waits until the window system has really shown the window. A failure here is fatal, and
        // the test framework then skips the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    void TearDown() override
    {
        // A leftover entry means that a dialog the test counted on never opened. Without this
        // check such a test could pass for the wrong reason.
        EXPECT_TRUE(dialogs.nextFiles.empty()) << "a scripted file was not asked for";
        EXPECT_TRUE(dialogs.nextAnswers.empty()) << "a scripted answer was not asked for";
    }

    // The video at Video with the given subtitles attached, written by the core.
    void Muxed(const std::string& Video, const std::string& Output,
               const std::vector<std::string>& Subtitles)
    {
        // Calls the core directly and not through the window, so the dialog records hold nothing
        // but what the test's own clicks caused.
        testsupport::RecordingReporter report;
        const host::Status made = mdlAttachment::MuxVideo(Subtitles, Video, Output, places, report);
        // Fatal for this helper alone: the calling test goes on and fails later on the video that
        // is not there.
        ASSERT_TRUE(made.IsOk()) << made.Message();
    }

    // Loads a video with "a.srt" from Folder, makes Folder unwritable with Block, then
    // extracts "a.srt" where the save dialog that the window offers instead says.
    void ExtractElsewhere(const std::string& Folder, const std::function<void()>& Block)
    {
        // Both callers differ just in how Block spoils the folder. Everything that needs the
        // folder, the muxed video and its load, has to come before Block runs.
        std::filesystem::create_directories(Folder);
        WriteFile(dir / "clip.rm", PatternBytes(100));
        WriteFile(dir / "a.srt", "aaa");
        Muxed(dir / "clip.rm", Folder + "/clip.rmvb", {dir / "a.srt"});
        dialogs.nextFiles = {Folder + "/clip.rmvb"};
        Click(form->Command9);
        Block();

        const std::string elsewhere = dir / "elsewhere.srt";
        dialogs.nextFiles = {elsewhere};
        // The extract button is disabled until a row is selected, so a click without this line
        // would do nothing.
        form->List1->setCurrentRow(0);
        Click(form->Command4);
        // Call 0 was the dialog that loaded the video; call 1 is the save dialog offered because
        // the entry could not be written beside it.
        ASSERT_EQ(dialogs.fileCalls.size(), 2u);
        const ScriptedDialogs::FileCall& call = dialogs.fileCalls[1];
        EXPECT_TRUE(call.save);
        EXPECT_EQ(call.filter, kSubtitleFilter);
        // Checks the start of the title up to the opening bracket. The text after it is left open,
        // since the two callers make the write fail in different ways.
        EXPECT_EQ(call.title.rfind("Can't write to \"" + Folder + "\" (", 0), 0u) << call.title;
        EXPECT_EQ(call.initialDir, Folder) << "the folder of the file chosen last";
        EXPECT_EQ(ReadFile(elsewhere), "aaa");
        EXPECT_EQ(form->Label1->text().toStdString(), "Extracted to \"" + elsewhere + "\"");
        EXPECT_FALSE(Exists(Folder + "/a.srt"));

        // Chosen again: replacing is asked, here declined.
        WriteFile(elsewhere, "mine");
        dialogs.nextFiles = {elsewhere};
        dialogs.nextAnswers = {false};
        // The extraction falls back to the save dialog again, but this time the chosen file
        // exists. Declining must leave it as it is and must not count as an error.
        Click(form->Command4);
        ASSERT_EQ(dialogs.questions.size(), 1u);
        EXPECT_EQ(dialogs.questions[0].action, "Replace");
        EXPECT_EQ(ReadFile(elsewhere), "mine");
        EXPECT_TRUE(dialogs.errors.empty());
    }

    // The order of these members matters. The two paths are built from dir, which must exist
    // first, and form comes last so that it is destroyed first, while its dialogs and the folder
    // are still there.
    testsupport::TempDir dir;
    std::string program = dir / "program";
    // The trailing slash is part of the value and lets ExpectPlayed compare it as a path prefix.
    std::string temp = dir / "temp/";
    host::Folders places;
    ScriptedDialogs dialogs;
    std::unique_ptr<Form1> form;
};

// A twip is 1/1440 inch, so 375 twips at 96 dpi are 375 * 96 / 1440 = 25 pixels. Worked out here
// without Form1::TwipsToPixels, so that a mistake there can't hide itself in the layout test.
// Halves round away from zero: 469.5 gives 470.
int Px(int Twips, int Dpi) { return static_cast<int>(std::lround(Twips * Dpi / 1440.0)); }

TEST_F(WindowTest, LayoutHasEveryControlWhereTheTwipsSay)
{
    // One expected control: the form's member, its object name, exact class, caption and the
    // object name of its parent. The four numbers are twips relative to that parent, not to the
    // window.
    struct Control {
        QWidget* member;
        const char* name;
        const char* kind;
        const char* caption;
        const char* in;
        int left, top, width, height;
    };
    Form1& f = *form;
    const Control controls[] = {
        {f.Frame1, "Frame1", "QGroupBox", "Writer", "Form1", 120, 120, 5175, 4695},
        {f.Label2, "Label2", "QLabel", "Input :", "Frame1", 240, 360, 495, 255},
        {f.Text4, "Text4", "QLineEdit", "", "Frame1", 840, 360, 3375, 285},
        {f.Command8, "Command8", "QPushButton", "\\...", "Frame1", 4320, 360, 375, 255},
        {f.ListSubtitle, "ListSubtitle", "QListWidget", "", "Frame1", 240, 960, 4575, 1620},
        {f.Command6, "Command6", "QPushButton", "Add Subtitle", "Frame1", 360, 2640, 1335, 375},
        {f.Command7, "Command7", "QPushButton", "Delete Subtitle", "Frame1", 3120, 2640, 1575, 375},
        {f.Label4, "Label4", "QLabel", "Output :", "Frame1", 240, 3720, 615, 255},
        {f.Text6, "Text6", "QLineEdit", "", "Frame1", 960, 3720, 3255, 285},
        {f.Command10, "Command10", "QPushButton", "\\...", "Frame1", 4320, 3720, 375, 255},
        {f.Command1, "Command1", "QPushButton", "Mux", "Frame1", 240, 4200, 1575, 375},
        {f.Label1, "Label1", "QLabel", "", "Frame1", 2640, 4320, 1935, 255},
        {f.Frame2, "Frame2", "QGroupBox", "Reader", "Form1", 5520, 120, 4935, 4695},
        {f.Label3, "Label3", "QLabel", "Input :", "Frame2", 120, 480, 495, 255},
        {f.Text5, "Text5", "QLineEdit", "", "Frame2", 720, 480, 3375, 285},
        {f.Command9, "Command9", "QPushButton", "\\...", "Frame2", 4200, 480, 375, 255},
        {f.List1, "List1", "QListWidget", "", "Frame2", 240, 960, 4455, 1620},
        {f.Command4, "Command4", "QPushButton", "extraire", "Frame2", 360, 2760, 1215, 375},
        {f.Command5, "Command5", "QPushButton", "delete", "Frame2", 3360, 2760, 1215, 375},
        {f.Command2, "Command2", "QPushButton", "PLAY", "Frame2", 1320, 3720, 2175, 615},
    };
    // Horizontal and vertical resolution may differ, so lefts and widths use one and tops and
    // heights the other. At 96 dpi in both, Frame1 is at 8, 8 and measures 345 by 313 pixels.
    const int dx = f.logicalDpiX();
    const int dy = f.logicalDpiY();
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        // Fatal, because the checks below dereference the pointer.
        ASSERT_NE(c.member, nullptr);
        // The lookup by name searches the whole tree, so it proves both that the control carries
        // this name and that it belongs to this window.
        EXPECT_EQ(f.findChild<QWidget*>(QLatin1String(c.name)), c.member);
        // The class name must match exactly. A subclass with its own meta-object would report its
        // own name and fail here.
        EXPECT_STREQ(c.member->metaObject()->className(), c.kind);
        EXPECT_EQ(Caption(c.member).toStdString(), c.caption);
        EXPECT_EQ(c.member->parentWidget()->objectName().toStdString(), c.in);
        EXPECT_EQ(c.member->geometry(),
                  QRect(Px(c.left, dx), Px(c.top, dy), Px(c.width, dx), Px(c.height, dy)));
    }
    EXPECT_EQ(Caption(f.Command8).size(), 4); // a backslash and three dots

    EXPECT_EQ(f.windowTitle().toStdString(), "Tarnwick v1.0");
    EXPECT_EQ(f.size(), QSize(Px(10575, dx), Px(5040, dy)));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(f.minimumSize(), f.maximumSize());
    EXPECT_FALSE(f.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
    // In twips the panel ends at 5520 + 4935 = 10455 across and 120 + 4695 = 4815 down, inside the
    // 10575 by 5040 of the window.
    EXPECT_TRUE(f.rect().contains(f.Frame2->geometry())) << "the reader panel shows";
    // Centred: the margins on either side differ by at most the odd pixel.
    const QRect screen = f.screen()->availableGeometry();
    // QRect counts its right edge as the last pixel inside, and since both rectangles do so the
    // difference still gives the true margin. With 95 spare pixels the margins are 47 and 48.
    EXPECT_LE(std::abs((f.geometry().left() - screen.left()) - (screen.right() - f.geometry().right())), 1);
    EXPECT_LE(std::abs((f.geometry().top() - screen.top()) - (screen.bottom() - f.geometry().bottom())), 1);
}

TEST_F(WindowTest, StartsCleared)
{
    EXPECT_EQ(form->Label1->text().toStdString(), "");
    for (QLineEdit* box : {form->Text4, form->Text5, form->Text6}) {
        // The boxes can't be typed into: their paths come from a dialog, a drop or a proposed
        // name.
        EXPECT_TRUE(box->isReadOnly());
        EXPECT_TRUE(box->text().isEmpty());
    }
    for (QListWidget* list : {form->ListSubtitle, form->List1}) {
        EXPECT_EQ(list->count(), 0);
        EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    }
    // "Mux" is enabled even with nothing to do, as a click then explains what is missing. The
    // extract and delete buttons wait for a selected row.
    EXPECT_TRUE(form->Command1->isEnabled());
    EXPECT_FALSE(form->Command4->isEnabled());
    EXPECT_FALSE(form->Command5->isEnabled());
    // Asks the window which child holds its focus, which has an answer even when the window is not
    // the active one.
    EXPECT_EQ(form->focusWidget(), form->Command1);
}

TEST_F(WindowTest, TabWalksTheFocusOrder)
{
    // The whole chain, disabled buttons included, as the window sets it up.
    std::vector<std::string> chain;
    // Qt's focus chain is a ring, so the walk stops when it is back at its start. The test comes
    // at the end of the loop because the start is also the first entry.
    QWidget* w = form->Command1;
    do {
        // Labels, panels and other widgets that Tab doesn't stop at are in the ring too and are
        // left out here.
        if (w->focusPolicy() & Qt::TabFocus) chain.push_back(w->objectName().toStdString());
        w = w->nextInFocusChain();
    } while (w != form->Command1);
    EXPECT_EQ(chain, (std::vector<std::string>{"Command1", "ListSubtitle", "Command6", "Text4",
                                               "Command7", "Command8", "Text5", "Command9",
                                               "List1", "Text6", "Command10", "Command5",
                                               "Command4", "Command2"}));

    // What the Tab key does: disabled buttons are skipped.
    form->activateWindow();
    // The application-wide focus widget used below exists just while one of its windows is active,
    // so the test has to wait for that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    ASSERT_EQ(QApplication::focusWidget(), form->Command1);
    std::vector<std::string> visited;
    // The chain has 14 stops, of which the disabled Command4 and Command5 are skipped. Twelve
    // presses therefore go round once and end on Command1.
    for (int i = 0; i < 12; ++i) {
        // Each key goes to the widget that has the focus at that moment, since the press before
        // has moved it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget()->objectName().toStdString());
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"ListSubtitle", "Command6", "Text4", "Command7",
                                                 "Command8", "Text5", "Command9", "List1",
                                                 "Text6", "Command10", "Command2", "Command1"}));
}

TEST(TwipsToPixels, RoundsToTheNearestPixel)
{
    // One inch is 1440 twips, so the result equals the resolution. The other cases cover a whole
    // result, a fraction rounded down and an exact half, where cutting off would give 469 instead
    // of 470.
    EXPECT_EQ(Form1::TwipsToPixels(1440, 96), 96);
    EXPECT_EQ(Form1::TwipsToPixels(375, 96), 25);
    EXPECT_EQ(Form1::TwipsToPixels(375, 120), 31);   // 31.25
    EXPECT_EQ(Form1::TwipsToPixels(4695, 144), 470); // 469.5
    EXPECT_EQ(Form1::TwipsToPixels(10575, 192), 1410);
}

TEST_F(WindowTest, SourceProposesTheOutputNameAndCancelKeepsIt)
{
    // Used up in order by Command8, Command10, Command8 twice and Command9. None of these paths
    // exists, so choosing one must not depend on reading it, and no question about replacing comes
    // up.
    dialogs.nextFiles = {"/x/v.1/clip.rmvb", "/x/other.rmvb", "/x/new.rm", "", ""};
    Click(form->Command8);
    ASSERT_EQ(dialogs.fileCalls.size(), 1u);
    const ScriptedDialogs::FileCall& call = dialogs.fileCalls[0];
    EXPECT_FALSE(call.save);
    EXPECT_EQ(call.owner, form.get());
    EXPECT_EQ(call.filter, kVideoFilter);
    EXPECT_EQ(call.title, "Choose Real Video Source File");
    EXPECT_EQ(call.initialDir, program);
    EXPECT_EQ(Text(form->Text4), "/x/v.1/clip.rmvb");
    // The folder "v.1" has a dot as well, so the extension must be cut from the file name and not
    // at the first dot of the path.
    EXPECT_EQ(Text(form->Text6), "/x/v.1/clip_muxed.rmvb");

    Click(form->Command10);
    EXPECT_TRUE(dialogs.fileCalls[1].save);
    EXPECT_EQ(dialogs.fileCalls[1].title, "Choose Real Video Output File");
    EXPECT_EQ(dialogs.fileCalls[1].filter, kVideoFilter);
    EXPECT_EQ(dialogs.fileCalls[1].initialDir, "/x/v.1") << "the folder of the file chosen last";
    EXPECT_EQ(Text(form->Text6), "/x/other.rmvb");

    Click(form->Command8); // a new source replaces the chosen output
    EXPECT_EQ(Text(form->Text4), "/x/new.rm");
    // The proposal ends in ".rmvb" even for a source ending in ".rm".
    EXPECT_EQ(Text(form->Text6), "/x/new_muxed.rmvb");

    Click(form->Command8); // cancelled
    EXPECT_EQ(Text(form->Text4), "/x/new.rm");
    EXPECT_EQ(Text(form->Text6), "/x/new_muxed.rmvb");
    EXPECT_TRUE(dialogs.errors.empty());

    Click(form->Command9); // the reader's dialog too starts where the writer's ended
    std::vector<std::string> folders;
    for (const ScriptedDialogs::FileCall& c : dialogs.fileCalls) folders.push_back(c.initialDir);
    // The program folder serves until a file is chosen, then each dialog starts where the last
    // chosen file was. The cancelled fourth dialog leaves "/x" in place for the fifth.
    EXPECT_EQ(folders, (std::vector<std::string>{program, "/x/v.1", "/x", "/x", "/x"}));
}

TEST(FolderOfFile, KeepsTheRootFolder)
{
    // Cutting the path at its last slash would leave nothing here, which would no longer mean the
    // root folder. A bare file name counts as lying in the current folder.
    EXPECT_EQ(Form1::FolderOfFile("/clip.rmvb"), "/");
    EXPECT_EQ(Form1::FolderOfFile("/v/x/clip.rm"), "/v/x");
    EXPECT_EQ(Form1::FolderOfFile("clip.rm"), std::filesystem::current_path().string());
    // So an entry of a video in the root folder is extracted into the root folder.
    EXPECT_EQ(mdlPlayer::EntryTarget(Form1::FolderOfFile("/clip.rmvb"), "a.srt"), "/a.srt");
}

TEST_F(WindowTest, OutputOnTheSourceIsRefusedUntilAnotherIsChosen)
{
    const std::string source = dir / "clip.rm";
    WriteFile(source, "video");
    // A hard link is the same file under another name. Writing to it would destroy the source, and
    // comparing paths alone can't detect that.
    std::filesystem::create_hard_link(source, dir / "link.rm");
    // The first choice and the last are sources; the five between go to the output dialog.
    dialogs.nextFiles = {source, dir.Path() + "/./clip.rm", "", dir / "link.rm", dir / "out.rmvb",
                         source, dir / "new.rm"};
    Click(form->Command8);

    Click(form->Command10); // another spelling of the source
    EXPECT_EQ(dialogs.errors, std::vector<std::string>{"error can't save on the old file"});
    // The refusal clears the output that Command8 had proposed, "clip_muxed.rmvb", and disables
    // "Mux" until a usable output is set.
    EXPECT_EQ(Text(form->Text6), "");
    EXPECT_FALSE(form->Command1->isEnabled());

    Click(form->Command10); // cancelled: nothing changes
    EXPECT_EQ(dialogs.errors.size(), 1u);
    EXPECT_FALSE(form->Command1->isEnabled());

    Click(form->Command10); // a hard link to the source
    EXPECT_EQ(dialogs.errors.size(), 2u);
    EXPECT_EQ(Text(form->Text6), "");
    EXPECT_FALSE(form->Command1->isEnabled());

    Click(form->Command10);
    EXPECT_EQ(dialogs.errors.size(), 2u);
    EXPECT_EQ(Text(form->Text6), dir / "out.rmvb");
    EXPECT_TRUE(form->Command1->isEnabled());
    // The source exists, yet the refusal comes without a question about replacing it.
    EXPECT_TRUE(dialogs.questions.empty());

    Click(form->Command10); // the source again, then a new source proposes a new output
    EXPECT_FALSE(form->Command1->isEnabled());
    Click(form->Command8);
    // A new source replaces the refused output with a proposal of its own, which enables "Mux"
    // again without a visit to the output dialog.
    EXPECT_EQ(Text(form->Text6), dir / "new_muxed.rmvb");
    EXPECT_TRUE(form->Command1->isEnabled());
    EXPECT_EQ(dialogs.errors.size(), 3u);
}

TEST_F(WindowTest, MuxAsksBeforeReplacingAnOutputNobodyChose)
{
    const std::string video = dir / "clip.rm";
    const std::string output = dir / "clip_muxed.rmvb";
    WriteFile(video, PatternBytes(1000));
    WriteFile(dir / "a.srt", "hello");
    // The output must exist beforehand, under exactly the name the window will propose. That is
    // what makes "Mux" ask.
    WriteFile(output, "older output");
    dialogs.nextFiles = {video, dir / "a.srt"};
    Click(form->Command8);
    Click(form->Command6);
    form->Label1->setText("100 %"); // as an earlier run left it

    dialogs.nextAnswers = {false};
    Click(form->Command1);
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].text, "\"" + output + "\" already exists. Replace it?");
    EXPECT_EQ(dialogs.questions[0].action, "Replace");
    EXPECT_EQ(ReadFile(output), "older output");
    // The caption of the earlier run is gone even though this run was declined before it wrote
    // anything.
    EXPECT_EQ(form->Label1->text().toStdString(), "");

    dialogs.nextAnswers = {true};
    Click(form->Command1);
    EXPECT_EQ(dialogs.questions.size(), 2u);
    // The file now starts with the video instead of "older output", so the replacement really took
    // place.
    EXPECT_EQ(ReadFile(output).substr(0, 1000), PatternBytes(1000));
    EXPECT_EQ(form->Label1->text().toStdString(), "100 %");

    // Chosen in the save dialog: the window asks there, once, and Mux then goes ahead.
    dialogs.nextFiles = {output, output};
    dialogs.nextAnswers = {false, true};
    Click(form->Command10); // declined: the output stays as proposed
    EXPECT_EQ(dialogs.questions.size(), 3u);
    Click(form->Command10);
    EXPECT_EQ(dialogs.questions.size(), 4u);
    // Puts recognisable old contents back after the choice was confirmed. The next run must
    // overwrite them without a fifth question, because the answer given in the save dialog still
    // holds.
    WriteFile(output, "older output");
    Click(form->Command1);
    EXPECT_EQ(dialogs.questions.size(), 4u);
    EXPECT_EQ(ReadFile(output).substr(0, 1000), PatternBytes(1000));
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(WindowTest, SubtitleListRefusesDuplicatesAndRemovesTheSelection)
{
    // Seven clicks: two files are added, three are refused, "/s/c.sub" is added and the last
    // dialog is cancelled. The refusals in between must not keep later files out.
    dialogs.nextFiles = {"/s/a.srt", "/s/b.ssa", "/s/a.srt", "/S/A.SRT", "/t/b.ssa", "/s/c.sub", ""};
    for (int i = 0; i < 7; ++i) Click(form->Command6);
    ASSERT_EQ(dialogs.fileCalls.size(), 7u);
    EXPECT_EQ(dialogs.fileCalls[0].filter, kSubtitleFilter);
    EXPECT_EQ(dialogs.fileCalls[0].title, "Choose Subtitle Source File");
    EXPECT_EQ(dialogs.fileCalls[0].initialDir, program);
    // The exact path twice, then two files whose names differ at most in letter case from
    // one in the list: the second entry of that name could never be reached.
    ASSERT_EQ(dialogs.errors.size(), 3u);
    EXPECT_EQ(dialogs.errors[0], kTwiceMessage);
    EXPECT_NE(dialogs.errors[1].find("/S/A.SRT"), std::string::npos) << dialogs.errors[1];
    EXPECT_NE(dialogs.errors[2].find("/t/b.ssa"), std::string::npos) << dialogs.errors[2];
    EXPECT_EQ(Items(form->ListSubtitle),
              (std::vector<std::string>{"/s/a.srt", "/s/b.ssa", "/s/c.sub"}));

    // In Qt this removes the highlight but not the current item, so the delete button has to go by
    // the selection.
    form->ListSubtitle->clearSelection();
    Click(form->Command7); // nothing selected
    EXPECT_EQ(form->ListSubtitle->count(), 3);
    // In a list with single selection, making a row current also selects it.
    form->ListSubtitle->setCurrentRow(1);
    Click(form->Command7);
    EXPECT_EQ(Items(form->ListSubtitle), (std::vector<std::string>{"/s/a.srt", "/s/c.sub"}));
}

TEST_F(WindowTest, MuxWritesTheOutputAndShowsProgress)
{
    // Both the subtitles and the video are missing here; the message about subtitles comes first
    // and alone.
    Click(form->Command1); // nothing to attach yet
    EXPECT_EQ(dialogs.errors, std::vector<std::string>{"You need add at last 1 subtitle"});

    const std::string video = dir / "clip.rm";
    WriteFile(video, PatternBytes(1000));
    WriteFile(dir / "a.srt", "hello");
    dialogs.nextFiles = {dir / "a.srt", video};
    Click(form->Command6);
    Click(form->Command1); // subtitles, but no video
    EXPECT_EQ(dialogs.errors,
              (std::vector<std::string>{"You need add at last 1 subtitle", "No input video given"}));

    Click(form->Command8);
    Click(form->Command1);
    EXPECT_EQ(dialogs.errors.size(), 2u);
    EXPECT_EQ(form->Label1->text().toStdString(), "100 %");
    const std::string out = ReadFile(dir / "clip_muxed.rmvb");
    // The parts are 1000 bytes of video, 24 of guard, 10 of chunk header, 13 of entry and 36 of
    // trailer, 1083 in all. The check is fatal because the substr calls below need that length.
    ASSERT_EQ(out.size(), 1000u + 24 + 10 + 13 + 36);
    EXPECT_EQ(out.substr(0, 1000), PatternBytes(1000));
    EXPECT_EQ(out.substr(1000, 24), kGuard);
    // The chunk size is big-endian and counts its own header: 10 + 13 = 23.
    EXPECT_EQ(out.substr(1024, 10), testsupport::Bytes({'.', 'S', 'U', 'B', 0, 0, 0, 23, 0, 0}));
    // An entry is the name, a zero byte, the size in decimal digits, another zero byte and the
    // data: 6 + 2 + 5 = 13. The length is passed because the text holds zero bytes, and the
    // literal is split so that "\0" followed by "5" isn't read as one octal escape.
    EXPECT_EQ(out.substr(1034, 13), std::string("a.srt\0" "5\0" "hello", 13));
    // The trailer is 4 + 8 + 4 + 16 + 4 = 36 bytes. Its 16 hex digits give the offset of the chunk
    // in the file: 0x400 is 1024, the 1000 bytes of video plus the guard of 24.
    EXPECT_EQ(out.substr(out.size() - 36),
              testsupport::Bytes({0xFF, 0xFF, 0xFF, 0xFF}) + "SUBTITLE" +
                  testsupport::Bytes({0xFF, 0xFF, 0xFF, 0xFF}) + "0000000000000400" +
                  testsupport::Bytes({0xFF, 0xFF, 0xFF, 0xFF}));

    // A run that fails shows no caption of the one before.
    std::filesystem::remove(dir / "a.srt");
    // The output of the run before exists by now, so this run asks before it gets as far as the
    // missing subtitle.
    dialogs.nextAnswers = {true};
    Click(form->Command1);
    EXPECT_EQ(dialogs.errors.size(), 3u);
    EXPECT_NE(form->Label1->text().toStdString(), "100 %");
}

TEST_F(WindowTest, MuxIgnoresClicksWhileItRuns)
{
    const std::string video = dir / "clip.rm";
    WriteFile(video, PatternBytes(5 * 1024 * 1024));
    WriteFile(dir / "a.srt", "hello");
    dialogs.nextFiles = {video, dir / "a.srt"};
    Click(form->Command8);
    Click(form->Command6);

    // During the run: empty the list and click "Mux" again. A second run would complain
    // about the empty list; the first one goes on with the list it started with.
    std::string captionDuringRun;
    // A timer of zero fires when events are next processed, and here that is inside the run
    // started by the click below. The lambda may refer to locals because that click returns after
    // the run has ended.
    QTimer::singleShot(0, form.get(), [&] {
        captionDuringRun = form->Label1->text().toStdString();
        form->ListSubtitle->setCurrentRow(0);
        Click(form->Command7);
        // If this click started a second run, the list emptied just above would bring up the error
        // about missing subtitles, and the check for no errors would fail.
        Click(form->Command1);
    });
    Click(form->Command1);
    // Shows that the timer did fire during the run, while the progress still stood at its start.
    // Otherwise the checks below would prove nothing.
    EXPECT_EQ(captionDuringRun, "0 %");
    EXPECT_TRUE(dialogs.errors.empty());
    EXPECT_EQ(form->ListSubtitle->count(), 0);
    EXPECT_EQ(form->Label1->text().toStdString(), "100 %");
    const std::string out = ReadFile(dir / "clip_muxed.rmvb");
    ASSERT_EQ(out.size(), 5u * 1024 * 1024 + 24 + 10 + 13 + 36);
    // The entry follows the video, the guard of 24 and the header of 10, hence the 34. Its
    // presence shows that the run kept the subtitle removed from the list meanwhile.
    EXPECT_EQ(out.substr(5 * 1024 * 1024 + 34, 13), std::string("a.srt\0" "5\0" "hello", 13));
}

TEST_F(WindowTest, ClosingDuringMuxStopsItAndKeepsTheOldOutput)
{
    const std::string video = dir / "clip.rm";
    const std::string source = PatternBytes(3 * 1024 * 1024);
    WriteFile(video, source);
    WriteFile(dir / "a.srt", "hello");
    WriteFile(dir / "clip_muxed.rmvb", "older output");
    dialogs.nextFiles = {video, dir / "a.srt"};
    // The confirmed replacement must take effect at the end of a complete run and not at once, or
    // the stopped run would have lost the old file.
    dialogs.nextAnswers = {true}; // replace the older output
    Click(form->Command8);
    Click(form->Command6);

    // Closes the window from within the run, by the same means as a click during it: the timer
    // fires when the run processes events.
    QTimer::singleShot(0, form.get(), [&] { form->close(); });
    Click(form->Command1);
    EXPECT_FALSE(form->isVisible()) << "the window closes once the run has stopped";
    EXPECT_TRUE(dialogs.errors.empty()) << "a closing window shows no message";
    EXPECT_EQ(ReadFile(dir / "clip_muxed.rmvb"), "older output");
    EXPECT_EQ(ReadFile(video), source);
    // The files this test wrote and the two folders from SetUp. Anything else would be a partial
    // output the stopped run didn't remove. The loop looks for extra names, not for missing ones.
    const std::set<std::string> expected{"clip.rm", "a.srt", "clip_muxed.rmvb", "program", "temp"};
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_TRUE(expected.count(entry.path().filename().string())) << "left behind: " << entry.path();
}

TEST_F(WindowTest, ReaderListsTheAttachmentAndForgetsItWhenALoadFails)
{
    WriteFile(dir / "clip.rm", PatternBytes(100));
    WriteFile(dir / "a.srt", "aaa");
    WriteFile(dir / "b.ssa", "bb");
    Muxed(dir / "clip.rm", dir / "clip_muxed.rmvb", {dir / "a.srt", dir / "b.ssa"});

    dialogs.nextFiles = {dir / "clip_muxed.rmvb", "", dir / "clip.rm"};
    Click(form->Command9);
    EXPECT_FALSE(dialogs.fileCalls[0].save);
    EXPECT_EQ(dialogs.fileCalls[0].filter, kVideoFilter);
    EXPECT_EQ(dialogs.fileCalls[0].title, "Choose Real Video Source File");
    EXPECT_EQ(dialogs.fileCalls[0].initialDir, program);
    EXPECT_EQ(Text(form->Text5), dir / "clip_muxed.rmvb");
    EXPECT_EQ(Items(form->List1), (std::vector<std::string>{"a.srt", "b.ssa"}));
    // Loading selects no row, so neither button has an entry to work on yet.
    EXPECT_FALSE(form->Command4->isEnabled());
    EXPECT_FALSE(form->Command5->isEnabled());
    form->List1->setCurrentRow(1);
    EXPECT_TRUE(form->Command4->isEnabled());
    EXPECT_TRUE(form->Command5->isEnabled());

    Click(form->Command9); // cancelled: nothing changes
    EXPECT_EQ(Text(form->Text5), dir / "clip_muxed.rmvb");
    EXPECT_EQ(form->List1->count(), 2);
    EXPECT_TRUE(dialogs.errors.empty());

    Click(form->Command9); // a video without an attachment
    EXPECT_EQ(dialogs.errors,
              std::vector<std::string>{"Can't find attached subtitle in this file !"});
    // The box moves on to the new video even though it has no attachment, and the old list is
    // emptied with it. Otherwise the names shown would belong to another file.
    EXPECT_EQ(Text(form->Text5), dir / "clip.rm");
    EXPECT_EQ(form->List1->count(), 0);
    EXPECT_FALSE(form->Command4->isEnabled());
    EXPECT_FALSE(form->Command5->isEnabled());
}

TEST_F(WindowTest, PlayStartsThePlayerOrSaysWhereItLooked)
{
    WriteFile(dir / "clip.rm", PatternBytes(100));
    WriteFile(dir / "a.srt", "aaa");
    Muxed(dir / "clip.rm", dir / "clip_muxed.rmvb", {dir / "a.srt"});
    // Two loads for the two clicks on Command9: one with an attachment and, near the end, one
    // without.
    dialogs.nextFiles = {dir / "clip_muxed.rmvb", dir / "clip.rm"};
    Click(form->Command2); // no video chosen yet
    EXPECT_EQ(dialogs.errors, std::vector<std::string>{"No video chosen to play"});
    Click(form->Command9);

    Click(form->Command2); // no player in the program folder
    ASSERT_EQ(dialogs.errors.size(), 2u);
    EXPECT_NE(dialogs.errors[1].find(program + "/mplayerc.exe"), std::string::npos)
        << dialogs.errors[1];

    // The file exists but lacks execute permission, so this case differs from the missing player
    // before it: the start itself fails.
    WriteFile(program + "/mplayerc.exe", "not a program"); // there, but cannot start
    Click(form->Command2);
    ASSERT_EQ(dialogs.errors.size(), 3u);
    EXPECT_NE(dialogs.errors[2].find(program + "/mplayerc.exe"), std::string::npos)
        << dialogs.errors[2];

    // A player that starts and reports at once that it can't play (as the adapter does
    // without mpv), on the status pipe it inherits.
    WriteScript(program + "/mplayerc.exe", "echo 'mpv: not found' > /dev/fd/$TARNWICK_START_FD; exit 1\n");
    // Here the start succeeds and the failure arrives over the pipe. The message must hold both
    // the player's path and the text it reported.
    Click(form->Command2);
    ASSERT_EQ(dialogs.errors.size(), 4u);
    EXPECT_NE(dialogs.errors[3].find(program + "/mplayerc.exe"), std::string::npos)
        << dialogs.errors[3];
    EXPECT_NE(dialogs.errors[3].find("mpv: not found"), std::string::npos) << dialogs.errors[3];

    const std::string record = dir / "argv.txt";
    // Overwrites the failing script at the same path, so the next click finds a player that works.
    StandInPlayer(program, record);
    Click(form->Command2);
    EXPECT_EQ(dialogs.errors.size(), 4u);
    ExpectPlayed(record, temp, dir / "clip_muxed.rmvb", {{"a.srt", "aaa"}});

    // After a failed load the player gets the new video and no subtitles of the old one.
    std::filesystem::remove(record);
    Click(form->Command9);
    ASSERT_EQ(dialogs.errors.size(), 5u);
    Click(form->Command2);
    // Two lines and no "/sub": the video whose load failed is still played, without the subtitles
    // of the one before.
    EXPECT_EQ(WaitForLines(record), (std::vector<std::string>{dir / "clip.rm", "/PLAY"}));
}

TEST_F(WindowTest, TwoWindowsPlayTheirOwnSubtitles)
{
    // Both windows share the work folder, and both attachments hold an "a.srt".
    WriteFile(dir / "one.rm", PatternBytes(100, 1));
    WriteFile(dir / "two.rm", PatternBytes(100, 2));
    std::filesystem::create_directories(dir / "1");
    std::filesystem::create_directories(dir / "2");
    WriteFile(dir / "1/a.srt", "first");
    WriteFile(dir / "2/a.srt", "second");
    Muxed(dir / "one.rm", dir / "one.rmvb", {dir / "1/a.srt"});
    Muxed(dir / "two.rm", dir / "two.rmvb", {dir / "2/a.srt"});
    const std::string record = dir / "argv.txt";
    StandInPlayer(program, record);

    // The second window has a script and records of its own, so neither can use up the other's
    // files. It is declared before the window so that it outlives it.
    ScriptedDialogs otherDialogs;
    Form1 other(places, otherDialogs);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    dialogs.nextFiles = {dir / "one.rmvb"};
    otherDialogs.nextFiles = {dir / "two.rmvb"};
    Click(form->Command9);
    // The order is the point of the test. If both windows kept "a.srt" at one shared path, this
    // load would replace the first window's subtitle, and playing it below would deliver "second".
    Click(other.Command9); // loaded after the first window's load

    Click(form->Command2);
    ExpectPlayed(record, temp, dir / "one.rmvb", {{"a.srt", "first"}});
    std::filesystem::remove(record);
    Click(other.Command2);
    ExpectPlayed(record, temp, dir / "two.rmvb", {{"a.srt", "second"}});
    EXPECT_TRUE(dialogs.errors.empty());
    EXPECT_TRUE(otherDialogs.errors.empty());
}

TEST_F(WindowTest, DamagedAttachmentIsListedThenExplained)
{
    WriteFile(dir / "clip.rm", PatternBytes(100));
    WriteFile(dir / "a.srt", "aaa");
    WriteFile(dir / "b.ssa", "bb");
    const std::string video = dir / "clip.rmvb";
    Muxed(dir / "clip.rm", video, {dir / "a.srt", dir / "b.ssa"});
    // The second entry claims more data than the bundle holds.
    std::string bytes = ReadFile(video);
    // Searches for the name, its zero byte and the size "2" with its own zero byte, 8 bytes in
    // all. The length is given because of the zero bytes.
    const std::size_t at = bytes.find(std::string("b.ssa\0" "2\0", 8));
    ASSERT_NE(at, std::string::npos);
    // The name and its zero byte take 6 bytes, so index 6 is the size digit. The entry now claims
    // 9 bytes where 2 are left. Changing one digit for another keeps the file length and the
    // offsets as they were.
    bytes[at + 6] = '9';
    WriteFile(video, bytes);

    std::vector<std::string> listedAtMessage;
    // Takes a copy of the list at the moment the error is raised. Looking after the click could
    // not tell whether the names or the message came first.
    dialogs.onError = [&] { listedAtMessage = Items(form->List1); };
    dialogs.nextFiles = {video};
    Click(form->Command9);
    EXPECT_EQ(dialogs.errors,
              std::vector<std::string>{"The attachment of \"" + video + "\" is damaged after 1 entry"});
    ASSERT_FALSE(listedAtMessage.empty()) << "the names show before the message";
    EXPECT_EQ(listedAtMessage.front(), "a.srt");
    EXPECT_EQ(listedAtMessage, Items(form->List1));
}

TEST_F(WindowTest, DeleteRemovesTheEntryFromTheVideoWhenConfirmed)
{
    const std::string plain = PatternBytes(100);
    WriteFile(dir / "clip.rm", plain);
    WriteFile(dir / "a.srt", "aaa");
    WriteFile(dir / "b.ssa", "bb");
    const std::string video = dir / "clip.rmvb";
    Muxed(dir / "clip.rm", video, {dir / "a.srt", dir / "b.ssa"});
    const std::string before = ReadFile(video);
    dialogs.nextFiles = {video};
    Click(form->Command9);
    form->List1->setCurrentRow(1);
    ASSERT_TRUE(form->Command5->isEnabled());

    dialogs.nextAnswers = {false};
    // Declining must leave the file byte for byte as it was and the entry in the list.
    Click(form->Command5);
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].text, "Remove \"b.ssa\" from \"" + video + "\"?");
    EXPECT_EQ(dialogs.questions[0].action, "Remove");
    EXPECT_EQ(ReadFile(video), before);
    EXPECT_EQ(Items(form->List1), (std::vector<std::string>{"a.srt", "b.ssa"}));

    dialogs.nextAnswers = {true};
    Click(form->Command5);
    EXPECT_EQ(Items(form->List1), std::vector<std::string>{"a.srt"});
    // No neighbouring row is selected in place of the removed one, so a second click on the button
    // can't delete another entry by accident.
    EXPECT_TRUE(form->List1->selectedItems().isEmpty());
    EXPECT_FALSE(form->Command5->isEnabled());
    // The chunk shrinks from 10 + 11 + 10 = 31 bytes to 10 + 11 = 21. The trailer moves up behind
    // it but still gives the same offset, as the chunk has not moved: 0x7C is 124, the 100 bytes
    // of video plus the guard of 24.
    EXPECT_FALSE(form->Command4->isEnabled());
    // Edited in place: the video, the guard, the chunk where it was, the trailer.
    EXPECT_EQ(ReadFile(video),
              plain + kGuard + testsupport::Bytes({'.', 'S', 'U', 'B', 0, 0, 0, 21, 0, 0}) +
                  std::string("a.srt\0" "3\0" "aaa", 11) + testsupport::Bytes({0xFF, 0xFF, 0xFF, 0xFF}) +
                  "SUBTITLE" + testsupport::Bytes({0xFF, 0xFF, 0xFF, 0xFF}) + "000000000000007C" +
                  testsupport::Bytes({0xFF, 0xFF, 0xFF, 0xFF}));

    // The last entry: the plain video comes back, and an empty list is no surprise.
    form->List1->setCurrentRow(0);
    dialogs.nextAnswers = {true};
    Click(form->Command5);
    // With no entry left the guard, the chunk and the trailer all go, and the file equals the
    // video from before the subtitles were attached.
    EXPECT_EQ(ReadFile(video), plain);
    EXPECT_EQ(form->List1->count(), 0);
    EXPECT_FALSE(form->Command5->isEnabled());
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(WindowTest, DeleteFailureGoesToTheErrorBox)
{
    WriteFile(dir / "clip.rm", PatternBytes(100));
    WriteFile(dir / "a.srt", "aaa");
    WriteFile(dir / "b.ssa", "bb");
    const std::string video = dir / "clip.rmvb";
    Muxed(dir / "clip.rm", video, {dir / "a.srt"});
    dialogs.nextFiles = {video};
    Click(form->Command9);
    // Since the load another program gave the file another attachment, without "a.srt".
    Muxed(dir / "clip.rm", video, {dir / "b.ssa"});
    const std::string changed = ReadFile(video);
    form->List1->setCurrentRow(0);
    dialogs.nextAnswers = {true};
    Click(form->Command5);
    // The window's list is older than the file, so the entry must be looked up in the file again.
    // Since it is not there, nothing may be written and the row stays in the list.
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_NE(dialogs.errors[0].find("\"" + video + "\""), std::string::npos) << dialogs.errors[0];
    EXPECT_EQ(ReadFile(video), changed);
    EXPECT_EQ(Items(form->List1), std::vector<std::string>{"a.srt"});
}

TEST_F(WindowTest, ExtraireWritesTheEntryBesideTheVideoAndAsksBeforeReplacing)
{
    std::filesystem::create_directories(dir / "out");
    WriteFile(dir / "clip.rm", PatternBytes(100));
    WriteFile(dir / "a.srt", "aaa");
    WriteFile(dir / "b.ssa", "bb");
    // The video goes into a folder of its own, so the "b.ssa" made as a source is not in the way
    // of the extracted one.
    Muxed(dir / "clip.rm", dir / "out/clip.rmvb", {dir / "a.srt", dir / "b.ssa"});
    dialogs.nextFiles = {dir / "out/clip.rmvb"};
    Click(form->Command9);

    form->List1->setCurrentRow(1);
    Click(form->Command4);
    EXPECT_EQ(ReadFile(dir / "out/b.ssa"), "bb");
    EXPECT_TRUE(dialogs.questions.empty());
    // The slash joins before the plus signs do, so the full path stands between the quotes.
    EXPECT_EQ(form->Label1->text().toStdString(), "Extracted to \"" + dir / "out/b.ssa" + "\"");

    WriteFile(dir / "out/b.ssa", "mine");
    // Emptied so that the check after the declined extraction shows whether a caption was set by
    // it.
    form->Label1->clear();
    dialogs.nextAnswers = {false, true};
    Click(form->Command4); // keep it
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].text, "\"" + dir / "out/b.ssa" + "\" already exists. Replace it?");
    EXPECT_EQ(dialogs.questions[0].action, "Replace");
    EXPECT_EQ(ReadFile(dir / "out/b.ssa"), "mine");
    EXPECT_EQ(form->Label1->text().toStdString(), "");
    Click(form->Command4); // replace it
    EXPECT_EQ(dialogs.questions.size(), 2u);
    EXPECT_EQ(ReadFile(dir / "out/b.ssa"), "bb");
    EXPECT_TRUE(dialogs.errors.empty());
    EXPECT_FALSE(Exists(dir / "out/a.srt"));
}

TEST_F(WindowTest, ExtraireOffersAnotherPlaceWhenTheFolderIsGone)
{
    const std::string folder = dir / "gone";
    // The video goes together with its folder, so the entry must still be available from the
    // earlier load without reading the file again.
    ExtractElsewhere(folder, [&] { std::filesystem::remove_all(folder); });
}

TEST_F(WindowTest, ExtraireOffersAnotherPlaceWhenTheFolderIsReadOnly)
{
    // Permission bits don't stop root, so the write would succeed and the save dialog would never
    // come up.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
    const std::string folder = dir / "locked";
    ExtractElsewhere(folder, [&] {
        // Read and execute permission still let the folder be listed and its files be opened, but
        // no new file can be created in it.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_exec);
    });
    // Gives the permission back so that the contents of the folder can be deleted afterwards. A
    // fatal failure inside the helper returns to this test, so this line is still reached.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
}

TEST_F(WindowTest, NamesStayBytesThroughListExtractAndPlay)
{
    // A name written in Latin-1, which is not UTF-8.
    const std::string latin = "caf\xE9.srt";
    std::filesystem::create_directories(dir / "out");
    WriteFile(dir / "clip.rm", PatternBytes(100));
    WriteFile(dir / latin, "latin");
    Muxed(dir / "clip.rm", dir / "out/clip.rmvb", {dir / latin});
    dialogs.nextFiles = {dir / "out/clip.rmvb"};
    Click(form->Command9);

    ASSERT_EQ(form->List1->count(), 1);
    // What is shown is the readable form, with the byte written out as a backslash, an x and two
    // hex digits. The raw bytes travel beside it in the item's data, and extracting and playing
    // must use those, or the file would get a different name.
    EXPECT_EQ(form->List1->item(0)->text().toStdString(), "caf\\xE9.srt");
    EXPECT_EQ(form->List1->item(0)->data(Qt::UserRole).toByteArray().toStdString(), latin);

    form->List1->setCurrentRow(0);
    Click(form->Command4);
    EXPECT_EQ(ReadFile(dir / ("out/" + latin)), "latin");

    const std::string record = dir / "argv.txt";
    StandInPlayer(program, record);
    Click(form->Command2);
    ExpectPlayed(record, temp, dir / "out/clip.rmvb", {{latin, "latin"}});
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST(ShowName, MakesInvalidBytesVisible)
{
    // Each byte that is not part of valid UTF-8 becomes its own "\xHH" with capital hex digits. A
    // newline and 0x7F are escaped too, although they are valid, because they would not be visible
    // in a list.
    const std::pair<std::string, std::string> cases[] = {
        {"a.srt", "a.srt"},
        {"caf\xC3\xA9.srt", "caf\xC3\xA9.srt"},        // UTF-8 stays as it is
        {"\xF0\x9F\x98\x80.ssa", "\xF0\x9F\x98\x80.ssa"}, // four bytes
        {"caf\xE9.srt", "caf\\xE9.srt"},
        {"a\nb\x7F", "a\\x0Ab\\x7F"},
        {"\xC0\xAF", "\\xC0\\xAF"},             // overlong
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},    // surrogate
        {"x\xE2\x82", "x\\xE2\\x82"},           // cut short
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"}, // beyond U+10FFFF
    };
    for (const auto& [name, shown] : cases)
        EXPECT_EQ(nametext::ShowName(name).toStdString(), shown) << name;
}

TEST_F(WindowTest, DroppedFilesGoWhereTheButtonsWouldPutThem)
{
    // Drops reach the panels: nothing inside them takes a drop for itself.
    for (QWidget* inside : std::initializer_list<QWidget*>{
             form->Text4, form->Text5, form->Text6, form->ListSubtitle,
             form->ListSubtitle->viewport(), form->List1, form->List1->viewport()})
        EXPECT_FALSE(inside->acceptDrops()) << inside->objectName().toStdString();
    EXPECT_TRUE(form->Frame1->acceptDrops());
    EXPECT_TRUE(form->Frame2->acceptDrops());

    // The panels judge a dragged file by its extension: a text file is refused by the writer and a
    // subtitle by the reader, which takes videos.
    EXPECT_FALSE(DragAndDrop(form->Frame1, Files({"/v/notes.txt"}).get()));
    EXPECT_FALSE(DragAndDrop(form->Frame2, Files({"/v/a.srt"}).get()));

    // The extension counts in capitals as well, and the drop proposes an output name just as the
    // button does.
    EXPECT_TRUE(DragAndDrop(form->Frame1, Files({"/v/clip.RMVB"}).get()));
    EXPECT_EQ(Text(form->Text4), "/v/clip.RMVB");
    EXPECT_EQ(Text(form->Text6), "/v/clip_muxed.rmvb");

    // One drop may carry several files. The repeated "/v/a.srt" is reported without undoing the
    // two before it, and in the next drop the known "/v/b.ssa" doesn't keep "/v/c.sub" out.
    EXPECT_TRUE(DragAndDrop(form->Frame1, Files({"/v/a.srt", "/v/b.ssa", "/v/a.srt"}).get()));
    EXPECT_TRUE(DragAndDrop(form->Frame1, Files({"/v/b.ssa", "/v/c.sub"}).get()));
    EXPECT_EQ(Items(form->ListSubtitle),
              (std::vector<std::string>{"/v/a.srt", "/v/b.ssa", "/v/c.sub"}));
    EXPECT_EQ(dialogs.errors, (std::vector<std::string>{kTwiceMessage, kTwiceMessage}));

    WriteFile(dir / "clip.rm", PatternBytes(100));
    WriteFile(dir / "a.srt", "aaa");
    Muxed(dir / "clip.rm", dir / "clip_muxed.rmvb", {dir / "a.srt"});
    // The reader opens what it is given, so this drop needs a real file, unlike the invented paths
    // above.
    EXPECT_TRUE(DragAndDrop(form->Frame2, Files({dir / "clip_muxed.rmvb"}).get()));
    EXPECT_EQ(Text(form->Text5), dir / "clip_muxed.rmvb");
    EXPECT_EQ(Items(form->List1), std::vector<std::string>{"a.srt"});
    EXPECT_EQ(dialogs.errors.size(), 2u);
    // A drop names its files itself, so none of the drops may open a file dialog.
    EXPECT_TRUE(dialogs.fileCalls.empty());
}

TEST_F(WindowTest, WholeRoadFromRealVideoToPlayer)
{
    const std::string video = dir / "in.rm";
    const std::string make = "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=160x120:rate=10 "
                             "-t 1 -c:v rv20 -f rm '" + video + "'";
    // Needs ffmpeg on the PATH. Fatal, since the steps after it all build on this video.
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    const std::string source = ReadFile(video);
    ASSERT_FALSE(source.empty());
    WriteFile(dir / "a.srt", "1\n00:00:00,000 --> 00:00:01,000\nHello\n");
    WriteFile(dir / "b.ssa", "[Script Info]\nTitle: b\n");
    std::filesystem::create_directories(dir / "out");
    const std::string output = dir / "out/in_subbed.rmvb";
    const std::string record = dir / "argv.txt";
    StandInPlayer(program, record);

    // The output stands there twice: first it is chosen as the place to write, later it is loaded
    // by the reader. It does not exist at the first choice, so no question needs an answer.
    dialogs.nextFiles = {video, dir / "a.srt", dir / "b.ssa", output, output};
    Click(form->Command8);
    Click(form->Command6);
    Click(form->Command6);
    Click(form->Command10);
    Click(form->Command1);
    EXPECT_EQ(form->Label1->text().toStdString(), "100 %");
    EXPECT_EQ(ReadFile(output).substr(0, source.size()), source);

    Click(form->Command9);
    EXPECT_EQ(Items(form->List1), (std::vector<std::string>{"a.srt", "b.ssa"}));
    Click(form->Command2);
    ExpectPlayed(record, temp, output,
                 {{"a.srt", ReadFile(dir / "a.srt")}, {"b.ssa", ReadFile(dir / "b.ssa")}});
    EXPECT_TRUE(dialogs.errors.empty());
}

// True when the signal mask line Field ("SigIgn:") of /proc/Pid/status has Signal's bit.
bool MaskHas(pid_t Pid, const std::string& Field, int Signal)
{
    // The kernel prints the mask in hex with signal 1 in the lowest bit, so signal N is bit N - 1.
    // For a signal numbered 25 the mask 0000000001000000 shifted right by 24 gives 1. The tab
    // after the field name is skipped by the number parser.
    std::ifstream status("/proc/" + std::to_string(Pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(Field, 0) == 0)
            return (std::stoull(line.substr(Field.size()), nullptr, 16) >> (Signal - 1)) & 1;
    // A process that is gone or a field that is not found counts as the bit not being set.
    return false;
}

TEST(WindowProgram, IgnoresTheFileSizeSignalItself)
{
    // The real program, started the way a shell starts it: SIGXFSZ at its default.
    ASSERT_FALSE(testsupport::BinFolder().empty()) << "TARNWICK_BIN is not set";
    const std::string program = testsupport::BinFolder() + "/tarnwick";
    testsupport::TempDir dir;
    // The child gets these variables and nothing else from the test's environment. The offscreen
    // platform lets it run without a display, and its home, cache and temporary files stay in the
    // test folder.
    std::vector<std::string> environment{"QT_QPA_PLATFORM=offscreen", "TMPDIR=" + dir.Path(),
                                         "XDG_CACHE_HOME=" + dir.Path(), "HOME=" + dir.Path()};
    if (const char* path = std::getenv("PATH")) environment.push_back(std::string("PATH=") + path);
    std::vector<char*> envp;
    // The pointers refer to the strings in the vector, so nothing may be added to it after this
    // loop: growing would move the strings. That is why PATH is appended before.
    for (std::string& e : environment) envp.push_back(e.data());
    // execve finds the end of the list by a null pointer.
    envp.push_back(nullptr);
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};

    // The arguments and the environment are ready before the fork, so the child has nothing left
    // to do but set the signal and start the program.
    const pid_t child = ::fork();
    if (child == 0) {
        // An ignored signal stays ignored across execve. If the test itself ran with SIGXFSZ
        // ignored, the child would inherit that and the test would pass without the program doing
        // anything.
        std::signal(SIGXFSZ, SIG_DFL);
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
    }
    // A failed fork returns -1. Passed on to kill, that value would mean every process the user
    // may signal, so the test must stop here.
    ASSERT_GT(child, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool ignored = false;
    bool ended = false;
    int status = 0;
    while (!ignored && !ended && std::chrono::steady_clock::now() < deadline) {
        ignored = MaskHas(child, "SigIgn:", SIGXFSZ);
        // With WNOHANG the call returns 0 while the child runs. Once it returns the child's id,
        // the child has been reaped.
        ended = ::waitpid(child, &status, WNOHANG) == child;
        if (!ignored && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // After the child is reaped its id may belong to another process, so it is killed just when it
    // is still running. The wait that follows keeps it from staying behind as a zombie.
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    EXPECT_TRUE(ignored) << program << " did not ignore SIGXFSZ while it ran";
}

} // namespace
