#pragma once

#include <string>
#include <vector>

namespace ui {

// The window that owns a dialog, as the toolkit that draws it knows it (a QWidget* under
// Qt, an HWND under Win32); null for none.
using WindowHandle = void*;

// The window's questions to the user: file dialogs, the error box and a confirmation.
// The window gets one of these at construction, so tests answer every question in advance
// and no test ever waits on a real dialog. Paths are bytes as the file system spells them.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // The chosen existing file, "" when the user cancels. Filter is "description|patterns"
    // pairs joined by "|", e.g. "RMVB File (*.rmvb, *.rm)|*.rmvb;*.rm".
    virtual std::string OpenFileDialog(WindowHandle Owner, const std::string& Filter, const std::string& Title,
                                       const std::string& InitialDir) = 0;

    // As OpenFileDialog, where the user may choose several files at once: the chosen files
    // in the order the dialog hands them over, none when the user cancels.
    virtual std::vector<std::string> OpenFilesDialog(WindowHandle Owner, const std::string& Filter,
                                                     const std::string& Title, const std::string& InitialDir) = 0;

    // The chosen file to write, "" on cancel. Does not ask about replacing an existing file:
    // the caller checks the choice first and then asks with Confirm.
    virtual std::string SaveFileDialog(WindowHandle Owner, const std::string& Filter, const std::string& Title,
                                       const std::string& InitialDir) = 0;

    // A modal warning titled "Error" with one OK button; returns when dismissed.
    virtual void ErrorBox(WindowHandle Owner, const std::string& Text) = 0;

    // A modal question with two buttons, Action (e.g. "Replace") and Decline (e.g. "Cancel"),
    // Decline the default and Escape's answer; true when the user chose Action.
    virtual bool Confirm(WindowHandle Owner, const std::string& Text, const std::string& Action,
                         const std::string& Decline) = 0;
};

} // namespace ui
