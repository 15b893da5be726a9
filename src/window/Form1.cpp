#include "window/Form1.h"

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

using nametext::PathBytes;
using nametext::PathText;

namespace {

constexpr const char* kVideoFilter = "RMVB File (*.rmvb, *.rm)|*.rmvb;*.rm";
constexpr const char* kSubtitleFilter = "Subtitle File (*.sub, *.ssa, *.srt)|*.sub;*.ssa;*.srt";
constexpr const char* kVideoSourceTitle = "Choose Real Video Source File";
constexpr const char* kVideoOutputTitle = "Choose Real Video Output File";
constexpr const char* kSubtitleTitle = "Choose Subtitle Source File";
constexpr const char* kTwiceMessage = "Error u can't add twice the same file !";

// The client area, in twips: wide enough for both panels side by side.
constexpr int kClientWidth = 10575;
constexpr int kClientHeight = 5040;

bool HasSuffix(const std::string& Path, std::initializer_list<const char*> Suffixes)
{
    const QString suffix = QFileInfo(PathText(Path)).suffix().toLower();
    for (const char* s : Suffixes)
        if (suffix == QLatin1String(s)) return true;
    return false;
}

bool IsVideo(const std::string& Path) { return HasSuffix(Path, {"rm", "rmvb"}); }
bool IsSubtitle(const std::string& Path) { return HasSuffix(Path, {"sub", "ssa", "srt"}); }

// The local files of a drag, as bytes, that the panel takes: videos, and on the writer
// panel subtitle files too.
std::vector<std::string> Accepted(const QMimeData* Data, bool Writer)
{
    std::vector<std::string> files;
    if (Data == nullptr || !Data->hasUrls()) return files;
    for (const QUrl& url : Data->urls()) {
        if (!url.isLocalFile()) continue;
        const std::string path = PathBytes(url.toLocalFile());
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
    explicit Feedback(Form1& Form) : form_(Form) {}

    void Progress(const std::string& caption) override
    {
        form_.Label1->setText(QString::fromStdString(caption));
    }

    bool Yield() override
    {
        QCoreApplication::processEvents();
        return !form_.closeRequested_;
    }

    void Message(const std::string& text) override
    {
        if (!form_.closeRequested_) form_.ask_.ErrorBox(&form_, text);
    }

private:
    Form1& form_;
};

int Form1::TwipsToPixels(int Twips, int LogicalDpi)
{
    return static_cast<int>((static_cast<long long>(Twips) * LogicalDpi + 720) / 1440);
}

Form1::Form1(const host::Folders& Places, host::Dialogs& Ask, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      places_(Places), ask_(Ask)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Tarnwick v1.0"));
    const int dpiX = logicalDpiX();
    const int dpiY = logicalDpiY();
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
        e->setReadOnly(true);
        e->setAcceptDrops(false); // drops go to the panel
        place(e, name, l, t, w, h);
        return e;
    };
    const auto list = [&](QWidget* in, const char* name, int l, int t, int w, int h) {
        auto* lw = new QListWidget(in);
        lw->setSelectionMode(QAbstractItemView::SingleSelection);
        lw->setAcceptDrops(false);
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
    Command4->setEnabled(false);
    Command5->setEnabled(false);

    FitFont();

    // Keyboard focus order; frames and labels take no focus.
    QWidget* const order[] = {Command1, ListSubtitle, Command6, Text4, Command7,
                              Command8, Text5, Command9, List1, Text6,
                              Command10, Command5, Command4, Command2};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
    Command1->setFocus();

    for (QGroupBox* panel : {Frame1, Frame2}) {
        panel->setAcceptDrops(true);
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
    connect(List1, &QListWidget::itemSelectionChanged, this,
            [this] { Command4->setEnabled(!List1->selectedItems().isEmpty()); });

    Form_Load();
}

Form1::~Form1() = default;

void Form1::FitFont()
{
    // The layout was drawn for a narrow 8-point font; points follow the DPI like the twips
    // do. A wider font is made smaller until every caption fits its control.
    QFont fitted = font();
    for (qreal size = 8; size >= 6; size -= 0.5) {
        fitted.setPointSizeF(size);
        const QFontMetrics metrics(fitted);
        bool fits = true;
        for (const QLabel* label : findChildren<QLabel*>())
            fits = fits && metrics.horizontalAdvance(label->text()) <= label->width();
        for (const QPushButton* button : findChildren<QPushButton*>())
            fits = fits && metrics.horizontalAdvance(button->text()) + 4 <= button->width();
        if (fits) break;
    }
    setFont(fitted);
}

void Form1::Form_Load()
{
    Label1->setText(QString());
}

void Form1::showEvent(QShowEvent* event)
{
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
        closeRequested_ = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != Frame1 && watched != Frame2) return QWidget::eventFilter(watched, event);
    const bool writer = watched == Frame1;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (Accepted(drag->mimeData(), writer).empty())
            drag->ignore();
        else
            drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        std::vector<std::string> files = Accepted(drop->mimeData(), writer);
        if (files.empty()) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        // Handled once the drag has ended: a message box must not hold up the drag source.
        QMetaObject::invokeMethod(
            this,
            [this, writer, files = std::move(files)] {
                if (!writer) {
                    LoadVideo(files.front());
                    return;
                }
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

// Writer panel.

void Form1::SetSource(const std::string& Path)
{
    Text4->setText(PathText(Path));
    Text6->setText(PathText(mdlAttachment::MuxedName(Path)));
}

void Form1::Command8_Click()
{
    const std::string chosen =
        ask_.OpenFileDialog(this, kVideoFilter, kVideoSourceTitle, places_.Program);
    if (!chosen.empty()) SetSource(chosen);
}

void Form1::Command10_Click()
{
    const std::string chosen =
        ask_.SaveFileDialog(this, kVideoFilter, kVideoOutputTitle, places_.Program);
    if (chosen.empty()) return;
    Text6->setText(PathText(chosen));
    Command1->setEnabled(true);
    if (host::SameFile(chosen, PathBytes(Text4->text()))) {
        ask_.ErrorBox(this, mdlAttachment::kSameFileMessage);
        Text6->clear();
        Command1->setEnabled(false);
    }
}

void Form1::AddSubtitle(const std::string& Path)
{
    const QString text = PathText(Path);
    for (int i = 0; i < ListSubtitle->count(); ++i) {
        if (ListSubtitle->item(i)->text() == text) {
            ask_.ErrorBox(this, kTwiceMessage);
            return;
        }
    }
    ListSubtitle->addItem(text);
}

void Form1::Command6_Click()
{
    const std::string chosen =
        ask_.OpenFileDialog(this, kSubtitleFilter, kSubtitleTitle, places_.Program);
    if (!chosen.empty()) AddSubtitle(chosen);
}

void Form1::Command7_Click()
{
    const QList<QListWidgetItem*> selected = ListSubtitle->selectedItems();
    if (!selected.isEmpty()) delete selected.first();
}

void Form1::Command1_Click()
{
    // The run's yields process clicks too; a second run on top of this one is refused.
    if (running_) return;
    std::vector<std::string> subtitles;
    for (int i = 0; i < ListSubtitle->count(); ++i)
        subtitles.push_back(PathBytes(ListSubtitle->item(i)->text()));
    running_ = true;
    Feedback report(*this);
    mdlAttachment::MuxVideo(subtitles, PathBytes(Text4->text()), PathBytes(Text6->text()),
                            places_, report);
    running_ = false;
    if (closeRequested_) {
        closeRequested_ = false;
        close();
    }
}

// Reader panel.

void Form1::ShowNames(const std::vector<std::string>& Names)
{
    List1->clear();
    for (const std::string& name : Names) {
        auto* item = new QListWidgetItem(nametext::ShowName(name));
        item->setData(Qt::UserRole, QByteArray::fromStdString(name));
        List1->addItem(item);
    }
}

std::vector<std::string> Form1::ListedNames() const
{
    std::vector<std::string> names;
    for (int i = 0; i < List1->count(); ++i)
        names.push_back(List1->item(i)->data(Qt::UserRole).toByteArray().toStdString());
    return names;
}

void Form1::LoadVideo(const std::string& Path)
{
    Text5->setText(PathText(Path));
    std::vector<std::string> names;
    Feedback report(*this);
    // A video without an attachment leaves nothing listed: its subtitles are not another's.
    if (mdlAttachment::LoadAttachment(Path, names, places_, report))
        ShowNames(names);
    else
        List1->clear();
}

void Form1::Command9_Click()
{
    const std::string chosen =
        ask_.OpenFileDialog(this, kVideoFilter, kVideoSourceTitle, places_.Program);
    if (!chosen.empty()) LoadVideo(chosen);
}

void Form1::Command2_Click()
{
    const host::Status played =
        mdlPlayer::PlayWithSubtitles(PathBytes(Text5->text()), ListedNames(), places_);
    if (!played) ask_.ErrorBox(this, played.Message());
}

void Form1::Command4_Click()
{
    const QList<QListWidgetItem*> selected = List1->selectedItems();
    if (selected.isEmpty()) return;
    const std::string name = selected.first()->data(Qt::UserRole).toByteArray().toStdString();
    // The video's folder without its trailing '/' ("" for the root, whose entries then
    // become "/name").
    std::string folder = host::FolderOf(host::AbsolutePath(PathBytes(Text5->text())));
    if (!folder.empty() && folder.back() == '/') folder.pop_back();
    const std::string target = mdlPlayer::EntryTarget(folder, name);
    bool replace = false;
    if (mdlFileExist::FileExist(target)) {
        if (!ask_.AskYesNo(this, "\"" + target + "\" already exists. Replace it?")) return;
        replace = true;
    }
    std::string written;
    const host::Status extracted = mdlPlayer::ExtractEntry(name, folder, replace, places_, written);
    if (!extracted) ask_.ErrorBox(this, extracted.Message());
}
