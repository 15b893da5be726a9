/*
 * Keeps settings as raw bytes in a QSettings store, syncing on each read and write so that windows
 * of the program see each other's changes, and picks a folder to start from.
 */
#include "ui/qt/QtSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace ui {

QtSettings::QtSettings()
    : store_(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("tarnwick"), QStringLiteral("tarnwick"))
{
}

QtSettings::QtSettings(const QString& Path) : store_(Path, QSettings::NativeFormat) {}

std::optional<std::string> QtSettings::Get(const std::string& Key) const
{
    // What another window of the program stored since counts too.
    store_.sync();
    const QVariant value = store_.value(QString::fromStdString(Key));
    if (!value.isValid()) return std::nullopt;
    return value.toByteArray().toStdString();
}

bool QtSettings::Set(const std::string& Key, const std::string& Text)
{
    store_.setValue(QString::fromStdString(Key), QByteArray::fromStdString(Text));
    // setValue alone may leave the change in memory; writing it out now lets status() report a
    // failure.
    store_.sync();
    return store_.status() == QSettings::NoError;
}

std::string QtSettings::FirstFolder() const
{
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    // Qt may name a movies folder that does not exist, or none at all; the home folder then
    // serves.
    const QString folder = !videos.isEmpty() && QFileInfo(videos).isDir() ? videos : QDir::homePath();
    return QFile::encodeName(folder).toStdString();
}

} // namespace ui
