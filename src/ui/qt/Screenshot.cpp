// Renders the real window, with a video muxed and loaded back, to the PNG named on the
// command line, at the design's size or WIDTHxHEIGHT pixels when given. Runs headless (QT_QPA_PLATFORM=offscreen); the
// files it works on live in a temporary folder that is removed afterwards.
#include "platform/Folders.h"
#include "ui/CannedDialogs.h"
#include "ui/Layout.h"
#include "ui/Settings.h"
#include "ui/qt/QtWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

namespace {

bool Write(const QString& Path, const QByteArray& Bytes)
{
    QFile file(Path);
    return file.open(QIODevice::WriteOnly) && file.write(Bytes) == Bytes.size();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QSize size;
    if (argc == 3) {
        const QStringList parts = QString::fromLocal8Bit(argv[2]).split(QLatin1Char('x'));
        if (parts.size() == 2) size = QSize(parts[0].toInt(), parts[1].toInt());
    }
    if ((argc != 2 && argc != 3) || (argc == 3 && size.isEmpty())) {
        std::fprintf(stderr, "usage: tarnwick-screenshot OUTPUT.png [WIDTHxHEIGHT]\n");
        return 2;
    }
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/tw-XXXXXX"));
    const QString videos = scratch.path() + QStringLiteral("/Videos");
    const QString program = scratch.path() + QStringLiteral("/program");
    const QString temp = scratch.path() + QStringLiteral("/temp");
    if (!scratch.isValid() || !QDir().mkpath(videos) || !QDir().mkpath(program) || !QDir().mkpath(temp)) {
        std::fprintf(stderr, "tarnwick-screenshot: cannot create a scratch folder\n");
        return 1;
    }
    const QString video = videos + QStringLiteral("/holiday.rmvb");
    const QString english = videos + QStringLiteral("/holiday.en.srt");
    const QString french = videos + QStringLiteral("/holiday.fr.ssa");
    // The video begins with the RealMedia signature, which the mux checks.
    if (!Write(video, QByteArray(".RMF") + QByteArray(3 * 1024 * 1024 - 4, 'v')) ||
        !Write(english, "1\n00:00:01,000 --> 00:00:02,000\nHello\n") ||
        !Write(french, "[Script Info]\nTitle: Bonjour\n")) {
        std::fprintf(stderr, "tarnwick-screenshot: cannot write the sample files\n");
        return 1;
    }

    const platform::Places places{QFile::encodeName(program).toStdString(), QFile::encodeName(program).toStdString(),
                                  QFile::encodeName(temp).toStdString() + "/"};
    CannedDialogs dialogs;
    for (const QString& answer : {video, english, french, videos + "/holiday_muxed.rmvb"})
        dialogs.Files.push_back(QFile::encodeName(answer).toStdString());

    // The user's own settings are neither read nor changed by a picture.
    ui::MemorySettings remembered;
    QtWindow form(places, dialogs, remembered);
    if (!size.isEmpty()) form.resize(size);
    form.show();
    using Button = WindowView::Button;
    using List = WindowView::List;
    const auto click = [&](Button Which) { form.findChild<QPushButton*>(layout::Name(Which))->click(); };
    const auto list = [&](List Which) { return form.findChild<QListWidget*>(layout::Name(Which)); };
    click(Button::ChooseSource); // output name derived
    click(Button::AddSubtitle);  // two subtitle files
    click(Button::AddSubtitle);
    click(Button::Mux);
    click(Button::ChooseReaderVideo); // the result in the reader
    list(List::Subtitles)->setCurrentRow(1);
    list(List::Entries)->setCurrentRow(0);
    QApplication::processEvents();

    if (!form.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "tarnwick-screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
