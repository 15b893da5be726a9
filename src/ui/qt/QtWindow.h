#pragma once

#include "platform/Folders.h"
#include "ui/WindowLogic.h"
#include "ui/WindowView.h"

#include <QIcon>
#include <QWidget>

#include <map>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace ui {
class Dialogs;
class Settings;
} // namespace ui

// The program's only window, drawn with Qt: the controls of the layout table under their
// object names (findChild finds them). Clicks, drops and the close go to WindowLogic, which
// does everything else through the WindowView side of this class.
class QtWindow : public QWidget, private WindowView {
    Q_OBJECT

public:
    // Places are the folders the core works in; Ask answers every question to the user;
    // Remembered keeps the dialogs' folders and the window's place across runs.
    QtWindow(const platform::Places& Places, ui::Dialogs& Ask, ui::Settings& Remembered, QWidget* Parent = nullptr);
    ~QtWindow() override;

    // The files the program was started with (WindowLogic::OpenFiles).
    void OpenFiles(const std::vector<std::string>& Files);

    // The program's icon: the installed theme's, else the copy built into the program.
    static QIcon Icon();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FitFont();
    // Every control where layout::Arranged puts it in the window's present size.
    void Arrange();
    // A caption or status line as much as fits, cut in the middle; the whole in its tooltip.
    void ShowLine(Field Which);

    QLineEdit* Edit(Field Which) const; // the path fields
    QLabel* Line(Field Which) const;    // the progress caption and the status lines
    QListWidget* Widget(List Which) const;
    QPushButton* Widget(Button Which) const;

    std::string Text(Field Which) const override;
    void SetText(Field Which, const std::string& Bytes) override;
    std::size_t Count(List Which) const override;
    std::string Item(List Which, std::size_t Index) const override;
    void AddItem(List Which, const std::string& Bytes, const std::string& Shown, const std::string& Tip) override;
    void RemoveItem(List Which, std::size_t Index) override;
    void ClearItems(List Which) override;
    std::optional<std::size_t> Selected(List Which) const override;
    void SetEnabled(Button Which, bool Enabled) override;
    void SetEnabled(List Which, bool Enabled) override;
    void SetCaption(Button Which, const std::string& Caption) override;
    void SetFocus(Button Which) override;
    void ProcessEvents() override;
    void Close() override;
    ui::WindowHandle DialogOwner() override;
    std::optional<Shape> WindowShape() const override;
    void Reshape(const Shape& To) override;
    std::optional<Point> Position() const override;
    bool MoveTo(Point Where) override;

    // The panel a drop lands on.
    QGroupBox* writer_;
    QGroupBox* reader_;

    // The caption and the status lines whole, as the logic set them.
    std::map<Field, QString> lines_;

    WindowLogic logic_;
    bool placed_ = false; // centred when shown, or moved where the last run ended
};
