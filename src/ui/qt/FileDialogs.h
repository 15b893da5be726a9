#pragma once

#include "ui/DialogFilter.h"

#include <string>
#include <vector>

#include <QStringList>

class QFileDialog;
class QString;
class QWidget;

// The two file dialogs over QFileDialog. Filters come in the "description|patterns|..."
// form; paths go in and come out as bytes as the file system spells them.
namespace filedialog {

// The chosen existing file, or "" when the user cancels.
std::string OpenFileDialog(QWidget* Owner, const std::string& Filter, const std::string& Title,
                           const std::string& InitialDir);

// The chosen existing files, none when the user cancels.
std::vector<std::string> OpenFilesDialog(QWidget* Owner, const std::string& Filter, const std::string& Title,
                                         const std::string& InitialDir);

// The chosen file to write, or "" when the user cancels. An existing file is accepted
// without a question: the caller asks about replacing it after its own checks.
std::string SaveFileDialog(QWidget* Owner, const std::string& Filter, const std::string& Title,
                           const std::string& InitialDir);

// One Qt name filter per description/patterns pair. Qt reads the patterns from the last
// parentheses of a name filter, so each becomes "description (pattern pattern...)" and the
// dialog shows only the description.
QStringList NameFilters(const std::string& Filter);

// What a dialog hands back for the path the user accepted: its bytes as the file system
// spells them, whatever their length.
std::string ChosenPath(const QString& Chosen);

// Prepares Dialog as OpenFileDialog (Save false) or SaveFileDialog (Save true) show it.
void SetUpFileDialog(QFileDialog& Dialog, bool Save, const std::string& Filter, const std::string& Title,
                     const std::string& InitialDir);

// Prepares Dialog as OpenFilesDialog shows it.
void SetUpOpenFilesDialog(QFileDialog& Dialog, const std::string& Filter, const std::string& Title,
                          const std::string& InitialDir);

} // namespace filedialog
