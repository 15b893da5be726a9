#include "platform/Folders.h"
#include "ui/qt/QtDialogs.h"
#include "ui/qt/QtWindow.h"

#include <QApplication>

#include <csignal>

int main(int argc, char** argv)
{
    // A file-size limit (ulimit -f) then makes a write fail with a message in the window
    // instead of killing the program.
    std::signal(SIGXFSZ, SIG_IGN);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QApplication::setApplicationVersion(QStringLiteral(TARNWICK_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tarnwick.Tarnwick"));

    ui::QtDialogs dialogs;
    QtWindow form(platform::DefaultFolders(), dialogs);
    form.show();
    return app.exec();
}
