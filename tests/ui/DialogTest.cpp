/*
 * Checks the file and message dialogs at two levels: what the setup functions put into a dialog,
 * and how a live confirmation answers. The setup tests build Qt dialogs on the stack, pass them to
 * the function under test and read the properties back without showing them. The filter tests feed
 * bar-separated filter strings to two converters, one giving a NUL-separated list and the other Qt
 * name filters. The last test runs the modal question for real, with a timer answering it from
 * inside the dialog's own event loop, so it needs a running QApplication.
 */
#include "ui/qt/FileDialogs.h"
#include "ui/qt/QtDialogs.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <utility>

namespace {

TEST(DialogFilter, EndsWithOneBarAndSeparatesWithNul)
{
    using namespace std::string_literals;
    // The s suffix keeps the embedded NULs; a plain literal would end at the first one. "A|*.a|"
    // already ends with a bar and gains no second, while the empty filter still yields a single
    // NUL.
    const std::pair<std::string, std::string> cases[] = {
        {"RMVB File (*.rmvb, *.rm)|*.rmvb;*.rm", "RMVB File (*.rmvb, *.rm)\0*.rmvb;*.rm\0"s},
        {"A|*.a|", "A\0*.a\0"s},
        {"A|*.a|B|*.b", "A\0*.a\0B\0*.b\0"s},
        {"", "\0"s},
    };
    for (const auto& [filter, list] : cases) EXPECT_EQ(ui::DialogFilter(filter), list) << filter;
}

TEST(NameFilters, ShowTheDescriptionAndMatchEveryPattern)
{
    EXPECT_EQ(filedialog::NameFilters("RMVB File (*.rmvb, *.rm)|*.rmvb;*.rm"),
              QStringList{"RMVB File (*.rmvb, *.rm) (*.rmvb *.rm)"});
    // "Dangling" has a description but no pattern after it, so three descriptions give only two
    // filters.
    EXPECT_EQ(filedialog::NameFilters("Subtitle File (*.sub, *.ssa, *.srt)|*.sub;*.ssa;*.srt|"
                                      "All|*|Dangling"),
              (QStringList{"Subtitle File (*.sub, *.ssa, *.srt) (*.sub *.ssa *.srt)", "All (*)"}));

    // What Qt itself makes of them: the combo shows the description, the file list
    // filters on the patterns.
    QFileDialog dialog;
    filedialog::SetUpFileDialog(dialog, false, "RMVB File (*.rmvb, *.rm)|*.rmvb;*.rm", "T", "/");
    // Found by the object name Qt gives the widget in its own dialog; a null here ends the test
    // before it is dereferenced.
    auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), QStringLiteral("RMVB File (*.rmvb, *.rm)"));
    auto* model = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->nameFilters(), (QStringList{"*.rmvb", "*.rm"}));
}

TEST(SetUpFileDialog, OpenNeedsAnExistingFileAndSaveLeavesReplacingToTheWindow)
{
    QFileDialog open;
    filedialog::SetUpFileDialog(open, false, "A|*.a", "Choose Real Video Source File", "/tmp");
    EXPECT_EQ(open.windowTitle(), QStringLiteral("Choose Real Video Source File"));
    EXPECT_EQ(open.directory().absolutePath(), QStringLiteral("/tmp"));
    EXPECT_EQ(open.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(open.fileMode(), QFileDialog::ExistingFile);

    QFileDialog save;
    filedialog::SetUpFileDialog(save, true, "A|*.a", "Choose Real Video Output File", "/tmp");
    EXPECT_EQ(save.windowTitle(), QStringLiteral("Choose Real Video Output File"));
    EXPECT_EQ(save.acceptMode(), QFileDialog::AcceptSave);
    // AnyFile accepts a name that does not exist yet, which saving needs and ExistingFile would
    // refuse.
    EXPECT_EQ(save.fileMode(), QFileDialog::AnyFile);
    // The window checks the choice before it asks about replacing.
    EXPECT_TRUE(save.testOption(QFileDialog::DontConfirmOverwrite));

    QFileDialog several;
    filedialog::SetUpOpenFilesDialog(several, "A|*.a|B|*.b", "Choose Subtitle Source File", "/tmp");
    EXPECT_EQ(several.windowTitle(), QStringLiteral("Choose Subtitle Source File"));
    EXPECT_EQ(several.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(several.fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(several.nameFilters(), (QStringList{"A (*.a)", "B (*.b)"}));
}

TEST(ChosenPath, KeepsLettersAndLongPathsWhole)
{
    EXPECT_EQ(filedialog::ChosenPath(QStringLiteral("/Video/Clip.RMVB")), "/Video/Clip.RMVB");
    // 311 bytes in all, with a two-byte UTF-8 letter near the end, so both shortening and a wrong
    // encoding would show. Nothing is opened, so the path need not exist.
    const std::string deep = "/" + std::string(300, 'a') + "/caf\xC3\xA9.srt";
    EXPECT_EQ(filedialog::ChosenPath(QString::fromStdString(deep)), deep);
}

TEST(SetUpErrorBox, IsAModalWarningWithOneOk)
{
    QMessageBox box;
    ui::SetUpErrorBox(box, "Can't find attached subtitle in this file !");
    EXPECT_EQ(box.icon(), QMessageBox::Warning);
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Error"));
    EXPECT_EQ(box.text(), QStringLiteral("Can't find attached subtitle in this file !"));
    EXPECT_EQ(box.standardButtons(), QMessageBox::Ok);
    EXPECT_EQ(box.windowModality(), Qt::ApplicationModal);
}

TEST(SetUpConfirm, NamesBothButtonsAndDefaultsToTheOneThatDoesNothing)
{
    // Two pairs of labels show that the texts come from the arguments.
    for (const auto& [action, decline] : {std::pair{"Remove", "Cancel"}, std::pair{"Stop and close", "Keep muxing"}}) {
        QMessageBox box;
        QAbstractButton* act = ui::SetUpConfirm(box, "Remove \"a.srt\"?", action, decline);
        EXPECT_EQ(box.text(), QStringLiteral("Remove \"a.srt\"?"));
        EXPECT_EQ(box.windowModality(), Qt::ApplicationModal);
        const QList<QAbstractButton*> buttons = box.buttons();
        ASSERT_EQ(buttons.size(), 2);
        ASSERT_NE(act, nullptr);
        EXPECT_EQ(act->text(), QString::fromLatin1(action));
        // Picked by comparing pointers, so the test does not depend on the order in which the box
        // lists its buttons.
        QAbstractButton* cancel = buttons[0] == act ? buttons[1] : buttons[0];
        EXPECT_EQ(cancel->text(), QString::fromLatin1(decline));
        // The cast gives both sides the same pointer type. Enter and Escape must both lead to the
        // declining button.
        EXPECT_EQ(static_cast<QAbstractButton*>(box.defaultButton()), cancel);
        EXPECT_EQ(box.escapeButton(), cancel);
    }
}

// Runs Answer on the message box once it shows modally, then QtDialogs::Confirm's result.
bool ConfirmAnsweredBy(const std::function<void(QMessageBox&)>& Answer)
{
    QTimer poll;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Confirm blocks until the box closes, so the answer has to come from this callback, run by
    // the box's event loop. Capturing by reference works because the locals outlive that call.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr && box->isVisible()) {
            // Stopped before answering, so that no later tick answers the same box twice.
            poll.stop();
            Answer(*box);
        } else if (std::chrono::steady_clock::now() > deadline) {
            poll.stop();
            ADD_FAILURE() << "the question never showed";
        }
    });
    // Must start before Confirm, which does not return until the question is answered.
    poll.start(10);
    ui::QtDialogs dialogs;
    return dialogs.Confirm(nullptr, "\"/v/out.rmvb\" already exists. Replace it?", "Replace", "Cancel");
}

TEST(QtDialogsConfirm, OnlyTheActionButtonAgrees)
{
    // The inner lambda copies Key, since it runs after press has returned.
    const auto press = [](Qt::Key Key) { return [Key](QMessageBox& Box) { QTest::keyClick(&Box, Key); }; };
    EXPECT_FALSE(ConfirmAnsweredBy(press(Qt::Key_Return))) << "Enter takes the default, Cancel";
    EXPECT_FALSE(ConfirmAnsweredBy(press(Qt::Key_Escape)));
    EXPECT_TRUE(ConfirmAnsweredBy([](QMessageBox& Box) {
        // Clicks by label, which must match the action text passed to Confirm above.
        for (QAbstractButton* b : Box.buttons())
            if (b->text() == QStringLiteral("Replace")) b->click();
    }));
}

} // namespace
