/*
 * Answers the window's questions with Qt dialogs: file choices pass straight to mdlOpenFile, while
 * a message box is built on the stack, filled by its SetUp function and run with exec(), which
 * blocks until the user closes it. The SetUp functions only configure the box they are given and
 * don't show it.
 */
#include "host/QtDialogs.h"

#include "host/mdlOpenFile.h"

#include <QMessageBox>
#include <QString>

namespace host {

std::string QtDialogs::OpenFileDialog(QWidget* Owner, const std::string& Filter,
                                      const std::string& Title, const std::string& InitialDir)
{
    return mdlOpenFile::OpenFileDialog(Owner, Filter, Title, InitialDir);
}

std::string QtDialogs::SaveFileDialog(QWidget* Owner, const std::string& Filter,
                                      const std::string& Title, const std::string& InitialDir)
{
    return mdlOpenFile::SaveFileDialog(Owner, Filter, Title, InitialDir);
}

void SetUpErrorBox(QMessageBox& Box, const std::string& Text)
{
    Box.setIcon(QMessageBox::Warning);
    Box.setWindowTitle(QStringLiteral("Error"));
    Box.setText(QString::fromStdString(Text));
    Box.setStandardButtons(QMessageBox::Ok);
    Box.setWindowModality(Qt::ApplicationModal);
}

void SetUpQuestion(QMessageBox& Box, const std::string& Text)
{
    Box.setIcon(QMessageBox::Question);
    Box.setWindowTitle(QStringLiteral("Tarnwick v1.0"));
    Box.setText(QString::fromStdString(Text));
    Box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // Pressing Enter straight away answers No, so agreeing takes a deliberate choice.
    Box.setDefaultButton(QMessageBox::No);
    Box.setWindowModality(Qt::ApplicationModal);
}

void QtDialogs::ErrorBox(QWidget* Owner, const std::string& Text)
{
    QMessageBox box(Owner);
    SetUpErrorBox(box, Text);
    box.exec();
}

bool QtDialogs::AskYesNo(QWidget* Owner, const std::string& Text)
{
    QMessageBox box(Owner);
    SetUpQuestion(box, Text);
    // Escape counts as No, the box's only button with a rejecting role, so dismissing the question
    // returns false.
    return box.exec() == QMessageBox::Yes;
}

} // namespace host
