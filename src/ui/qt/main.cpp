#include "format/SubtitleKinds.h"
#include "platform/Folders.h"
#include "ui/qt/QtDialogs.h"
#include "ui/qt/QtSettings.h"
#include "ui/qt/QtWindow.h"

#include <QApplication>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string Help()
{
    return "Usage: tarnwick [FILE]...\n"
           "Opens the Tarnwick window. A video that carries subtitles opens in the reader, a\n"
           "video without them in the writer; the common subtitle files go to the writer's\n"
           "list: " +
           subtitlekinds::ExtensionList(", ") +
           ".\n"
           "  --help       show this text\n"
           "  --version    show the program's version\n";
}

} // namespace

int main(int argc, char** argv)
{
    platform::RememberProgramPath(argc > 0 ? argv[0] : nullptr);
    // A file-size limit (ulimit -f) then makes a write fail with a message in the window
    // instead of killing the program.
    std::signal(SIGXFSZ, SIG_IGN);

    // Help and version need no display: answered before the window system is.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(Help().c_str(), stdout);
            return 0;
        }
        if (argument == "--version") {
            std::printf("tarnwick %s\n", TARNWICK_VERSION);
            return 0;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QApplication::setApplicationVersion(QStringLiteral(TARNWICK_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tarnwick.Tarnwick"));
    // The message boxes and dialogs carry it too.
    QApplication::setWindowIcon(QtWindow::Icon());

    // What Qt did not take for itself: an option of ours is an error, anything else a file.
    std::vector<std::string> files;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument.startsWith(QLatin1Char('-')) && argument != QLatin1String("-")) {
            std::fprintf(stderr, "tarnwick: unknown option '%s'\n%s", argument.toLocal8Bit().constData(),
                         Help().c_str());
            return 2;
        }
        files.push_back(QFile::encodeName(argument).toStdString());
    }

    ui::QtDialogs dialogs;
    ui::QtSettings remembered;
    QtWindow form(platform::DefaultPlaces(), dialogs, remembered);
    form.show();
    // Once the window shows, so that a message about the files has it as its owner.
    QMetaObject::invokeMethod(
        &form, [&form, files] { form.OpenFiles(files); }, Qt::QueuedConnection);
    return app.exec();
}
