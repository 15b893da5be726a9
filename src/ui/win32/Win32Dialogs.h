#pragma once

#include "ui/Dialogs.h"

#include <string>
#include <vector>

namespace ui {

// The real questions on Windows: the common file dialogs and message boxes. Owners are
// HWNDs. Texts and paths are UTF-8 here and UTF-16 for the system.
class Win32Dialogs : public Dialogs {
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

// The paths in the buffer of an open dialog that allowed several files: a whole path and a
// second NUL for one file; else the folder, then each name, each ended by a NUL, and a
// second NUL after the last.
std::vector<std::string> ChosenFiles(const wchar_t* Buffer);

} // namespace ui
