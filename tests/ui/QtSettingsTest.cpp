// What the Qt window remembers across runs: the store in Qt's settings, the first folder of
// the dialogs, and the window's position, which the view keeps on a screen.
#include "ScriptedDialogs.h"

#include "support/TestSupport.h"
#include "ui/Settings.h"
#include "ui/qt/QtSettings.h"
#include "ui/qt/QtWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <filesystem>
#include <memory>
#include <optional>

using testsupport::WriteFile;

namespace {

QString Q(const std::string& Path) { return QString::fromStdString(Path); }

// Sets an environment variable for one test and puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char* Name, const std::string& Value) : name_(Name)
    {
        if (qEnvironmentVariableIsSet(Name)) old_ = qgetenv(Name).toStdString();
        qputenv(Name, QByteArray::fromStdString(Value));
    }
    ~ScopedVariable()
    {
        if (old_)
            qputenv(name_, QByteArray::fromStdString(*old_));
        else
            qunsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(QtSettings, KeepsBytesForTheNextRunAndSaysWhenItCannot)
{
    testsupport::TempDir dir;
    const std::string file = dir / "tarnwick.conf";
    // A file name need not be UTF-8: its bytes come back as they were.
    const std::string odd = "/home/u/Vid\xe9os \xff";
    {
        ui::QtSettings store(Q(file));
        EXPECT_FALSE(store.Get("folders/videos"));
        EXPECT_TRUE(store.Set("folders/videos", odd));
        EXPECT_TRUE(store.Set("window/position", "-20,35"));
    }
    ui::QtSettings nextRun(Q(file));
    EXPECT_EQ(nextRun.Get("folders/videos"), odd);
    EXPECT_EQ(nextRun.Get("window/position"), "-20,35");
    EXPECT_FALSE(nextRun.Get("folders/outputs"));

    // Beneath a plain file no settings file can be made, not even by root.
    WriteFile(dir / "plain", "x");
    ui::QtSettings broken(Q(dir / "plain/tarnwick.conf"));
    EXPECT_FALSE(broken.Set("folders/videos", "/v"));
}

TEST(QtSettings, FirstFolderIsVideosElseHome)
{
    testsupport::TempDir dir;
    const std::string home = dir / "home";
    const std::string films = dir / "home/Films";
    std::filesystem::create_directories(films);
    std::filesystem::create_directories(dir / "config");
    WriteFile(dir / "config/user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Films\"\n");
    const ScopedVariable homeVariable("HOME", home);
    const ScopedVariable config("XDG_CONFIG_HOME", dir / "config");
    const ui::QtSettings store(Q(dir / "tarnwick.conf"));
    EXPECT_EQ(store.FirstFolder(), films);
    std::filesystem::remove(films);
    EXPECT_EQ(store.FirstFolder(), home) << "the Videos folder is gone";
}

class QtPlacement : public ::testing::Test {
protected:
    // A window of a run that finds Remembered; shown, as the program shows it.
    std::unique_ptr<QtWindow> Open()
    {
        auto form = std::make_unique<QtWindow>(places, dialogs, remembered);
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return form;
    }

    static QRect Screen() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    testsupport::TempDir dir;
    platform::Places places{dir / "program", dir / "program", dir / "temp/"};
    ui::MemorySettings remembered;
    ScriptedDialogs dialogs;
};

// A remembered place is kept when the whole window fits on a screen there; else the window
// is brought onto the screen it overlaps, and centred when it overlaps none.
TEST_F(QtPlacement, OpensWhereItClosedWhenTheWholeWindowFitsThere)
{
    const QRect screen = Screen();
    std::unique_ptr<QtWindow> first = Open();
    const QSize size = first->frameGeometry().size();
    const QPoint centred = first->pos();
    EXPECT_EQ(centred, QPoint(screen.left() + (screen.width() - size.width()) / 2,
                              screen.top() + (screen.height() - size.height()) / 2));
    const QPoint moved = screen.topLeft() + QPoint(30, 20);
    first->move(moved);
    first->close();
    EXPECT_EQ(remembered.values["window/position"], std::to_string(moved.x()) + "," + std::to_string(moved.y()));
    first.reset();

    // The last place the whole window fits in.
    const QPoint corner(screen.left() + screen.width() - size.width(), screen.top() + screen.height() - size.height());
    struct Case {
        QPoint at;
        QPoint placed;
        const char* what;
    };
    const Case cases[] = {
        {moved, moved, "where the last run closed"},
        {corner, corner, "in the corner"},
        {QPoint(screen.left() - size.width() / 2 + 10, screen.top() + 10), QPoint(screen.left(), screen.top() + 10),
         "half off the left edge"},
        {corner + QPoint(size.width() / 2, 40), corner, "its close box and buttons off the screen"},
        {QPoint(screen.left() + 10, screen.top() - 40), QPoint(screen.left() + 10, screen.top()),
         "its title bar above the screen"},
        {QPoint(screen.right() + 200, screen.top() + 10), centred, "right of every screen"},
        {QPoint(screen.left() + 10, screen.bottom() + 1), centred, "below the screen"},
    };
    for (const Case& c : cases) {
        remembered.values["window/position"] = std::to_string(c.at.x()) + "," + std::to_string(c.at.y());
        std::unique_ptr<QtWindow> form = Open();
        EXPECT_EQ(form->pos(), c.placed) << c.what;
    }
}

} // namespace
