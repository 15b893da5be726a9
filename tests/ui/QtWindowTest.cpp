// The Qt view of the window: its widgets, their layout and focus, and the events it hands
// to the logic (clicks, selections, drops, the close). What the logic does is tested on a
// recording view (WindowLogicTest.cpp).
#include "ScriptedDialogs.h"
#include "WindowSupport.h"

#include "cli/CliHarness.h"
#include "support/TestSupport.h"
#include "ui/Layout.h"
#include "ui/qt/QtWindow.h"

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

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string_view>

#include <sys/wait.h>
#include <unistd.h>

using testsupport::Exists;
using testsupport::PatternBytes;
using testsupport::ReadFile;
using testsupport::VideoBytes;
using testsupport::WriteFile;

namespace {

// DroppedFilesGoWhereTheButtonsWouldPutThem compares the window's error text with this byte for
// byte, so the wording and the space before the '!' have to match what the logic reports.
constexpr const char* kTwiceMessage = "Error u can't add twice the same file !";

// A button's text as it shows: without the '&' that marks its access key.
QString Visible(QString Text)
{
    // The doubled "&&" stands for a real ampersand, so it is parked as \x01 before single '&'
    // marks are removed, then put back as one. "R&&D &Now" becomes "R\x01D &Now", then "R\x01D
    // Now", then "R&D Now". Removing the marks first would lose the real ampersand too. Text is a
    // copy, so the caller's string keeps its marks.
    return Text.replace(QLatin1String("&&"), QLatin1String("\x01"))
        .remove(QLatin1Char('&'))
        .replace(QLatin1Char('\x01'), QLatin1Char('&'));
}

// Kinds without a caption, such as line edits and lists, fall through to an empty string, which
// the layout test then expects to equal the table's Caption for them. A null widget also ends
// there, since qobject_cast passes null on, so a missing button fails a comparison instead of
// crashing.
QString Caption(QWidget* w)
{
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QPushButton*>(w)) return Visible(b->text());
    return QString();
}

// Reads what the user sees, not the bytes kept under Qt::UserRole: an entry whose name holds the
// byte E9 comes back as the four characters \xE9.
std::vector<std::string> Items(const QListWidget* List)
{
    std::vector<std::string> items;
    for (int i = 0; i < List->count(); ++i) items.push_back(List->item(i)->text().toStdString());
    return items;
}

void Click(QPushButton* Button) { QTest::mouseClick(Button, Qt::LeftButton); }

std::string Text(const QLineEdit* Edit) { return Edit->text().toStdString(); }

// A drag of local files, as the desktop hands it over.
std::unique_ptr<QMimeData> Files(const std::vector<std::string>& Paths)
{
    // The paths are only turned into file URLs, so they need not exist on disk. The caller owns
    // the result; a temporary passed as Files(...).get() lives until the end of the full
    // expression, which is long enough for DragAndDrop.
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
    // A widget that turns down the enter event gets no drop from a real drag either, so the drop
    // is not sent. sendEvent delivers before it returns, which is why the accepted flag can be
    // read straight away.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &drop);
    // Lets anything the drop handler queued run before the caller looks at the widgets. The drop
    // event is on the stack, so its answer can still be read afterwards.
    QApplication::processEvents();
    return drop.isAccepted();
}

// Gives each test a real, visible QtWindow on folders of its own, with dialogs that answer from
// queues. A test fills nextFiles and nextAnswers in the order the dialogs will open, works the
// widgets, then reads the widgets and what the dialogs recorded.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(program);
        std::filesystem::create_directories(temp);
        // Filled by position: the program folder serves for the first two places and the temp
        // folder for the third.
        places = {program, program, temp};
        form = std::make_unique<QtWindow>(places, dialogs, remembered);
        form->show();
        // Geometry, focus and key handling are examined on a window that is really on screen. A
        // failure here is fatal, so the test body is skipped.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    void TearDown() override
    {
        // A leftover entry means that a dialog the test counted on did not open. Tests therefore
        // have to script exactly as many files and answers as they cause to be asked for.
        EXPECT_TRUE(dialogs.nextFiles.empty()) << "a scripted file was not asked for";
        EXPECT_TRUE(dialogs.nextAnswers.empty()) << "a scripted answer was not asked for";
    }

    // Has to stay ahead of program and temp: members are initialised in declaration order, and
    // both paths are built from it.
    testsupport::TempDir dir;
    std::string program = dir / "program";
    std::string temp = dir / "temp/";
    platform::Places places;
    // Handed over without any values, so the fixture's window opens at its default size. The test
    // of remembered sizes fills a store of its own.
    ui::MemorySettings remembered;
    ScriptedDialogs dialogs;
    // Declared last so that it is destroyed first, while the places, settings and dialogs it was
    // built from still exist.
    std::unique_ptr<QtWindow> form;
};

// The Qt class that stands for each kind of control in the layout.
const char* ClassOf(layout::Kind Type)
{
    switch (Type) {
    case layout::Kind::Frame:
        return "QGroupBox";
    case layout::Kind::Label:
        return "QLabel";
    case layout::Kind::TextBox:
        return "QLineEdit";
    case layout::Kind::ListBox:
        return "QListWidget";
    case layout::Kind::Button:
        return "QPushButton";
    }
    // Matches no widget's class name, so a kind without a case above makes the layout test fail
    // for its control.
    return "";
}

TEST_F(WindowTest, LayoutHasEveryControlWhereTheTwipsSay)
{
    using layout::TwipsToPixels;
    QtWindow& f = *form;
    // The layout is in twips, 1440 to the inch, so at 96 DPI 1440 twips make 96 pixels. Horizontal
    // and vertical DPI are kept apart because they can differ on a screen; lefts and widths use
    // dx, tops and heights use dy.
    const int dx = f.logicalDpiX();
    const int dy = f.logicalDpiY();
    EXPECT_EQ(f.objectName().toStdString(), layout::kWindowName);
    for (const layout::Control& c : layout::kControls) {
        SCOPED_TRACE(c.Name);
        QWidget* w = f.findChild<QWidget*>(QLatin1String(c.Name));
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->metaObject()->className(), ClassOf(c.Type));
        // Label1's caption is cleared at load; the status lines start empty.
        EXPECT_EQ(Caption(w).toStdString(), std::string_view(c.Name) == "Label1" ? "" : c.Caption);
        // geometry() is relative to the parent, so the position check below means something only
        // when the control sits in the container the table names.
        EXPECT_EQ(w->parentWidget()->objectName().toStdString(), c.In);
        // Inside a frame, as the table gives it: relative to the frame.
        EXPECT_EQ(w->geometry(), QRect(TwipsToPixels(c.Left, dx), TwipsToPixels(c.Top, dy), TwipsToPixels(c.Width, dx),
                                       TwipsToPixels(c.Height, dy)));
    }
    EXPECT_EQ(Caption(f.findChild<QPushButton*>("Command8")).size(), 4); // a backslash and three dots

    EXPECT_EQ(f.windowTitle().toStdString(), layout::kTitle);
    EXPECT_EQ(f.size(), QSize(TwipsToPixels(layout::kClientWidth, dx), TwipsToPixels(layout::kClientHeight, dy)));
    EXPECT_TRUE(f.windowFlags() & Qt::WindowMinimizeButtonHint) << "it can be put aside";
    EXPECT_TRUE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(f.rect().contains(f.findChild<QGroupBox*>(layout::kReaderPanel)->geometry()))
        << "the reader panel shows";
    // Centred: the margins on either side differ by at most the odd pixel.
    const QRect screen = f.screen()->availableGeometry();
    // QRect::right() is left + width - 1 for the screen and the window alike, so the difference is
    // the number of free pixels. With a screen spanning 0 to 800 and a window 400 wide at 200, the
    // margins are 200 and 800 - 599 = 201: one apart, which is allowed.
    EXPECT_LE(std::abs((f.geometry().left() - screen.left()) - (screen.right() - f.geometry().right())), 1);
    EXPECT_LE(std::abs((f.geometry().top() - screen.top()) - (screen.bottom() - f.geometry().bottom())), 1);
}

// The window grows: the lists, the path fields and the status lines take the room, the
// buttons keep their size beside what they act on (layout::Arranged). Its minimum is the
// design's size, or the screen's free area when that is smaller.
TEST_F(WindowTest, GrowsWithItsListsAndFieldsAndKeepsItsButtons)
{
    using layout::TwipsToPixels;
    QtWindow& f = *form;
    const int dx = f.logicalDpiX();
    const int dy = f.logicalDpiY();
    const QSize design(TwipsToPixels(layout::kClientWidth, dx), TwipsToPixels(layout::kClientHeight, dy));
    // boundedTo takes the smaller value for width and height separately, so a screen that is too
    // low but wide enough limits the height alone.
    EXPECT_EQ(f.minimumSize(), design.boundedTo(f.screen()->availableGeometry().size()));
    EXPECT_GT(f.maximumSize().width(), design.width());
    const QListWidget* list = f.findChild<QListWidget*>("ListSubtitle");
    const QRect before = list->geometry();
    f.resize(design + QSize(61, 40));
    QApplication::processEvents();
    // Fatal because the checks below compute from the new size; if the window system granted
    // another one, the fixed growth figures at the end would not apply.
    ASSERT_EQ(f.size(), design + QSize(61, 40));
    for (const layout::Control& c : layout::kControls) {
        SCOPED_TRACE(c.Name);
        // Arranged gets the window's size in pixels and gives each control's box in pixels. This
        // loop shows that the widgets follow it, not that its result is right.
        const layout::Box b = layout::Arranged(c, f.width(), f.height(), dx, dy);
        EXPECT_EQ(f.findChild<QWidget*>(QLatin1String(c.Name))->geometry(), QRect(b.Left, b.Top, b.Width, b.Height));
    }
    // Plain figures that do not come from Arranged. The list takes all 40 extra pixels of height
    // but 30 of the 61 in width; the odd growth brings rounding into play.
    EXPECT_EQ(list->height(), before.height() + 40);
    EXPECT_EQ(list->width(), before.width() + 30);
}

// The size the last run ended with comes back, in twips so that it is the same at another
// DPI; a remembered size below the minimum gives the minimum.
TEST_F(WindowTest, OpensWithTheSizeTheLastRunEndedWith)
{
    using layout::TwipsToPixels;
    // Both QSize values hold twips and are converted once the window's DPI is known. The second
    // pair is far too small and must come out as the design's size.
    for (const auto& [kept, expected] : {std::pair{"12000,6000", QSize(12000, 6000)},
                                         std::pair{"100,100", QSize(layout::kClientWidth, layout::kClientHeight)}}) {
        SCOPED_TRACE(kept);
        // A store for each round, declared before the window so that it outlives it and can be
        // read after the close.
        ui::MemorySettings last;
        last.values = {{"window/size", kept}, {"window/maximized", "0"}};
        QtWindow next(places, dialogs, last);
        const int dx = next.logicalDpiX();
        const int dy = next.logicalDpiY();
        // expandedTo takes the larger value for width and height separately, so the expectation
        // also holds where the minimum exceeds the remembered size.
        EXPECT_EQ(next.size(), QSize(TwipsToPixels(expected.width(), dx), TwipsToPixels(expected.height(), dy))
                                   .expandedTo(next.minimumSize()));
        next.close();
        // close() is what writes the size. The expected text is worked out from the pixels the
        // window really has, not from the kept string, because twips to pixels and back may round.
        // At 96 DPI 12000 twips are 800 pixels and come back as 12000; the "100,100" entry is
        // replaced by the size actually used.
        EXPECT_EQ(last.values["window/size"], std::to_string(layout::PixelsToTwips(next.width(), dx)) + "," +
                                                  std::to_string(layout::PixelsToTwips(next.height(), dy)));
        EXPECT_EQ(last.values["window/maximized"], "0");
    }
}

// A path typed into Input is taken on Return, as the dialog's choice would be.
TEST_F(WindowTest, APathTypedIntoInputIsTakenOnReturn)
{
    WriteFile(dir / "clip.rm", VideoBytes(100));
    QLineEdit* input = form->findChild<QLineEdit*>("Text4");
    input->setFocus();
    QTest::keyClicks(input, QString::fromStdString(dir / "clip.rm"));
    QTest::keyClick(input, Qt::Key_Return);
    // The proposed output is the evidence that the path was taken: same folder, "_muxed" added to
    // the name, and .rm turned into .rmvb.
    EXPECT_EQ(Text(form->findChild<QLineEdit*>("Text6")), dir / "clip_muxed.rmvb");
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(WindowTest, StartsCleared)
{
    EXPECT_EQ(form->findChild<QLabel*>("Label1")->text().toStdString(), "");
    for (QLineEdit* box : {form->findChild<QLineEdit*>("Text4"), form->findChild<QLineEdit*>("Text5"),
                           form->findChild<QLineEdit*>("Text6")}) {
        EXPECT_FALSE(box->isReadOnly()) << "a path can be typed or pasted";
        EXPECT_TRUE(box->text().isEmpty());
    }
    for (QListWidget* list : {form->findChild<QListWidget*>("ListSubtitle"), form->findChild<QListWidget*>("List1")}) {
        EXPECT_EQ(list->count(), 0);
        EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    }
    EXPECT_TRUE(form->findChild<QPushButton*>("Command1")->isEnabled());
    // "extraire" and "delete" act on a selected entry of List1, and there is none yet.
    EXPECT_FALSE(form->findChild<QPushButton*>("Command4")->isEnabled());
    EXPECT_FALSE(form->findChild<QPushButton*>("Command5")->isEnabled());
    // Asks the window, not QApplication, which would give null as long as the window is not the
    // active one.
    EXPECT_EQ(form->focusWidget(), form->findChild<QPushButton*>("Command1"));
}

TEST_F(WindowTest, TabWalksTheFocusOrder)
{
    // The whole chain in the layout's order, disabled buttons included, as the window sets
    // it up.
    const std::vector<std::string> order(std::begin(layout::kTabOrder), std::end(layout::kTabOrder));
    std::vector<std::string> chain;
    QWidget* first = form->findChild<QWidget*>(QLatin1String(order.front()));
    QWidget* w = first;
    // Qt's focus chain is a ring, so the walk ends when it is back at the first widget. It also
    // runs through widgets that Tab does not stop at, such as labels and frames; the TabFocus test
    // leaves those out.
    do {
        if (w->focusPolicy() & Qt::TabFocus) chain.push_back(w->objectName().toStdString());
        w = w->nextInFocusChain();
    } while (w != first);
    EXPECT_EQ(chain, order);

    // What the Tab key does from "Mux", which has the focus first: the same order from there
    // round, the disabled extraire and delete skipped.
    form->activateWindow();
    // The keys below go to QApplication::focusWidget(), which is null unless the application has
    // an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    ASSERT_EQ(QApplication::focusWidget(), form->findChild<QPushButton*>("Command1"));
    std::vector<std::string> expected;
    const auto mux = std::find(order.begin(), order.end(), "Command1");
    ASSERT_NE(mux, order.end());
    // Starts one past "Mux" and wraps round with the modulo; the last step lands on "Mux" itself.
    // With four names and "Mux" at index 2, the indices are 3, 0, 1, 2.
    for (std::size_t i = 1; i <= order.size(); ++i) {
        const std::string& name = order[(static_cast<std::size_t>(mux - order.begin()) + i) % order.size()];
        if (name != "Command4" && name != "Command5") expected.push_back(name);
    }
    std::vector<std::string> visited;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The focus moves with every press, so the receiving widget is looked up again each time.
        // As many presses as expected names make one full round, ending where it began.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget()->objectName().toStdString());
    }
    EXPECT_EQ(visited, expected);
}

// Return presses the focused button, Alt and a button's underlined letter press that
// button, and Delete in a list does what the button beside it does.
TEST_F(WindowTest, KeysPressTheButtons)
{
    // Each button with words has a letter of its own, marked in its text; the caption shows
    // as laid out.
    const std::pair<const char*, const char*> marked[] = {
        {"Command1", "&Mux"},      {"Command6", "&Add Subtitle"}, {"Command7", "&Delete Subtitle"},
        {"Command4", "&extraire"}, {"Command5", "de&lete"},       {"Command2", "&PLAY"},
    };
    std::set<QChar> letters;
    for (const auto& [name, text] : marked) {
        const QString shown = form->findChild<QPushButton*>(name)->text();
        EXPECT_EQ(shown.toStdString(), text) << name;
        // The letter after the '&' is the access key, lowered because Alt combinations ignore
        // case: "&Delete Subtitle" gives d and "de&lete" gives l. Two buttons sharing a letter
        // would leave the set smaller than the table.
        letters.insert(shown.at(shown.indexOf(QLatin1Char('&')) + 1).toLower());
    }
    EXPECT_EQ(letters.size(), std::size(marked)) << "the access keys are distinct";
    EXPECT_EQ(Caption(form->findChild<QPushButton*>("Command8")).toStdString(), "\\...");

    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QListWidget* subtitles = form->findChild<QListWidget*>("ListSubtitle");
    // One file for each of the three ways of pressing the button: Return, the keypad's Enter, and
    // Alt with the letter. Their order in the list shows that each press opened one dialog.
    dialogs.nextFiles = {"/s/a.srt", "/s/b.ssa", "/s/c.sub"};
    QPushButton* add = form->findChild<QPushButton*>("Command6");
    add->setFocus();
    QTest::keyClick(add, Qt::Key_Return);
    QTest::keyClick(add, Qt::Key_Enter);
    // A button pressed by its letter shows itself pressed a moment before it acts.
    QTest::keyClick(form.get(), Qt::Key_A, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return subtitles->count() == 3; }));
    EXPECT_EQ(Items(subtitles), (std::vector<std::string>{"a.srt", "b.ssa", "c.sub"}));

    subtitles->setCurrentRow(0);
    QTest::keyClick(form.get(), Qt::Key_D, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return subtitles->count() == 2; }));
    EXPECT_EQ(Items(subtitles), (std::vector<std::string>{"b.ssa", "c.sub"}));
    subtitles->setCurrentRow(1);
    subtitles->setFocus();
    // Needs no wait, unlike the Alt letters: the list handles the key within this call. Row 1 is
    // "c.sub" by now, so "b.ssa" stays.
    QTest::keyClick(subtitles, Qt::Key_Delete);
    EXPECT_EQ(Items(subtitles), std::vector<std::string>{"b.ssa"});

    // Delete in the reader's list asks first, as "delete" does.
    WriteFile(dir / "clip.rm", VideoBytes(100));
    WriteFile(dir / "a.srt", "aaa");
    // Builds a real muxed file with one entry, so that the reader has something to list and to
    // refuse to delete.
    Muxed(dir / "clip.rm", dir / "clip_muxed.rmvb", {dir / "a.srt"}, places);
    dialogs.nextFiles = {dir / "clip_muxed.rmvb"};
    QTest::keyClick(form->findChild<QPushButton*>("Command9"), Qt::Key_Return);
    QListWidget* entries = form->findChild<QListWidget*>("List1");
    ASSERT_EQ(Items(entries), std::vector<std::string>{"a.srt"});
    entries->setCurrentRow(0);
    entries->setFocus();
    dialogs.nextAnswers = {false};
    QTest::keyClick(entries, Qt::Key_Delete);
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].action, "Remove");
    EXPECT_EQ(Items(entries), std::vector<std::string>{"a.srt"}) << "declined";
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(WindowTest, HasTheProgramsIcon)
{
    const QIcon icon = form->windowIcon();
    ASSERT_FALSE(icon.isNull());
    // An icon can be non-null and still draw nothing, for instance when Qt lacks its SVG plugin.
    // Asking for a pixmap forces the drawing.
    EXPECT_FALSE(icon.pixmap(32, 32).isNull()) << "the SVG is drawn";
}

TEST_F(WindowTest, WidgetsCarryClicksAndSelectionsToTheLogicAndShowWhatItSets)
{
    const std::string latin = "caf\xE9.srt"; // Latin-1, not UTF-8
    const std::string out = dir / "out, a folder whose name is far too long for the reader's status line";
    std::filesystem::create_directories(out);
    WriteFile(dir / "clip.rm", VideoBytes(100));
    WriteFile(dir / latin, "latin");
    WriteFile(dir / "b.ssa", "bb");
    Muxed(dir / "clip.rm", out + "/clip.rmvb", {dir / latin, dir / "b.ssa"}, places);

    // Writer: the subtitle list shows the names, the folders in tooltips; "Delete Subtitle"
    // takes the selected one.
    dialogs.nextFiles = {"/s/a.srt", "/s/b.ssa", out + "/clip.rmvb"};
    Click(form->findChild<QPushButton*>("Command6"));
    Click(form->findChild<QPushButton*>("Command6"));
    ASSERT_EQ(dialogs.fileCalls.size(), 2u);
    EXPECT_EQ(dialogs.fileCalls[0].owner, static_cast<QWidget*>(form.get())) << "the dialogs belong to the window";
    EXPECT_EQ(Items(form->findChild<QListWidget*>("ListSubtitle")), (std::vector<std::string>{"a.srt", "b.ssa"}));
    EXPECT_EQ(form->findChild<QListWidget*>("ListSubtitle")->item(1)->toolTip().toStdString(), "/s");
    form->findChild<QListWidget*>("ListSubtitle")->setCurrentRow(0);
    Click(form->findChild<QPushButton*>("Command7"));
    EXPECT_EQ(Items(form->findChild<QListWidget*>("ListSubtitle")), std::vector<std::string>{"b.ssa"});

    // Reader: names show with odd bytes visible and keep their bytes; a selection enables
    // "extraire" and "delete".
    Click(form->findChild<QPushButton*>("Command9"));
    EXPECT_EQ(Text(form->findChild<QLineEdit*>("Text5")), out + "/clip.rmvb");
    EXPECT_EQ(Items(form->findChild<QListWidget*>("List1")), (std::vector<std::string>{"caf\\xE9.srt", "b.ssa"}));
    // The shown name is an escaped form, so the item carries the entry's real bytes beside it.
    // They are the name as it stands in the file, whatever its encoding.
    EXPECT_EQ(form->findChild<QListWidget*>("List1")->item(0)->data(Qt::UserRole).toByteArray().toStdString(), latin);
    EXPECT_FALSE(form->findChild<QPushButton*>("Command4")->isEnabled());
    form->findChild<QListWidget*>("List1")->setCurrentRow(1);
    EXPECT_TRUE(form->findChild<QPushButton*>("Command4")->isEnabled());
    EXPECT_TRUE(form->findChild<QPushButton*>("Command5")->isEnabled());

    Click(form->findChild<QPushButton*>("Command4"));
    // No file dialog is scripted for this step: the entry is written to the folder of the open
    // video, under its own name.
    EXPECT_EQ(ReadFile(out + "/b.ssa"), "bb");
    // The reader's status line, as wide as the panel: a text too long for it is cut in the
    // middle, whole in its tooltip; the writer's line is left alone.
    EXPECT_EQ(form->findChild<QLabel*>("WriterStatus")->text().toStdString(), "");
    const QLabel* caption = form->findChild<QLabel*>("ReaderStatus");
    const std::string whole = "Extracted to \"" + out + "/b.ssa" + "\"";
    EXPECT_EQ(caption->toolTip().toStdString(), whole);
    const QString shown = caption->text();
    EXPECT_NE(shown.toStdString(), whole);
    EXPECT_TRUE(shown.startsWith(QLatin1String("Extr"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QLatin1String("ssa\""))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    // Measured with the label's own font, so the check holds whatever font the machine has. The
    // checks above show that both ends survive and the ellipsis stands between them.
    EXPECT_LE(caption->fontMetrics().horizontalAdvance(shown), caption->contentsRect().width());

    dialogs.nextAnswers = {true};
    Click(form->findChild<QPushButton*>("Command5"));
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(caption->text().toStdString(), "Removed \"b.ssa\"");
    EXPECT_EQ(Items(form->findChild<QListWidget*>("List1")), std::vector<std::string>{"caf\\xE9.srt"});
    // A single-selection Qt list tends to select a neighbour when the selected row goes. Here
    // nothing may stay selected, or a second click on "delete" would be aimed at an entry the user
    // did not choose.
    EXPECT_TRUE(form->findChild<QListWidget*>("List1")->selectedItems().isEmpty());
    EXPECT_FALSE(form->findChild<QPushButton*>("Command4")->isEnabled());
    EXPECT_FALSE(form->findChild<QPushButton*>("Command5")->isEnabled());
    EXPECT_TRUE(dialogs.errors.empty());
}

// Closing during a run asks (ScriptedDialogs answers "Stop and close").
TEST_F(WindowTest, ClosingDuringMuxAsksThenStopsItAndKeepsTheOldOutput)
{
    const std::string video = dir / "clip.rm";
    // Three MiB give the run enough work to return to the event loop before it is done, which is
    // where the close gets in.
    const std::string source = VideoBytes(3 * 1024 * 1024);
    WriteFile(video, source);
    WriteFile(dir / "a.srt", "hello");
    WriteFile(dir / "clip_muxed.rmvb", "older output");
    dialogs.nextFiles = {video, dir / "a.srt"};
    dialogs.nextAnswers = {true, true}; // replace the older output; stop and close
    Click(form->findChild<QPushButton*>("Command8"));
    Click(form->findChild<QPushButton*>("Command6"));

    // Queued before the click because the click does not return until the run is over. The timer
    // fires the first time the run processes events, so the close arrives in the middle of it.
    QTimer::singleShot(0, form.get(), [&] { form->close(); });
    Click(form->findChild<QPushButton*>("Command1"));
    EXPECT_FALSE(form->isVisible()) << "the window closes once the run has stopped";
    EXPECT_TRUE(dialogs.errors.empty()) << "a closing window shows no message";
    EXPECT_EQ(ReadFile(dir / "clip_muxed.rmvb"), "older output");
    EXPECT_EQ(ReadFile(video), source);
    // Any other name would be a partial output left behind. The check is one-way and looks at the
    // top folder only: a missing file is not noticed here, nor is anything inside "program" or
    // "temp".
    const std::set<std::string> expected{"clip.rm", "a.srt", "clip_muxed.rmvb", "program", "temp"};
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_TRUE(expected.count(entry.path().filename().string())) << "left behind: " << entry.path();
}

// --help and --version answer as programs do, without a display; an unknown option is an
// error.
TEST(WindowProgram, AnswersHelpAndVersionWithoutADisplay)
{
    const std::string program = testsupport::BinFolder() + "/tarnwick";
    // Runs the program through a shell with both display variables removed, and folds stderr into
    // the result so that error messages can be checked as well. status receives the raw wait
    // status, not the exit code.
    auto run = [&](const std::string& arguments, int& status) {
        std::string out;
        FILE* pipe = ::popen(
            ("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen '" + program + "' " + arguments + " 2>&1")
                .c_str(),
            "r");
        char buffer[4096];
        // Reads to the end of the output before pclose, so the program cannot get stuck on a full
        // pipe while it is being waited for.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        status = ::pclose(pipe);
        return out;
    };
    int status = -1;
    EXPECT_EQ(run("--version", status), std::string("tarnwick ") + TARNWICK_VERSION + "\n");
    EXPECT_EQ(status, 0);
    // rfind with position 0 looks at the start only, so this asks whether the output begins with
    // the usage line.
    EXPECT_EQ(run("--help", status).rfind("Usage: tarnwick [FILE]...\n", 0), 0u);
    EXPECT_EQ(status, 0);
    EXPECT_NE(run("--frobnicate", status).find("tarnwick: unknown option '--frobnicate'"), std::string::npos);
    // A wait status has to be taken apart: WIFEXITED rules out death by a signal, and then
    // WEXITSTATUS gives the code. A plain 0, as tested above, already means a normal exit with
    // code 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
}

// During a run the real widgets show it: "Mux" reads "Cancel" and stops it, the other
// buttons and the lists are disabled, and all is back afterwards.
TEST_F(WindowTest, CancelDuringMuxStopsItAndTheWidgetsComeBack)
{
    const std::string video = dir / "clip.rm";
    WriteFile(video, VideoBytes(3 * 1024 * 1024));
    WriteFile(dir / "a.srt", "hello");
    dialogs.nextFiles = {video, dir / "a.srt"};
    Click(form->findChild<QPushButton*>("Command8"));
    Click(form->findChild<QPushButton*>("Command6"));
    QPushButton* mux = form->findChild<QPushButton*>("Command1");

    // Without this flag a run that never yielded would skip all the checks in the timer's
    // function, and the test would pass without having made them.
    bool checked = false;
    QTimer::singleShot(0, form.get(), [&] {
        checked = true;
        EXPECT_EQ(mux->text().toStdString(), "Cancel");
        EXPECT_TRUE(mux->isEnabled());
        for (const char* name : {"Command2", "Command6", "Command7", "Command8", "Command9", "Command10"})
            EXPECT_FALSE(form->findChild<QPushButton*>(name)->isEnabled()) << name;
        EXPECT_FALSE(form->findChild<QListWidget*>("ListSubtitle")->isEnabled());
        EXPECT_FALSE(form->findChild<QListWidget*>("List1")->isEnabled());
        // Clicks the same button from inside its own first click, which is still running the mux.
        // This time it means cancel; the outer Click returns once the run has wound down.
        mux->click();
    });
    Click(mux);
    EXPECT_TRUE(checked) << "the run yielded to the event loop";
    EXPECT_FALSE(testsupport::Exists(dir / "clip_muxed.rmvb"));
    EXPECT_TRUE(dialogs.errors.empty());
    EXPECT_EQ(mux->text().toStdString(), "&Mux");
    // Command4 and Command5 are not in this list because they depend on a selected entry in the
    // reader, and nothing is selected.
    for (const char* name : {"Command2", "Command6", "Command7", "Command8", "Command9", "Command10"})
        EXPECT_TRUE(form->findChild<QPushButton*>(name)->isEnabled()) << name;
    EXPECT_TRUE(form->findChild<QListWidget*>("ListSubtitle")->isEnabled());
}

TEST_F(WindowTest, DroppedFilesGoWhereTheButtonsWouldPutThem)
{
    // Drops reach the panels: nothing inside them takes a drop for itself.
    for (QWidget* inside : std::initializer_list<QWidget*>{
             form->findChild<QLineEdit*>("Text4"), form->findChild<QLineEdit*>("Text5"),
             form->findChild<QLineEdit*>("Text6"), form->findChild<QListWidget*>("ListSubtitle"),
             form->findChild<QListWidget*>("ListSubtitle")->viewport(), form->findChild<QListWidget*>("List1"),
             form->findChild<QListWidget*>("List1")->viewport()})
        EXPECT_FALSE(inside->acceptDrops()) << inside->objectName().toStdString();
    // DragAndDrop sends its events straight to a frame and would not notice a child catching them
    // first, as a QLineEdit does by default. That is why the widgets inside, viewports included,
    // are checked above.
    EXPECT_TRUE(form->findChild<QGroupBox*>("Frame1")->acceptDrops());
    EXPECT_TRUE(form->findChild<QGroupBox*>("Frame2")->acceptDrops());

    // A file a panel does not take is dropped all the same, and the refusal said.
    EXPECT_TRUE(DragAndDrop(form->findChild<QGroupBox*>("Frame1"), Files({"/v/notes.pdf"}).get()));
    EXPECT_TRUE(DragAndDrop(form->findChild<QGroupBox*>("Frame2"), Files({"/v/a.srt"}).get()));
    ASSERT_EQ(dialogs.errors.size(), 2u);
    EXPECT_EQ(dialogs.errors[0].rfind("Not taken: \"/v/notes.pdf\" (the writer takes", 0), 0u) << dialogs.errors[0];
    EXPECT_EQ(dialogs.errors[1], "Not taken: \"/v/a.srt\" (the reader takes one video, .rm or .rmvb)");
    // Emptied so that the later comparisons count only what the following drops add.
    dialogs.errors.clear();
    EXPECT_TRUE(Items(form->findChild<QListWidget*>("ListSubtitle")).empty());

    // The extension is recognised in capitals, while the proposed output gets it in lower case.
    EXPECT_TRUE(DragAndDrop(form->findChild<QGroupBox*>("Frame1"), Files({"/v/clip.RMVB"}).get()));
    EXPECT_EQ(Text(form->findChild<QLineEdit*>("Text4")), "/v/clip.RMVB");
    EXPECT_EQ(Text(form->findChild<QLineEdit*>("Text6")), "/v/clip_muxed.rmvb");

    // Both drops repeat a file: a.srt within the first, b.ssa across the two. Each name is listed
    // once, the new ones in the same drop still go in, and over both drops the message appears a
    // single time.
    EXPECT_TRUE(DragAndDrop(form->findChild<QGroupBox*>("Frame1"), Files({"/v/a.srt", "/v/b.ssa", "/v/a.srt"}).get()));
    EXPECT_TRUE(DragAndDrop(form->findChild<QGroupBox*>("Frame1"), Files({"/v/b.ssa", "/v/c.sub"}).get()));
    EXPECT_EQ(Items(form->findChild<QListWidget*>("ListSubtitle")),
              (std::vector<std::string>{"a.srt", "b.ssa", "c.sub"}));
    EXPECT_EQ(dialogs.errors, std::vector<std::string>{kTwiceMessage});

    WriteFile(dir / "clip.rm", VideoBytes(100));
    WriteFile(dir / "a.srt", "aaa");
    Muxed(dir / "clip.rm", dir / "clip_muxed.rmvb", {dir / "a.srt"}, places);
    EXPECT_TRUE(DragAndDrop(form->findChild<QGroupBox*>("Frame2"), Files({dir / "clip_muxed.rmvb"}).get()));
    EXPECT_EQ(Text(form->findChild<QLineEdit*>("Text5")), dir / "clip_muxed.rmvb");
    EXPECT_EQ(Items(form->findChild<QListWidget*>("List1")), std::vector<std::string>{"a.srt"});
    EXPECT_EQ(dialogs.errors.size(), 1u);
    EXPECT_TRUE(dialogs.fileCalls.empty());
}

TEST_F(WindowTest, WholeRoadFromRealVideoToPlayer)
{
    const std::string video = dir / "in.rm";
    // Makes one second of test picture, 10 frames, as RealVideo. The test needs an ffmpeg on the
    // PATH that can encode rv20; without it the assertion below stops the test.
    const std::string make = "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=160x120:rate=10 "
                             "-t 1 -c:v rv20 -f rm '" +
                             video + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    const std::string source = ReadFile(video);
    ASSERT_FALSE(source.empty());
    WriteFile(dir / "a.srt", "1\n00:00:00,000 --> 00:00:01,000\nHello\n");
    WriteFile(dir / "b.ssa", "[Script Info]\nTitle: b\n");
    std::filesystem::create_directories(dir / "out");
    const std::string output = dir / "out/in_subbed.rmvb";
    const std::string record = dir / "argv.txt";
    StandInPlayer(program, record);

    // In the order of the clicks: the video, two subtitles, the place to write to, and the same
    // path again when the reader opens the result.
    dialogs.nextFiles = {video, dir / "a.srt", dir / "b.ssa", output, output};
    Click(form->findChild<QPushButton*>("Command8"));
    Click(form->findChild<QPushButton*>("Command6"));
    Click(form->findChild<QPushButton*>("Command6"));
    Click(form->findChild<QPushButton*>("Command10"));
    Click(form->findChild<QPushButton*>("Command1"));
    EXPECT_EQ(form->findChild<QLabel*>("WriterStatus")->text().toStdString(), "Muxed 2 subtitles into in_subbed.rmvb");
    // Muxing leaves the video's bytes as they were at the start of the output; whatever it adds
    // comes after them.
    EXPECT_EQ(ReadFile(output).substr(0, source.size()), source);

    Click(form->findChild<QPushButton*>("Command9"));
    EXPECT_EQ(Items(form->findChild<QListWidget*>("List1")), (std::vector<std::string>{"a.srt", "b.ssa"}));
    Click(form->findChild<QPushButton*>("Command2"));
    ExpectPlayed(record, temp, output, {{"a.srt", ReadFile(dir / "a.srt")}, {"b.ssa", ReadFile(dir / "b.ssa")}});
    EXPECT_TRUE(dialogs.errors.empty());
}

// True when the signal mask line Field ("SigIgn:") of /proc/Pid/status has Signal's bit.
bool MaskHas(pid_t Pid, const std::string& Field, int Signal)
{
    std::ifstream status("/proc/" + std::to_string(Pid) + "/status");
    // The mask is hexadecimal and signal n has bit n - 1. On common Linux machines SIGXFSZ is 25,
    // so 0000000001001000 shifted right by 24 leaves 1: set. Field includes the colon, and stoull
    // skips the tab after it.
    for (std::string line; std::getline(status, line);)
        if (line.rfind(Field, 0) == 0) return (std::stoull(line.substr(Field.size()), nullptr, 16) >> (Signal - 1)) & 1;
    // Also the answer when the process is gone and its status file cannot be opened.
    return false;
}

// An ignored signal stays ignored across exec, so a child that inherited that state would pass
// without doing anything itself; the default at the start is what gives the result its meaning.
// With the signal ignored, a write past the size limit fails with an error instead of killing the
// process.
TEST(WindowProgram, IgnoresTheFileSizeSignalItself)
{
    // The real program, started the way a shell starts it: SIGXFSZ at its default.
    ASSERT_FALSE(testsupport::BinFolder().empty()) << "TARNWICK_BIN is not set";
    const std::string program = testsupport::BinFolder() + "/tarnwick";
    testsupport::TempDir dir;
    clitest::ChildOptions options;
    options.Argv = {program};
    options.Env = {"QT_QPA_PLATFORM=offscreen", "TMPDIR=" + dir.Path(), "XDG_CACHE_HOME=" + dir.Path(),
                   "HOME=" + dir.Path()};
    // Passed on only when set, since building a std::string from null is undefined.
    if (const char* path = std::getenv("PATH")) options.Env.push_back(std::string("PATH=") + path);

    const pid_t child = clitest::StartChild(options, STDOUT_FILENO, STDERR_FILENO);
    ASSERT_GT(child, 0);
    // The program changes the signal's handling at some point during its start, so the test polls
    // every 20 ms, for at most 20 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool ignored = false;
    bool ended = false;
    int status = 0;
    while (!ignored && !ended && std::chrono::steady_clock::now() < deadline) {
        // Read before waitpid, because a child that has been reaped no longer owns its number.
        // Until then the number is still this child's, even if it has already ended.
        ignored = MaskHas(child, "SigIgn:", SIGXFSZ);
        ended = ::waitpid(child, &status, WNOHANG) == child;
        if (!ignored && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Only a child that has not been reaped may be signalled; otherwise its number could belong to
    // another process. The blocking waitpid after the kill leaves no zombie.
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    EXPECT_TRUE(ignored) << program << " did not ignore SIGXFSZ while it ran";
}

} // namespace
