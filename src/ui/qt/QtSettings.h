#pragma once

#include "ui/Settings.h"

#include <QSettings>
#include <QString>

namespace ui {

// The window's memory in Qt's settings of the user: $XDG_CONFIG_HOME/tarnwick/tarnwick.conf
// (~/.config when unset). Paths are kept as their bytes, since a file name need not be
// valid UTF-8.
class QtSettings : public Settings {
public:
    QtSettings();
    // A store in the file at Path, for tests.
    explicit QtSettings(const QString& Path);

    std::optional<std::string> Get(const std::string& Key) const override;
    bool Set(const std::string& Key, const std::string& Text) override;
    // QStandardPaths' Movies folder (the Videos folder of the XDG user folders) when it is
    // there, else the home folder.
    std::string FirstFolder() const override;

private:
    mutable QSettings store_;
};

} // namespace ui
