#pragma once

#include <string>

class QWidget;

namespace host {

// The window's questions to the user: file dialogs, the error box and a yes/no question.
// The window gets one of these at construction, so tests answer every question in advance
// and no test ever waits on a real dialog. Paths are bytes as the file system spells them.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // The chosen existing file, "" when the user cancels. Filter is "description|patterns"
    // pairs joined by "|", e.g. "RMVB File (*.rmvb, *.rm)|*.rmvb;*.rm".
    virtual std::string OpenFileDialog(QWidget* Owner, const std::string& Filter,
                                       const std::string& Title, const std::string& InitialDir) = 0;

    // The chosen file to write (replacing an existing one was confirmed), "" on cancel.
    virtual std::string SaveFileDialog(QWidget* Owner, const std::string& Filter,
                                       const std::string& Title, const std::string& InitialDir) = 0;

    // A modal warning titled "Error" with one OK button; returns when dismissed.
    virtual void ErrorBox(QWidget* Owner, const std::string& Text) = 0;

    // A modal yes/no question; true for yes.
    virtual bool AskYesNo(QWidget* Owner, const std::string& Text) = 0;
};

} // namespace host
