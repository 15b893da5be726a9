#pragma once

#include "ui/Settings.h"

#include <string>

namespace ui {

// The window's memory in the user's registry, under HKEY_CURRENT_USER\Software\Tarnwick:
// the key "folders/videos" is the value "videos" of its subkey "folders", a REG_SZ.
// Texts are UTF-8 here and UTF-16 in the registry; one that does not convert is not stored.
class Win32Settings : public Settings {
public:
    // Root is the key under HKEY_CURRENT_USER; tests pass one of their own.
    explicit Win32Settings(std::wstring Root = L"Software\\Tarnwick");

    std::optional<std::string> Get(const std::string& Key) const override;
    bool Set(const std::string& Key, const std::string& Text) override;
    // The user's Videos folder (FOLDERID_Videos) when it is there, else the profile folder.
    std::string FirstFolder() const override;

private:
    std::wstring root_;
};

} // namespace ui
