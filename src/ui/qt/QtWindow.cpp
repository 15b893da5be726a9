#include "ui/qt/QtWindow.h"

#include "ui/Layout.h"
#include "ui/NameText.h"
#include "ui/Placement.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QUrl>
#include <QWindow>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// A path as the file system spells it, for a text box, and back.
QString PathText(const std::string& Path) { return QFile::decodeName(QByteArray::fromStdString(Path)); }
std::string PathBytes(const QString& Text) { return QFile::encodeName(Text).toStdString(); }

template <class T>
T* Child(const QWidget& Form, const char* Name)
{
    return Form.findChild<T*>(QLatin1String(Name));
}

// The local files of a drag, as bytes. All of them go to the logic, which says what the
// panel does not take.
std::vector<std::string> Accepted(const QMimeData* Data)
{
    std::vector<std::string> files;
    if (Data == nullptr || !Data->hasUrls()) return files;
    for (const QUrl& url : Data->urls())
        if (url.isLocalFile()) files.push_back(PathBytes(url.toLocalFile()));
    return files;
}

} // namespace

QtWindow::QtWindow(const platform::Places& Places, ui::Dialogs& Ask, ui::Settings& Remembered, QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint),
      logic_(*this, Places, Ask, Remembered)
{
    using layout::Kind;
    using layout::TwipsToPixels;
    setObjectName(QLatin1String(layout::kWindowName));
    setWindowTitle(QString::fromLatin1(layout::kTitle));
    const int dpiX = logicalDpiX();
    const int dpiY = logicalDpiY();
    // The design's size first; never smaller, unless the screen's free area is.
    const QSize design(TwipsToPixels(layout::kClientWidth, dpiX), TwipsToPixels(layout::kClientHeight, dpiY));
    const QScreen* at = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    setMinimumSize(at != nullptr ? design.boundedTo(at->availableGeometry().size()) : design);
    resize(design);

    for (const layout::Control& c : layout::kControls) {
        QWidget* in = std::string_view(c.In) == layout::kWindowName ? this : Child<QWidget>(*this, c.In);
        const QString caption = QString::fromLatin1(c.Caption);
        QWidget* w = nullptr;
        switch (c.Type) {
        case Kind::Frame:
            w = new QGroupBox(caption, in);
            break;
        case Kind::Label: {
            auto* l = new QLabel(caption, in);
            // Paths and names are shown as they are, never read as markup.
            l->setTextFormat(Qt::PlainText);
            w = l;
            break;
        }
        case Kind::Button: {
            auto* b = new QPushButton(QString::fromStdString(layout::Marked(c.Name, c.Caption)), in);
            // Return presses the focused button, as Space does.
            b->setAutoDefault(true);
            w = b;
            break;
        }
        case Kind::TextBox: {
            // A path may be typed or pasted; the logic takes it on Return or when the field is left.
            auto* e = new QLineEdit(in);
            e->setAcceptDrops(false); // drops go to the panel
            w = e;
            break;
        }
        case Kind::ListBox: {
            auto* lw = new QListWidget(in);
            lw->setSelectionMode(QAbstractItemView::SingleSelection);
            lw->setAcceptDrops(false);
            lw->viewport()->setAcceptDrops(false);
            w = lw;
            break;
        }
        }
        w->setObjectName(QLatin1String(c.Name));
        w->setGeometry(TwipsToPixels(c.Left, dpiX), TwipsToPixels(c.Top, dpiY), TwipsToPixels(c.Width, dpiX),
                       TwipsToPixels(c.Height, dpiY));
    }
    writer_ = Child<QGroupBox>(*this, layout::kWriterPanel);
    reader_ = Child<QGroupBox>(*this, layout::kReaderPanel);
    setWindowIcon(Icon());

    FitFont();

    for (std::size_t i = 0; i + 1 < std::size(layout::kTabOrder); ++i)
        setTabOrder(Child<QWidget>(*this, layout::kTabOrder[i]), Child<QWidget>(*this, layout::kTabOrder[i + 1]));

    for (QGroupBox* panel : {writer_, reader_}) {
        panel->setAcceptDrops(true);
        panel->installEventFilter(this);
    }
    // Delete in a list, and the caption and status lines cut anew when their room changes.
    Widget(List::Subtitles)->installEventFilter(this);
    Widget(List::Entries)->installEventFilter(this);
    for (const Field line : {Field::Progress, Field::WriterStatus, Field::ReaderStatus})
        Line(line)->installEventFilter(this);
    for (const Field path : {Field::Source, Field::Output, Field::ReaderVideo})
        connect(Edit(path), &QLineEdit::editingFinished, this, [this, path] { logic_.OnPathEntered(path); });

    for (const auto& [button, name] : layout::kButtons)
        connect(Child<QPushButton>(*this, name), &QPushButton::clicked, this,
                [this, button = button] { logic_.Click(button); });
    connect(Widget(List::Entries), &QListWidget::itemSelectionChanged, this, [this] { logic_.OnEntrySelected(); });

    logic_.OnLoad();
}

QtWindow::~QtWindow()
{
    // The fields lose the focus as the window goes, after the logic has gone.
    for (const Field path : {Field::Source, Field::Output, Field::ReaderVideo}) Edit(path)->disconnect(this);
}

void QtWindow::OpenFiles(const std::vector<std::string>& Files) { logic_.OpenFiles(Files); }

QIcon QtWindow::Icon()
{
    // The resource lives in a static library: named here, so that the linker keeps it.
    static const bool registered = [] {
        Q_INIT_RESOURCE(Icon);
        return true;
    }();
    (void)registered;
    return QIcon::fromTheme(QStringLiteral("org.tarnwick.Tarnwick"),
                            QIcon(QStringLiteral(":/icons/org.tarnwick.Tarnwick.svg")));
}

void QtWindow::FitFont()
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
        for (const layout::Control& c : layout::kControls)
            if (c.Type == layout::Kind::Button)
                fits = fits && metrics.horizontalAdvance(QString::fromLatin1(c.Caption)) + 4 <=
                                   Child<QPushButton>(*this, c.Name)->width();
        if (fits) break;
    }
    setFont(fitted);
}

void QtWindow::Arrange()
{
    const int dpiX = logicalDpiX();
    const int dpiY = logicalDpiY();
    for (const layout::Control& c : layout::kControls) {
        const layout::Box at = layout::Arranged(c, width(), height(), dpiX, dpiY);
        Child<QWidget>(*this, c.Name)->setGeometry(at.Left, at.Top, at.Width, at.Height);
    }
}

void QtWindow::resizeEvent(QResizeEvent* event)
{
    Arrange();
    QWidget::resizeEvent(event);
}

bool QtWindow::event(QEvent* event)
{
    // Back at the front: another program may have changed the reader's video meanwhile.
    if (event->type() == QEvent::WindowActivate) logic_.OnActivated();
    return QWidget::event(event);
}

void QtWindow::showEvent(QShowEvent* event)
{
    // Centred unless placed, or maximized as the last run ended.
    if (!placed_ && screen() != nullptr) {
        placed_ = true;
        if (!isMaximized()) {
            const QRect free = screen()->availableGeometry();
            const ui::Rect centred =
                ui::CentredIn({0, 0, width(), height()}, {free.x(), free.y(), free.width(), free.height()});
            setGeometry(centred.Left, centred.Top, centred.Width, centred.Height);
        }
    }
    QWidget::showEvent(event);
}

void QtWindow::closeEvent(QCloseEvent* event)
{
    if (!logic_.OnCloseRequested()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

bool QtWindow::eventFilter(QObject* watched, QEvent* event)
{
    for (const Field line : {Field::Progress, Field::WriterStatus, Field::ReaderStatus}) {
        if (watched != Line(line)) continue;
        if (event->type() == QEvent::Resize || event->type() == QEvent::FontChange) ShowLine(line);
        return QWidget::eventFilter(watched, event);
    }
    for (const auto& [list, button] :
         {std::pair{List::Subtitles, Button::DeleteSubtitle}, std::pair{List::Entries, Button::Remove}}) {
        if (watched != Widget(list)) continue;
        // The same handler as the button beside the list; the logic asks before an entry goes.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete &&
            static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
            logic_.Click(button);
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    if (watched != writer_ && watched != reader_) return QWidget::eventFilter(watched, event);
    const WindowLogic::Panel panel = watched == writer_ ? WindowLogic::Panel::Writer : WindowLogic::Panel::Reader;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (Accepted(drag->mimeData()).empty())
            drag->ignore();
        else
            drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        std::vector<std::string> files = Accepted(drop->mimeData());
        if (files.empty()) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        // Handled once the drag has ended: a message box must not hold up the drag source.
        QMetaObject::invokeMethod(
            this, [this, panel, files = std::move(files)] { logic_.FilesDropped(panel, files); }, Qt::QueuedConnection);
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

// The view the logic acts on.

QLineEdit* QtWindow::Edit(Field Which) const { return Child<QLineEdit>(*this, layout::Name(Which)); }

QLabel* QtWindow::Line(Field Which) const { return Child<QLabel>(*this, layout::Name(Which)); }

QListWidget* QtWindow::Widget(List Which) const { return Child<QListWidget>(*this, layout::Name(Which)); }

QPushButton* QtWindow::Widget(Button Which) const { return Child<QPushButton>(*this, layout::Name(Which)); }

namespace {

bool IsLine(WindowView::Field Which)
{
    return Which == WindowView::Field::Progress || Which == WindowView::Field::WriterStatus ||
           Which == WindowView::Field::ReaderStatus;
}

} // namespace

std::string QtWindow::Text(Field Which) const
{
    if (!IsLine(Which)) return PathBytes(Edit(Which)->text());
    const auto found = lines_.find(Which);
    return found == lines_.end() ? std::string() : PathBytes(found->second);
}

void QtWindow::SetText(Field Which, const std::string& Bytes)
{
    if (IsLine(Which)) {
        lines_[Which] = PathText(Bytes);
        ShowLine(Which);
    } else {
        Edit(Which)->setText(PathText(Bytes));
    }
}

void QtWindow::ShowLine(Field Which)
{
    QLabel* line = Line(Which);
    const QString& whole = lines_[Which];
    line->setText(line->fontMetrics().elidedText(whole, Qt::ElideMiddle, line->contentsRect().width()));
    line->setToolTip(whole);
}

std::size_t QtWindow::Count(List Which) const { return static_cast<std::size_t>(Widget(Which)->count()); }

std::string QtWindow::Item(List Which, std::size_t Index) const
{
    return Widget(Which)->item(static_cast<int>(Index))->data(Qt::UserRole).toByteArray().toStdString();
}

void QtWindow::AddItem(List Which, const std::string& Bytes, const std::string& Shown, const std::string& Tip)
{
    // File names and folders read as the file system spells them; entry names come as
    // UTF-8 with every odd byte made visible.
    auto* item = new QListWidgetItem(Which == List::Entries ? QString::fromStdString(Shown) : PathText(Shown));
    item->setData(Qt::UserRole, QByteArray::fromStdString(Bytes));
    if (!Tip.empty()) item->setToolTip(PathText(Tip));
    Widget(Which)->addItem(item);
}

void QtWindow::RemoveItem(List Which, std::size_t Index) { delete Widget(Which)->takeItem(static_cast<int>(Index)); }

void QtWindow::ClearItems(List Which) { Widget(Which)->clear(); }

std::optional<std::size_t> QtWindow::Selected(List Which) const
{
    const QListWidget* list = Widget(Which);
    const QList<QListWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty()) return std::nullopt;
    return static_cast<std::size_t>(list->row(selected.first()));
}

void QtWindow::SetEnabled(Button Which, bool Enabled) { Widget(Which)->setEnabled(Enabled); }

void QtWindow::SetEnabled(List Which, bool Enabled) { Widget(Which)->setEnabled(Enabled); }

void QtWindow::SetCaption(Button Which, const std::string& Caption)
{
    Widget(Which)->setText(QString::fromStdString(layout::Marked(layout::Name(Which), Caption)));
}

void QtWindow::SetFocus(Button Which) { Widget(Which)->setFocus(); }

void QtWindow::ProcessEvents() { QCoreApplication::processEvents(); }

void QtWindow::Close() { close(); }

ui::WindowHandle QtWindow::DialogOwner() { return static_cast<QWidget*>(this); }

namespace {

// Wayland ("wayland", "wayland-egl"...) places windows itself and tells nobody where.
bool PlacesWindows() { return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

} // namespace

std::optional<WindowView::Shape> QtWindow::WindowShape() const
{
    // The size it comes back to when maximized.
    const QSize size = isMaximized() ? normalGeometry().size() : this->size();
    return Shape{layout::PixelsToTwips(size.width(), logicalDpiX()),
                 layout::PixelsToTwips(size.height(), logicalDpiY()), isMaximized()};
}

void QtWindow::Reshape(const Shape& To)
{
    resize(QSize(layout::TwipsToPixels(To.Width, logicalDpiX()), layout::TwipsToPixels(To.Height, logicalDpiY()))
               .expandedTo(minimumSize()));
    if (To.Maximized) setWindowState(windowState() | Qt::WindowMaximized);
}

std::optional<WindowView::Point> QtWindow::Position() const
{
    if (!PlacesWindows()) return std::nullopt;
    return Point{pos().x(), pos().y()};
}

bool QtWindow::MoveTo(Point Where)
{
    if (!PlacesWindows()) return false;
    std::vector<ui::Rect> areas;
    for (const QScreen* s : QGuiApplication::screens()) {
        const QRect free = s->availableGeometry();
        areas.push_back({free.x(), free.y(), free.width(), free.height()});
    }
    // The frame is known once the window system has made the window; it is made here so
    // that the whole frame is placed.
    create();
    QSize size = frameGeometry().size();
    if (frameGeometry() == geometry() && windowHandle() != nullptr) {
        const QMargins frame = windowHandle()->frameMargins();
        size += QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    }
    const std::optional<ui::Rect> placed = ui::PlaceWindow({Where.X, Where.Y, size.width(), size.height()}, areas);
    // Off every screen: showEvent centres it, as a new window.
    if (!placed) return false;
    move(placed->Left, placed->Top);
    placed_ = true;
    return placed->Left == Where.X && placed->Top == Where.Y;
}