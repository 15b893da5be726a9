/*
 * Puts the program's questions to the user through Qt. The file choosers pass straight on to
 * filedialog, with the owner handle turned back into a widget. The message boxes are built in two
 * steps: a free function prepares a box without showing it, then the method runs it and reads the
 * answer.
 */
#include "ui/qt/QtDialogs.h"

#include "ui/Layout.h"

#include "ui/qt/FileDialogs.h"

#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace ui {

namespace {

// Owner must come from a QWidget pointer, as QtWindow::DialogOwner makes it; the cast checks
// nothing at run time.
QWidget* Widget(WindowHandle Owner) { return static_cast<QWidget*>(Owner); }

} // namespace

std::string QtDialogs::OpenFileDialog(WindowHandle Owner, const std::string& Filter, const std::string& Title,
                                      const std::string& InitialDir)
{
    return filedialog::OpenFileDialog(Widget(Owner), Filter, Title, InitialDir);
}

std::vector<std::string> QtDialogs::OpenFilesDialog(WindowHandle Owner, const std::string& Filter,
                                                    const std::string& Title, const std::string& InitialDir)
{
    return filedialog::OpenFilesDialog(Widget(Owner), Filter, Title, InitialDir);
}

std::string QtDialogs::SaveFileDialog(WindowHandle Owner, const std::string& Filter, const std::string& Title,
                                      const std::string& InitialDir)
{
    return filedialog::SaveFileDialog(Widget(Owner), Filter, Title, InitialDir);
}

void SetUpErrorBox(QMessageBox& Box, const std::string& Text)
{
    Box.setIcon(QMessageBox::Warning);
    Box.setWindowTitle(QStringLiteral("Error"));
    Box.setText(QString::fromStdString(Text));
    Box.setStandardButtons(QMessageBox::Ok);
    // exec() would make the box modal by itself; set here, it also holds for a box opened with
    // show().
    Box.setWindowModality(Qt::ApplicationModal);
}

QAbstractButton* SetUpConfirm(QMessageBox& Box, const std::string& Text, const std::string& Action,
                              const std::string& Decline)
{
    Box.setIcon(QMessageBox::Question);
    Box.setWindowTitle(QString::fromLatin1(layout::kTitle));
    Box.setText(QString::fromStdString(Text));
    // Buttons named after what they do; a stray Enter or Escape changes nothing.
    QPushButton* act = Box.addButton(QString::fromStdString(Action), QMessageBox::AcceptRole);
    QPushButton* cancel = Box.addButton(QString::fromStdString(Decline), QMessageBox::RejectRole);
    Box.setDefaultButton(cancel);
    // Closing the box from its title bar counts as this button too.
    Box.setEscapeButton(cancel);
    Box.setWindowModality(Qt::ApplicationModal);
    // Box owns the button, so the pointer is good only as long as Box lives.
    return act;
}

void QtDialogs::ErrorBox(WindowHandle Owner, const std::string& Text)
{
    QMessageBox box(Widget(Owner));
    SetUpErrorBox(box, Text);
    // Runs a nested event loop, so queued calls and timers of the program still arrive while the
    // box is up.
    box.exec();
}

bool QtDialogs::Confirm(WindowHandle Owner, const std::string& Text, const std::string& Action,
                        const std::string& Decline)
{
    QMessageBox box(Widget(Owner));
    QAbstractButton* act = SetUpConfirm(box, Text, Action, Decline);
    box.exec();
    // Compares buttons, not exec()'s result; Escape reports the Decline button as clicked, which
    // gives false.
    return box.clickedButton() == act;
}

} // namespace ui
