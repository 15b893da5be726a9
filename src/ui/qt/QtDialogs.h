#pragma once

#include "ui/Dialogs.h"

#include <string>

class QAbstractButton;
class QMessageBox;

namespace ui {

// The real questions: the file dialogs of filedialog and modal message boxes. Owners are
// QWidget pointers.
class QtDialogs : public Dialogs {
public:
    std::string OpenFileDialog(WindowHandle Owner, const std::string& Filter, const std::string& Title,
                               const std::string& InitialDir) override;
    std::vector<std::string> OpenFilesDialog(WindowHandle Owner, const std::string& Filter, const std::string& Title,
                                             const std::string& InitialDir) override;
    std::string SaveFileDialog(WindowHandle Owner, const std::string& Filter, const std::string& Title,
                               const std::string& InitialDir) override;
    void ErrorBox(WindowHandle Owner, const std::string& Text) override;
    bool Confirm(WindowHandle Owner, const std::string& Text, const std::string& Action,
                 const std::string& Decline) override;
};

// Prepares Box as the error box: warning icon, title "Error", Text, one OK button, modal.
void SetUpErrorBox(QMessageBox& Box, const std::string& Text);

// Prepares Box as a confirmation, modal: the buttons Action and "Cancel", Cancel the
// default and the answer of Escape. Returns the Action button.
QAbstractButton* SetUpConfirm(QMessageBox& Box, const std::string& Text, const std::string& Action,
                              const std::string& Decline);

} // namespace ui
