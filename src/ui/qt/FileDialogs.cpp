/*
 * Shows Qt's file dialogs and converts between the program's byte strings and Qt's types. A call
 * builds a dialog on the stack, has a set-up function give it title, start folder, filters and
 * mode, then runs it and turns an accepted choice back into file-system bytes. Set-up is apart
 * from running, so a dialog can be prepared without being shown. Cancelling yields an empty
 * result.
 */
#include "ui/qt/FileDialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QString>

namespace filedialog {

QStringList NameFilters(const std::string& Filter)
{
    // Walk the NUL-separated list the way the platform does: pairs of description and
    // patterns; a description left without patterns ends the list.
    const std::string list = ui::DialogFilter(Filter);
    QStringList filters;
    std::size_t at = 0;
    while (at < list.size()) {
        // For "Video\0*.rm;*.rmvb\0" descriptionEnd is 5 and patternsEnd 17, which gives "Video
        // (*.rm *.rmvb)" and moves at to 18, the size of the list, so the loop ends.
        const std::size_t descriptionEnd = list.find('\0', at);
        // An extra NUL that closes the list stops the walk here too, so it adds no empty filter.
        if (descriptionEnd + 1 >= list.size()) break;
        const std::size_t patternsEnd = list.find('\0', descriptionEnd + 1);
        const QString description = QString::fromStdString(list.substr(at, descriptionEnd - at));
        QString patterns = QString::fromStdString(list.substr(descriptionEnd + 1, patternsEnd - descriptionEnd - 1));
        // Qt expects spaces between patterns; simplified() then folds the double space that "*.rm;
        // *.rmvb" would leave.
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << description + QStringLiteral(" (") + patterns.simplified() + QStringLiteral(")");
        at = patternsEnd + 1;
    }
    return filters;
}

// encodeName reverses the decodeName that SetUpFileDialog applies to the start folder: paths use
// the file system's encoding, while titles and filters are read as UTF-8.
std::string ChosenPath(const QString& Chosen) { return QFile::encodeName(Chosen).toStdString(); }

void SetUpFileDialog(QFileDialog& Dialog, bool Save, const std::string& Filter, const std::string& Title,
                     const std::string& InitialDir)
{
    // Qt's own dialog, so that the filters show their descriptions on every desktop.
    Dialog.setOption(QFileDialog::DontUseNativeDialog);
    Dialog.setOption(QFileDialog::HideNameFilterDetails);
    Dialog.setWindowTitle(QString::fromStdString(Title));
    Dialog.setDirectory(QFile::decodeName(QByteArray::fromStdString(InitialDir)));
    Dialog.setNameFilters(NameFilters(Filter));
    if (Save) {
        Dialog.setAcceptMode(QFileDialog::AcceptSave);
        Dialog.setFileMode(QFileDialog::AnyFile);
        // The window checks the choice (is it the source itself?) before it asks about
        // replacing, so the dialog must not ask first.
        Dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    } else {
        Dialog.setAcceptMode(QFileDialog::AcceptOpen);
        Dialog.setFileMode(QFileDialog::ExistingFile);
    }
}

void SetUpOpenFilesDialog(QFileDialog& Dialog, const std::string& Filter, const std::string& Title,
                          const std::string& InitialDir)
{
    SetUpFileDialog(Dialog, false, Filter, Title, InitialDir);
    // Must follow the shared set-up, which with Save false leaves the mode at ExistingFile, a
    // single choice.
    Dialog.setFileMode(QFileDialog::ExistingFiles);
}

namespace {

std::string Run(QWidget* Owner, bool Save, const std::string& Filter, const std::string& Title,
                const std::string& InitialDir)
{
    QFileDialog dialog(Owner);
    SetUpFileDialog(dialog, Save, Filter, Title, InitialDir);
    if (dialog.exec() != QDialog::Accepted) return "";
    const QStringList chosen = dialog.selectedFiles();
    // Both modes Run can set, AnyFile and ExistingFile, allow one choice, so the first entry is
    // the whole answer.
    return chosen.isEmpty() ? std::string() : ChosenPath(chosen.first());
}

} // namespace

std::string OpenFileDialog(QWidget* Owner, const std::string& Filter, const std::string& Title,
                           const std::string& InitialDir)
{
    return Run(Owner, false, Filter, Title, InitialDir);
}

std::vector<std::string> OpenFilesDialog(QWidget* Owner, const std::string& Filter, const std::string& Title,
                                         const std::string& InitialDir)
{
    QFileDialog dialog(Owner);
    SetUpOpenFilesDialog(dialog, Filter, Title, InitialDir);
    std::vector<std::string> chosen;
    if (dialog.exec() != QDialog::Accepted) return chosen;
    for (const QString& file : dialog.selectedFiles()) chosen.push_back(ChosenPath(file));
    return chosen;
}

std::string SaveFileDialog(QWidget* Owner, const std::string& Filter, const std::string& Title,
                           const std::string& InitialDir)
{
    return Run(Owner, true, Filter, Title, InitialDir);
}

} // namespace filedialog
