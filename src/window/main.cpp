#include "host/Folders.h"
#include "host/QtDialogs.h"
#include "window/Form1.h"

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
    QGuiApplication::setDesktopFileName(QStringLiteral("tarnwick"));

    host::QtDialogs dialogs;
    Form1 form(host::DefaultFolders(), dialogs);
    form.show();
    return app.exec();
}
