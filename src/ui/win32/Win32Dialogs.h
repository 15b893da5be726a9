#pragma once

#include "ui/Dialogs.h"

#include <string>

namespace ui {

// The real questions on Windows: the common file dialogs and message boxes. Owners are
// HWNDs. Texts and paths are UTF-8 here and UTF-16 for the system.
class Win32Dialogs : public Dialogs {
public:
    std::string OpenFileDialog(WindowHandle Owner, const std::string& Filter, const std::string& Title,
                               const std::string& InitialDir) override;
    std::string SaveFileDialog(WindowHandle Owner, const std::string& Filter, const std::string& Title,
                               const std::string& InitialDir) override;
    void ErrorBox(WindowHandle Owner, const std::string& Text) override;
    bool Confirm(WindowHandle Owner, const std::string& Text, const std::string& Action) override;
};

} // namespace ui
