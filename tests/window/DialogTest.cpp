/*
 * Checks how filter strings, dialog settings and message boxes are prepared, without showing a
 * window. A filter is one string of descriptions and patterns in turn, split by bars; one helper
 * turns it into a NUL-separated list, another into Qt name filters. The dialog tests pass a fresh
 * Qt object to a set-up function and read its properties back. Qt requires a QApplication before a
 * widget is constructed, so one must exist when these tests run.
 */
#include "host/QtDialogs.h"
#include "host/mdlOpenFile.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QPushButton>

namespace {

TEST(PlatformFilter, EndsWithOneBarAndSeparatesWithNul)
{
    using namespace std::string_literals;
    // The s suffix keeps the embedded NULs; a plain literal would be cut at the first one. A
    // closing bar adds nothing: "A|*.a|" ends in one NUL, just as "A|*.a" would.
    const std::pair<std::string, std::string> cases[] = {
        {"RMVB File (*.rmvb, *.rm)|*.rmvb;*.rm", "RMVB File (*.rmvb, *.rm)\0*.rmvb;*.rm\0"s},
        {"A|*.a|", "A\0*.a\0"s},
        {"A|*.a|B|*.b", "A\0*.a\0B\0*.b\0"s},
        {"", "\0"s},
    };
    for (const auto& [filter, list] : cases)
        EXPECT_EQ(mdlOpenFile::PlatformFilter(filter), list) << filter;
}

TEST(NameFilters, ShowTheDescriptionAndMatchEveryPattern)
{
    EXPECT_EQ(mdlOpenFile::NameFilters("RMVB File (*.rmvb, *.rm)|*.rmvb;*.rm"),
              QStringList{"RMVB File (*.rmvb, *.rm) (*.rmvb *.rm)"});
    // Three bars give five parts, so two pairs; "Dangling" has no pattern and yields no filter.
    EXPECT_EQ(mdlOpenFile::NameFilters("Subtitle File (*.sub, *.ssa, *.srt)|*.sub;*.ssa;*.srt|"
                                       "All|*|Dangling"),
              (QStringList{"Subtitle File (*.sub, *.ssa, *.srt) (*.sub *.ssa *.srt)", "All (*)"}));

    // What Qt itself makes of them: the combo shows the description, the file list
    // filters on the patterns.
    QFileDialog dialog;
    mdlOpenFile::SetUpFileDialog(dialog, false, "RMVB File (*.rmvb, *.rm)|*.rmvb;*.rm", "T", "/");
    // Qt's own object name for the combo, so this lookup depends on Qt's widget dialog.
    auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), QStringLiteral("RMVB File (*.rmvb, *.rm)"));
    auto* model = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->nameFilters(), (QStringList{"*.rmvb", "*.rm"}));
}

TEST(SetUpFileDialog, OpenNeedsAnExistingFileAndSaveConfirmsReplacing)
{
    QFileDialog open;
    mdlOpenFile::SetUpFileDialog(open, false, "A|*.a", "Choose Real Video Source File", "/tmp");
    EXPECT_EQ(open.windowTitle(), QStringLiteral("Choose Real Video Source File"));
    EXPECT_EQ(open.directory().absolutePath(), QStringLiteral("/tmp"));
    EXPECT_EQ(open.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(open.fileMode(), QFileDialog::ExistingFile);

    QFileDialog save;
    mdlOpenFile::SetUpFileDialog(save, true, "A|*.a", "Choose Real Video Output File", "/tmp");
    EXPECT_EQ(save.windowTitle(), QStringLiteral("Choose Real Video Output File"));
    EXPECT_EQ(save.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(save.fileMode(), QFileDialog::AnyFile);
    // With this option unset, Qt asks before an existing file is replaced.
    EXPECT_FALSE(save.testOption(QFileDialog::DontConfirmOverwrite));
}

TEST(ChosenPath, KeepsLettersAndLongPathsWhole)
{
    EXPECT_EQ(mdlOpenFile::ChosenPath(QStringLiteral("/Video/Clip.RMVB")), "/Video/Clip.RMVB");
    // 311 bytes in UTF-8 but 310 QString units, as the accented letter takes two bytes.
    const std::string deep = "/" + std::string(300, 'a') + "/caf\xC3\xA9.srt";
    EXPECT_EQ(mdlOpenFile::ChosenPath(QString::fromStdString(deep)), deep);
}

TEST(SetUpErrorBox, IsAModalWarningWithOneOk)
{
    QMessageBox box;
    host::SetUpErrorBox(box, "Can't find attached subtitle in this file !");
    EXPECT_EQ(box.icon(), QMessageBox::Warning);
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Error"));
    EXPECT_EQ(box.text(), QStringLiteral("Can't find attached subtitle in this file !"));
    EXPECT_EQ(box.standardButtons(), QMessageBox::Ok);
    EXPECT_EQ(box.windowModality(), Qt::ApplicationModal);

    QMessageBox question;
    host::SetUpQuestion(question, "Replace?");
    EXPECT_EQ(question.standardButtons(), QMessageBox::Yes | QMessageBox::No);
    // The cast gives both pointers one type. Enter therefore answers No.
    EXPECT_EQ(static_cast<QAbstractButton*>(question.defaultButton()),
              question.button(QMessageBox::No));
    EXPECT_EQ(question.windowModality(), Qt::ApplicationModal);
}

} // namespace
