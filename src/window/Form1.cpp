/*
 * Lays out a two-panel window and turns its clicks and drops into calls on the mux, attachment and
 * player code. Files come in by dialog or by drop and end in the same SetSource, AddSubtitle or
 * LoadVideo; the text boxes and lists then hold the state that later clicks read. A mux runs
 * inside its click handler and lets window events through at its yields, so other handlers can run
 * in the middle of it. During that time running_ turns away a second mux and a removal, and
 * closeRequested_ puts off closing until the mux has returned.
 */
#include "window/Form1.h"

#include "bundle/mdlBundleFile.h"
#include "container/mdlAttachment.h"
#include "container/mdlPlayer.h"
#include "host/Dialogs.h"
#include "host/File.h"
#include "host/Reporter.h"
#include "host/mdlFileExist.h"
#include "window/NameText.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QUrl>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

using nametext::PathBytes;
using nametext::PathText;

namespace {

// Keep both filters in step with IsVideo and IsSubtitle: the filters steer the dialogs, the
// functions decide what a drop may bring.
constexpr const char* kVideoFilter = "RMVB File (*.rmvb, *.rm)|*.rmvb;*.rm";
constexpr const char* kSubtitleFilter = "Subtitle File (*.sub, *.ssa, *.srt)|*.sub;*.ssa;*.srt";
constexpr const char* kVideoSourceTitle = "Choose Real Video Source File";
constexpr const char* kVideoOutputTitle = "Choose Real Video Output File";
constexpr const char* kSubtitleTitle = "Choose Subtitle Source File";
constexpr const char* kTwiceMessage = "Error u can't add twice the same file !";
constexpr const char* kNoInputMessage = "No input video given";
constexpr const char* kNoVideoToPlayMessage = "No video chosen to play";

// The client area, in twips: wide enough for both panels side by side.
constexpr int kClientWidth = 10575;
// The reader panel ends at 5520 + 4935 = 10455 twips, which leaves 120 to the right edge, the same
// margin that the writer panel has on the left.
constexpr int kClientHeight = 5040;

bool HasSuffix(const std::string& Path, std::initializer_list<const char*> Suffixes)
{
    // suffix() is what follows the last dot, so "film.en.SRT" gives "srt". Suffixes must therefore
    // be lower case and without a dot.
    const QString suffix = QFileInfo(PathText(Path)).suffix().toLower();
    for (const char* s : Suffixes)
        if (suffix == QLatin1String(s)) return true;
    return false;
}

bool IsVideo(const std::string& Path) { return HasSuffix(Path, {"rm", "rmvb"}); }
bool IsSubtitle(const std::string& Path) { return HasSuffix(Path, {"sub", "ssa", "srt"}); }

// Anything at Path, a dangling link included: a new file put there replaces it.
bool Exists(const std::string& Path)
{
    struct stat info {};
    return ::lstat(Path.c_str(), &info) == 0;
}

// The local files of a drag, as bytes, that the panel takes: videos, and on the writer
// panel subtitle files too.
std::vector<std::string> Accepted(const QMimeData* Data, bool Writer)
{
    std::vector<std::string> files;
    // No data and no URLs both give an empty list, which eventFilter takes as a refusal.
    if (Data == nullptr || !Data->hasUrls()) return files;
    for (const QUrl& url : Data->urls()) {
        // A link dragged from a web page has no path on this machine.
        if (!url.isLocalFile()) continue;
        const std::string path = PathBytes(url.toLocalFile());
        // The order of the drag is kept; on the reader panel the result holds videos alone, so its
        // first element can be loaded without another test.
        if (IsVideo(path) || (Writer && IsSubtitle(path))) files.push_back(path);
    }
    return files;
}

} // namespace

// What the core's long operations report while they run: progress into Label1, pending
// window events at each yield, messages in the error box. A window that is closing asks
// the run to stop and shows no more messages.
class Form1::Feedback : public host::Reporter {
public:
    // Quiet, when not "", is a message that this run does not show.
    explicit Feedback(Form1& Form, std::string Quiet = "") : form_(Form), quiet_(std::move(Quiet)) {}

    void Progress(const std::string& caption) override
    {
        form_.Label1->setText(QString::fromStdString(caption));
    }

    bool Yield() override
    {
        // Handlers run here nested inside the core's call: a close, a click or a drop may change
        // the form before this returns.
        QCoreApplication::processEvents();
        // False asks the core to stop. The flag is set by closeEvent when the window is closed
        // during a mux.
        return !form_.closeRequested_;
    }

    void Message(const std::string& text) override
    {
        // The quiet message is matched by its whole text, so other errors of the same run still
        // show.
        if (!form_.closeRequested_ && (quiet_.empty() || text != quiet_))
            form_.ask_.ErrorBox(&form_, text);
    }

private:
    Form1& form_;
    std::string quiet_;
};

int Form1::TwipsToPixels(int Twips, int LogicalDpi)
{
    // Adding half of 1440 rounds to the nearest pixel for sizes that are not negative: 285 twips
    // at 120 DPI are 23.75 pixels and give 24. The product is taken in 64 bits so that it can't
    // overflow an int.
    return static_cast<int>((static_cast<long long>(Twips) * LogicalDpi + 720) / 1440);
}

std::string Form1::FolderOfFile(const std::string& Path)
{
    std::string folder = host::FolderOf(host::AbsolutePath(Path));
    // The size test keeps "/" whole; without it a file in the root would yield an empty folder.
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// Ask is kept by reference and must outlive the window, while Places is copied. The controls are
// given Qt parents, which delete them, so the destructor has nothing to free.
Form1::Form1(const host::Folders& Places, host::Dialogs& Ask, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      places_(Places), ask_(Ask), lastFolder_(Places.Program)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Tarnwick v1.0"));
    const int dpiX = logicalDpiX();
    const int dpiY = logicalDpiY();
    // Positions count from the parent's corner, so those inside a panel are relative to that
    // panel. Horizontal and vertical sizes use their own DPI, as the two may differ.
    const auto place = [&](QWidget* w, const char* name, int left, int top, int width, int height) {
        w->setObjectName(QLatin1String(name));
        w->setGeometry(TwipsToPixels(left, dpiX), TwipsToPixels(top, dpiY),
                       TwipsToPixels(width, dpiX), TwipsToPixels(height, dpiY));
    };
    const auto button = [&](QWidget* in, const char* name, const char* caption, int l, int t, int w,
                            int h) {
        auto* b = new QPushButton(QString::fromLatin1(caption), in);
        place(b, name, l, t, w, h);
        return b;
    };
    const auto label = [&](QWidget* in, const char* name, const char* caption, int l, int t, int w,
                           int h) {
        auto* lb = new QLabel(QString::fromLatin1(caption), in);
        place(lb, name, l, t, w, h);
        return lb;
    };
    const auto textBox = [&](QWidget* in, const char* name, int l, int t, int w, int h) {
        auto* e = new QLineEdit(in);
        // Paths enter these boxes through dialogs and drops, not by typing, so the handlers can
        // take the text as a path chosen earlier.
        e->setReadOnly(true);
        e->setAcceptDrops(false); // drops go to the panel
        place(e, name, l, t, w, h);
        return e;
    };
    const auto list = [&](QWidget* in, const char* name, int l, int t, int w, int h) {
        auto* lw = new QListWidget(in);
        lw->setSelectionMode(QAbstractItemView::SingleSelection);
        lw->setAcceptDrops(false);
        // The viewport is the widget under the pointer in a list, so it must refuse drops as well
        // for a drag to reach the panel.
        lw->viewport()->setAcceptDrops(false);
        place(lw, name, l, t, w, h);
        return lw;
    };

    setFixedSize(TwipsToPixels(kClientWidth, dpiX), TwipsToPixels(kClientHeight, dpiY));

    Frame1 = new QGroupBox(QStringLiteral("Writer"), this);
    place(Frame1, "Frame1", 120, 120, 5175, 4695);
    Label2 = label(Frame1, "Label2", "Input :", 240, 360, 495, 255);
    Text4 = textBox(Frame1, "Text4", 840, 360, 3375, 285);
    Command8 = button(Frame1, "Command8", "\\...", 4320, 360, 375, 255);
    ListSubtitle = list(Frame1, "ListSubtitle", 240, 960, 4575, 1620);
    Command6 = button(Frame1, "Command6", "Add Subtitle", 360, 2640, 1335, 375);
    Command7 = button(Frame1, "Command7", "Delete Subtitle", 3120, 2640, 1575, 375);
    Label4 = label(Frame1, "Label4", "Output :", 240, 3720, 615, 255);
    Text6 = textBox(Frame1, "Text6", 960, 3720, 3255, 285);
    Command10 = button(Frame1, "Command10", "\\...", 4320, 3720, 375, 255);
    Command1 = button(Frame1, "Command1", "Mux", 240, 4200, 1575, 375);
    // This caption is a placeholder: FitFont measures it with the others, then Form_Load clears
    // it.
    Label1 = label(Frame1, "Label1", "Label1", 2640, 4320, 1935, 255);

    Frame2 = new QGroupBox(QStringLiteral("Reader"), this);
    place(Frame2, "Frame2", 5520, 120, 4935, 4695);
    Label3 = label(Frame2, "Label3", "Input :", 120, 480, 495, 255);
    Text5 = textBox(Frame2, "Text5", 720, 480, 3375, 285);
    Command9 = button(Frame2, "Command9", "\\...", 4200, 480, 375, 255);
    List1 = list(Frame2, "List1", 240, 960, 4455, 1620);
    Command4 = button(Frame2, "Command4", "extraire", 360, 2760, 1215, 375);
    Command5 = button(Frame2, "Command5", "delete", 3360, 2760, 1215, 375);
    Command2 = button(Frame2, "Command2", "PLAY", 1320, 3720, 2175, 615);
    // Nothing is selected yet. From here on UpdateReaderButtons switches both buttons with the
    // selection.
    Command4->setEnabled(false);
    Command5->setEnabled(false);

    // Must follow the creation of the controls, since it finds them as children and measures their
    // captions.
    FitFont();

    // Keyboard focus order; frames and labels take no focus.
    QWidget* const order[] = {Command1, ListSubtitle, Command6, Text4, Command7,
                              Command8, Text5, Command9, List1, Text6,
                              Command10, Command5, Command4, Command2};
    // setTabOrder links one pair at a time, so the pairs are set from first to last to form a
    // single chain.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
    Command1->setFocus();

    for (QGroupBox* panel : {Frame1, Frame2}) {
        panel->setAcceptDrops(true);
        // The panels are plain group boxes without drop handling of their own; the filter lets
        // eventFilter act for them.
        panel->installEventFilter(this);
    }

    connect(Command8, &QPushButton::clicked, this, &Form1::Command8_Click);
    connect(Command10, &QPushButton::clicked, this, &Form1::Command10_Click);
    connect(Command6, &QPushButton::clicked, this, &Form1::Command6_Click);
    connect(Command7, &QPushButton::clicked, this, &Form1::Command7_Click);
    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(Command9, &QPushButton::clicked, this, &Form1::Command9_Click);
    connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
    connect(Command4, &QPushButton::clicked, this, &Form1::Command4_Click);
    connect(Command5, &QPushButton::clicked, this, &Form1::Command5_Click);
    connect(List1, &QListWidget::itemSelectionChanged, this, &Form1::UpdateReaderButtons);

    Form_Load();
}

Form1::~Form1() = default;

void Form1::FitFont()
{
    // The layout was drawn for a narrow 8-point font; points follow the DPI like the twips
    // do. A wider font is made smaller until every caption fits its control.
    QFont fitted = font();
    // Tries 8, 7.5, 7, 6.5 and 6 points. Steps of one half are exact in floating point, so 6 is
    // really reached; if captions are too wide even then, 6 is what stays.
    for (qreal size = 8; size >= 6; size -= 0.5) {
        fitted.setPointSizeF(size);
        const QFontMetrics metrics(fitted);
        bool fits = true;
        // The search goes down through the panels, so the controls of both are measured. One
        // caption that is too wide rejects the size for the whole window.
        for (const QLabel* label : findChildren<QLabel*>())
            fits = fits && metrics.horizontalAdvance(label->text()) <= label->width();
        for (const QPushButton* button : findChildren<QPushButton*>())
            fits = fits && metrics.horizontalAdvance(button->text()) + 4 <= button->width();
        if (fits) break;
    }
    // Set on the window, the font passes down to the child controls, which have none of their own.
    setFont(fitted);
}

void Form1::Form_Load()
{
    Label1->setText(QString());
}

void Form1::showEvent(QShowEvent* event)
{
    // Done at the first show only, so a window that is hidden and shown again stays where the user
    // moved it. Without a screen the flag stays unset and the next show tries again.
    if (!centred_ && screen() != nullptr) {
        centred_ = true;
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                        screen()->availableGeometry()));
    }
    QWidget::showEvent(event);
}

void Form1::closeEvent(QCloseEvent* event)
{
    // A run in progress is asked to stop at its next yield; the window closes once it has.
    if (running_) {
        // Command1_Click looks at this flag after the mux and calls close() again, which then gets
        // past the test above.
        closeRequested_ = true;
        // Ignoring the event keeps the window and its controls alive for the mux that is still on
        // the call stack.
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    // Other objects get the default treatment; the code below may assume one of the two panels.
    if (watched != Frame1 && watched != Frame2) return QWidget::eventFilter(watched, event);
    const bool writer = watched == Frame1;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // One cast serves both cases, because QDragEnterEvent derives from QDragMoveEvent.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // One usable file is enough to accept a mixed drag; the rest are left out when it is
        // dropped.
        if (Accepted(drag->mimeData(), writer).empty())
            drag->ignore();
        else
            drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // Copied out now, because the event and its data are gone by the time the queued call
        // runs.
        std::vector<std::string> files = Accepted(drop->mimeData(), writer);
        if (files.empty()) {
            drop->ignore();
            return true;
        }
        // The answer has to be given while the event still exists. The queued call below is bound
        // to this window and is discarded if the window is destroyed first.
        drop->acceptProposedAction();
        // Handled once the drag has ended: a message box must not hold up the drag source.
        QMetaObject::invokeMethod(
            this,
            [this, writer, files = std::move(files)] {
                // The reader shows one video, so further files of the drop are ignored.
                if (!writer) {
                    LoadVideo(files.front());
                    return;
                }
                // The first video becomes the source and later ones are passed over. The subtitles
                // are then added one by one, and a refused one doesn't hold back those after it.
                for (const std::string& f : files)
                    if (IsVideo(f)) {
                        SetSource(f);
                        break;
                    }
                for (const std::string& f : files)
                    if (IsSubtitle(f)) AddSubtitle(f);
            },
            Qt::QueuedConnection);
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

// Questions shared by both panels.

std::string Form1::ChooseFile(bool Save, const char* Filter, const std::string& Title)
{
    const std::string chosen = Save ? ask_.SaveFileDialog(this, Filter, Title, lastFolder_)
                                    : ask_.OpenFileDialog(this, Filter, Title, lastFolder_);
    // A cancelled dialog returns "" and leaves the starting folder alone.
    if (!chosen.empty()) lastFolder_ = FolderOfFile(chosen);
    return chosen;
}

bool Form1::ConfirmReplace(const std::string& Path)
{
    return !Exists(Path) ||
           ask_.Confirm(this, host::Quoted(Path) + " already exists. Replace it?", "Replace");
}

// Writer panel.

void Form1::SetSource(const std::string& Path)
{
    Text4->setText(PathText(Path));
    // A new source replaces the output name too, even one picked in the save dialog, which is why
    // the agreement to replace lapses with it.
    Text6->setText(PathText(mdlAttachment::MuxedName(Path)));
    // A proposed name: nobody has agreed yet to replace a file that is there.
    outputChosen_ = false;
    // Undoes the disabling in Command10_Click after the source was picked as output.
    Command1->setEnabled(true);
}

void Form1::Command8_Click()
{
    const std::string chosen = ChooseFile(false, kVideoFilter, kVideoSourceTitle);
    if (!chosen.empty()) SetSource(chosen);
}

void Form1::Command10_Click()
{
    const std::string chosen = ChooseFile(true, kVideoFilter, kVideoOutputTitle);
    if (chosen.empty()) return;
    // The source itself is refused before any question about replacing it.
    if (host::SameFile(chosen, PathBytes(Text4->text()))) {
        ask_.ErrorBox(this, mdlAttachment::kSameFileMessage);
        Text6->clear();
        // Mux stays off until a new source or an acceptable output is chosen.
        Command1->setEnabled(false);
        outputChosen_ = false;
        return;
    }
    // A "no" leaves the earlier output and its agreement as they were.
    if (!ConfirmReplace(chosen)) return;
    Text6->setText(PathText(chosen));
    Command1->setEnabled(true);
    // Spares the user a second question in Command1_Click, as replacing was settled just now.
    outputChosen_ = true;
}

void Form1::AddSubtitle(const std::string& Path)
{
    const QString text = PathText(Path);
    std::vector<std::string> paths;
    for (int i = 0; i < ListSubtitle->count(); ++i) {
        // Compares full paths: "/a/x.srt" and "/b/x.srt" pass here and are left to the check on
        // names below.
        if (ListSubtitle->item(i)->text() == text) {
            ask_.ErrorBox(this, kTwiceMessage);
            return;
        }
        paths.push_back(PathBytes(ListSubtitle->item(i)->text()));
    }
    // Two files of one name would make the second entry unreachable.
    paths.push_back(Path);
    // The check gets the whole list with the newcomer at its end, before the control is changed,
    // so a refusal needs no undoing.
    const std::string problem = mdlAttachment::SameNameProblem(paths);
    if (!problem.empty()) {
        ask_.ErrorBox(this, problem);
        return;
    }
    ListSubtitle->addItem(text);
}

void Form1::Command6_Click()
{
    const std::string chosen = ChooseFile(false, kSubtitleFilter, kSubtitleTitle);
    if (!chosen.empty()) AddSubtitle(chosen);
}

void Form1::Command7_Click()
{
    const QList<QListWidgetItem*> selected = ListSubtitle->selectedItems();
    // Deleting a QListWidgetItem also takes it out of its list. With nothing selected the click
    // does nothing.
    if (!selected.isEmpty()) delete selected.first();
}

void Form1::Command1_Click()
{
    // The run's yields process clicks too; a second run on top of this one is refused.
    if (running_) return;
    // No caption of an earlier run stays beside this one.
    Label1->clear();
    // The mux works from copies taken here, so changes to the list or the boxes during its yields
    // don't reach the run under way.
    std::vector<std::string> subtitles;
    for (int i = 0; i < ListSubtitle->count(); ++i)
        subtitles.push_back(PathBytes(ListSubtitle->item(i)->text()));
    const std::string input = PathBytes(Text4->text());
    const std::string output = PathBytes(Text6->text());
    // Without subtitles neither this test nor the replace question applies, and the call goes
    // straight to MuxVideo.
    if (!subtitles.empty() && input.empty()) {
        ask_.ErrorBox(this, kNoInputMessage);
        return;
    }
    // A proposed name was never shown in a save dialog: ask before an older file goes. The
    // mux's own checks (no output, the source itself) come first.
    if (!subtitles.empty() && !outputChosen_ && !output.empty() && !host::SameFile(input, output) &&
        !ConfirmReplace(output))
        return;
    // Set after the last early return, so that no refused click can leave it on and block later
    // ones.
    running_ = true;
    Feedback report(*this);
    mdlAttachment::MuxVideo(subtitles, input, output, places_, report);
    // Has to be cleared before close() below, or closeEvent would put the close off once more.
    running_ = false;
    if (closeRequested_) {
        // Reset first, so that a window that is shown again doesn't start with its messages
        // suppressed and its runs told to stop.
        closeRequested_ = false;
        close();
    }
}

// Reader panel.

void Form1::UpdateReaderButtons()
{
    const bool selected = !List1->selectedItems().isEmpty();
    Command4->setEnabled(selected);
    Command5->setEnabled(selected);
}

void Form1::ShowNames(const std::vector<std::string>& Names)
{
    List1->clear();
    for (const std::string& name : Names) {
        auto* item = new QListWidgetItem(nametext::ShowName(name));
        // The shown text may differ from the entry's name, so the exact bytes travel with the
        // item. Extracting, removing and playing use these bytes, not the text.
        item->setData(Qt::UserRole, QByteArray::fromStdString(name));
        List1->addItem(item);
    }
    // Called by hand, because clearing a list need not signal a change of selection, and the
    // buttons would stay enabled over an empty list.
    UpdateReaderButtons();
}

std::vector<std::string> Form1::ListedNames() const
{
    // Returns the stored bytes in list order; an empty list gives an empty vector, with which
    // Command2_Click still plays the video.
    std::vector<std::string> names;
    for (int i = 0; i < List1->count(); ++i)
        names.push_back(List1->item(i)->data(Qt::UserRole).toByteArray().toStdString());
    return names;
}

void Form1::LoadVideo(const std::string& Path, bool QuietWhenNone)
{
    // Set before loading, so a video that turns out to have no attachment can still be played.
    Text5->setText(PathText(Path));
    // Loaded to one side: loaded_ and the list keep their old contents until the outcome is known.
    mdlAttachment::LoadedAttachment fresh;
    Feedback report(*this, QuietWhenNone ? mdlAttachment::kNotFoundMessage : "");
    // A video without an attachment leaves nothing listed: its subtitles are not another's.
    if (!mdlAttachment::LoadAttachment(Path, fresh, places_, report)) {
        loaded_.reset();
        ShowNames({});
        return;
    }
    // Comes before ShowNames, since fresh has been moved from and the names are now read from
    // loaded_.
    loaded_ = std::move(fresh);
    ShowNames(loaded_->Names);
    // What is listed is explained once it shows.
    if (loaded_->Damaged) ask_.ErrorBox(this, loaded_->DamageMessage());
}

void Form1::Command9_Click()
{
    const std::string chosen = ChooseFile(false, kVideoFilter, kVideoSourceTitle);
    if (!chosen.empty()) LoadVideo(chosen);
}

void Form1::Command2_Click()
{
    const std::string video = PathBytes(Text5->text());
    if (video.empty()) {
        ask_.ErrorBox(this, kNoVideoToPlayMessage);
        return;
    }
    // With no attachment loaded the bundle path is empty and the list of names is empty too.
    const std::string bundle = loaded_ ? loaded_->Bundle.Path() : std::string();
    const host::Status played = mdlPlayer::PlayWithSubtitles(video, ListedNames(), bundle, places_);
    if (!played) ask_.ErrorBox(this, played.Message());
}

void Form1::Command4_Click()
{
    const QList<QListWidgetItem*> selected = List1->selectedItems();
    // The entry is read from the bundle of loaded_, so a selection alone is not enough.
    if (selected.isEmpty() || !loaded_) return;
    const std::string name = selected.first()->data(Qt::UserRole).toByteArray().toStdString();
    const std::string folder = FolderOfFile(PathBytes(Text5->text()));
    std::string written;
    // Making a file in a folder takes both write and search permission. errno is saved at once,
    // before later calls can change it, for the dialog title below.
    const int denied = ::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
    if (denied == 0) {
        const std::string target = mdlPlayer::EntryTarget(folder, name);
        // Looked up once and handed on as the user's consent: ExtractEntry is told to replace only
        // if something was there and the user agreed.
        const bool replace = Exists(target);
        if (replace && !ConfirmReplace(target)) return;
        const host::Status extracted =
            mdlPlayer::ExtractEntry(name, folder, replace, loaded_->Bundle.Path(), written);
        if (!extracted) {
            ask_.ErrorBox(this, extracted.Message());
            return;
        }
    } else {
        // The video's folder can't take the file (read-only, not ours, gone): the user
        // picks another place.
        const std::string chosen =
            ChooseFile(true, kSubtitleFilter,
                       "Can't write to " + host::Quoted(folder) + " (" + host::ErrorText(denied) +
                           "): save " + host::Quoted(nametext::ShowName(name).toStdString()) + " as");
        if (chosen.empty() || !ConfirmReplace(chosen)) return;
        // The result is a plain yes or no without a reason, so the message is put together here
        // from both names.
        if (!mdlBundleFile::ExtractFromBundle(loaded_->Bundle.Path(), name, chosen)) {
            ask_.ErrorBox(this, "Can't extract " + host::Quoted(name) + " to " + host::Quoted(chosen));
            return;
        }
        // The other branch gets this path from ExtractEntry; both then share the report below.
        written = chosen;
    }
    Label1->setText(PathText("Extracted to " + host::Quoted(written)));
}

void Form1::Command5_Click()
{
    // An edit of a video that a running mux may be reading waits for the mux.
    const QList<QListWidgetItem*> selected = List1->selectedItems();
    if (running_ || selected.isEmpty() || !loaded_) return;
    const std::string name = selected.first()->data(Qt::UserRole).toByteArray().toStdString();
    // A copy, because LoadVideo takes the path by reference and replaces loaded_ while it runs.
    const std::string video = loaded_->Video;
    // The question shows the readable form of the name, while the removal below is given the exact
    // bytes.
    const std::string question = "Remove " + host::Quoted(nametext::ShowName(name).toStdString()) +
                                 " from " + host::Quoted(video) + "?";
    if (!ask_.Confirm(this, question, "Remove")) return;
    Feedback report(*this);
    // When the removal fails or is stopped, the list and the loaded attachment stay as they are.
    if (!mdlAttachment::RemoveFromVideo(video, {name}, false, places_, report)) return;
    // Removing the only entry leaves the plain video: an empty list, no surprise message.
    LoadVideo(video, List1->count() == 1);
}
