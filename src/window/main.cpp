#include "host/Folders.h"
#include "host/QtDialogs.h"
#include "window/Form1.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QApplication::setApplicationVersion(QStringLiteral(TARNWICK_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("tarnwick"));

    host::QtDialogs dialogs;
    Form1 form(host::DefaultFolders(), dialogs);
    form.show();
    return app.exec();
}
