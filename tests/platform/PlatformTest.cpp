/*
 * Exercises the platform layer with Google Test against real files, links, pipes, users and child
 * processes, mostly on POSIX; the name, path-part, no-replace and block-sharing tests also build
 * on Windows. Tests work in a TempDir and pin exact error texts, so rewording a message in the
 * library breaks them here. Environment variables, the umask and the current folder belong to the
 * whole process, so each change to them is undone before its test ends. Tests that need other
 * users require root, fork a child that gives up its rights, and get the verdict back as an exit
 * status.
 */
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/NewFile.h"
#include "platform/Process.h"
#include "platform/WorkFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#ifndef _WIN32
#include <fcntl.h>
#endif
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#ifndef _WIN32
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#endif
#include <thread>
#ifndef _WIN32
#include <unistd.h>
#endif
#include <vector>

using testsupport::Exists;
using testsupport::FolderEntries;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
#ifndef _WIN32
using testsupport::ModeOf;
using testsupport::UmaskScope;
#endif

namespace fs = std::filesystem;

namespace {

#ifndef _WIN32
// POSIX only: links, named pipes, modes and owners, /dev/full, the status pipe, fork.
// Sets an environment variable for one test and puts the old value back afterwards.
class EnvScope {
public:
    // Passing null for the value unsets the variable, while "" sets it to an empty string; the
    // tests below use both.
    EnvScope(const char* name, const char* value) : name_(name)
    {
        // The old value is copied into a string before the change, because the pointer getenv
        // returns may no longer hold it after setenv or unsetenv.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Scopes on the same variable may be nested: they are destroyed in reverse order, so each one
    // puts back what it found, and the outermost restores the value from before the test.
    ~EnvScope()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Borrowed, not copied: the string must outlive the scope, since the destructor reads it
    // again. The tests pass literals.
    const char* name_;
    // Empty when the variable was unset, which is different from set to ""; the destructor needs
    // the difference to choose between unsetenv and setenv.
    std::optional<std::string> old_;
};

// Waits, within a bound, for a file that another process writes.
bool WaitForFile(const std::string& path)
{
    // 500 rounds of 20 ms give up after about 10 seconds, so a child that never writes its file
    // fails the test instead of hanging it.
    for (int i = 0; i < 500; ++i) {
        if (Exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Splits at line feeds and drops them. An empty line in the middle is kept, but a final line feed
// adds no extra entry: "a\n\nb\n" gives "a", "" and "b". The argument test relies on this to see
// an empty argument.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
#endif

} // namespace

#ifndef _WIN32
// POSIX only: links, named pipes, modes and owners, /dev/full, the status pipe, fork.
TEST(CanReadFile, IsTrueOnlyForSomethingThatOpensForReading)
{
    TempDir dir;
    WriteFile(dir / "file.srt", "x");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "file.srt", dir / "link.srt");
    // The target is never created, so this link exists as a folder entry but cannot be opened.
    fs::create_symlink(dir / "missing", dir / "dangling.srt");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

    EXPECT_TRUE(platform::CanReadFile(dir / "file.srt"));
    EXPECT_TRUE(platform::CanReadFile(dir / "link.srt"));
    EXPECT_TRUE(platform::CanReadFile(dir / "pipe")); // answered at once, without a writer
    EXPECT_FALSE(platform::CanReadFile(""));
    EXPECT_FALSE(platform::CanReadFile(dir.Path()));
    EXPECT_FALSE(platform::CanReadFile(dir / "folder"));
    EXPECT_FALSE(platform::CanReadFile(dir / "missing"));
    EXPECT_FALSE(platform::CanReadFile(dir / "dangling.srt"));
    // Uses a regular file as if it were a folder, so the lookup fails although the first part of
    // the path exists.
    EXPECT_FALSE(platform::CanReadFile(dir / "file.srt/x"));
}

TEST(PrivateTempFolder, IsAPrivateFolderOfTheUserUnderTmpdir)
{
    TempDir dir;
    // The name is built from the real user id, and the result ends in a slash, so callers can
    // append a file name directly.
    const std::string expected = dir.Path() + "/tarnwick-" + std::to_string(::getuid()) + "/";
    {
        // TMPDIR gets two trailing slashes here while the expected path has one in that place, so
        // surplus slashes must be dropped before the name is appended.
        EnvScope tmpdir("TMPDIR", (dir.Path() + "//").c_str());
        EXPECT_EQ(platform::PrivateTempFolder(), expected);
        EXPECT_TRUE(fs::is_directory(expected));
        EXPECT_EQ(ModeOf(expected), 0700u);
        EXPECT_EQ(platform::PrivateTempFolder(), expected); // an existing folder is reused
    }
    {
        // An empty TMPDIR counts as no TMPDIR, and /tmp takes its place. This part works in the
        // real /tmp, outside the test's folder.
        EnvScope tmpdir("TMPDIR", "");
        EXPECT_EQ(platform::PrivateTempFolder(), "/tmp/tarnwick-" + std::to_string(::getuid()) + "/");
    }
}

TEST(PrivateTempFolder, RefusesAFolderOthersCouldHaveMade)
{
    // The steps in prepare build the situation before the call; usable says whether the folder
    // must then be returned, with mode 0700, or the result must be empty.
    struct Case {
        const char* what;
        std::function<void(const std::string& folder, const std::string& parent)> prepare;
        bool usable;
    };
    const std::vector<Case> cases{
        {"open to everybody: made private",
         [](const std::string& folder, const std::string&) {
             // The mode is set by a separate chmod, because the umask would take bits away from a
             // mode given at creation.
             fs::create_directory(folder);
             ::chmod(folder.c_str(), 0777);
         },
         true},
        {"a link to a real folder",
         [](const std::string& folder, const std::string& parent) {
             // The folder behind the link is itself private, with mode 0700, so the refusal can
             // come only from the link and not from the rights of its target.
             fs::create_directory(parent + "/elsewhere");
             ::chmod((parent + "/elsewhere").c_str(), 0700);
             fs::create_directory_symlink(parent + "/elsewhere", folder);
         },
         false},
        {"a file", [](const std::string& folder, const std::string&) { WriteFile(folder, "x"); }, false},
        {"under a missing folder", [](const std::string&, const std::string& parent) { fs::remove_all(parent); },
         false},
        {"under a folder anybody may change",
         [](const std::string&, const std::string& parent) { ::chmod(parent.c_str(), 0777); }, false},
        {"under a folder anybody may write but only owners change",
         [](const std::string&, const std::string& parent) { ::chmod(parent.c_str(), 01777); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh folder, since some of them remove the parent or open it to
        // everybody.
        TempDir dir;
        const std::string parent = dir / "tmp";
        fs::create_directory(parent);
        const std::string folder = parent + "/tarnwick-" + std::to_string(::getuid());
        c.prepare(folder, parent);
        // Declared after dir, so TMPDIR is restored before the folder it names is deleted.
        EnvScope tmpdir("TMPDIR", parent.c_str());
        const std::string got = platform::PrivateTempFolder();
        // The paths made in prepare carry no final slash but the returned one does, hence the
        // slash added for a usable folder.
        EXPECT_EQ(got, c.usable ? folder + "/" : "");
        if (c.usable) {
            EXPECT_EQ(ModeOf(folder), 0700u);
        }
    }
}

TEST(PrivateTempFolder, RefusesAFolderOfAnotherUser)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    TempDir dir;
    // Name and mode are exactly what the function would make itself; the owner is the one thing
    // that differs, so the owner must be what it refuses.
    const std::string folder = dir / ("tarnwick-" + std::to_string(::getuid()));
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0700);
    // The id is the caller's plus 1000, so it is sure to differ: with real user id 0 the folder
    // goes to user 1000.
    ASSERT_EQ(::chown(folder.c_str(), ::getuid() + 1000, ::getgid()), 0);
    EnvScope tmpdir("TMPDIR", dir.Path().c_str());
    EXPECT_EQ(platform::PrivateTempFolder(), "");
}
#endif

// Each name as the POSIX rules and as the Windows rules make it: Windows's own, and those of
// FAT, exFAT and NTFS anywhere. SafeFileName(name) follows the system's.
TEST(SafeFileName, KeepsOnlyAPlainNameInsideItsFolder)
{
    // Name is the input; the other two are the results expected under each set of rules, so each
    // row pins both at once.
    struct Case {
        std::string Name, Posix, Windows;
    };
    // Both sets of rules cut at the last slash or backslash and drop control characters; an empty
    // rest, "." or ".." becomes "subtitle". The Windows column also trims dots and spaces at the
    // end ("end. ." gives "end", "..." gives nothing and so "subtitle"), turns characters such as
    // ':' into '_', and puts '_' before device names. When adding rows, note that a \x escape in
    // C++ takes in every hex digit that follows, so a name with a letter from a to f right after
    // one needs a split literal.
    const std::vector<Case> cases{
        {"a.srt", "a.srt", "a.srt"},
        {"../x.srt", "x.srt", "x.srt"},
        {"/etc/passwd", "passwd", "passwd"},
        {"..\\..\\x.srt", "x.srt", "x.srt"},
        {"C:\\subs\\film.ssa", "film.ssa", "film.ssa"},
        {"dir/", "subtitle", "subtitle"},
        {"", "subtitle", "subtitle"},
        {".", "subtitle", "subtitle"},
        {"..", "subtitle", "subtitle"},
        {"a/..", "subtitle", "subtitle"},
        {"\x01\x1f\x7f", "subtitle", "subtitle"},
        {"a\tb\nc\rd\x7f.srt", "abcd.srt", "abcd.srt"},
        {".\x01.", "subtitle", "subtitle"},
        {".hidden", ".hidden", ".hidden"},
        // Names are bytes on POSIX: one that is no UTF-8 keeps them.
        {"\xC9t\xE9 \xFF.srt", "\xC9t\xE9 \xFF.srt", "\xC9t\xE9 \xFF.srt"},
        {"\"quoted\" 'name'.srt", "\"quoted\" 'name'.srt", "_quoted_ 'name'.srt"},
        {"...", "...", "subtitle"},
        {"a.srt:stream", "a.srt:stream", "a.srt_stream"},
        {"<>|?*.srt", "<>|?*.srt", "_____.srt"},
        {"end. .", "end. .", "end"},
        {"CON", "CON", "_CON"},
        {"nul.srt", "nul.srt", "_nul.srt"},
        {"Com7 .ssa", "Com7 .ssa", "_Com7 .ssa"},
        {"COM0.srt", "COM0.srt", "_COM0.srt"},
        {"lpt0", "lpt0", "_lpt0"},
        {"CONIN$", "CONIN$", "_CONIN$"},
        {"conout$.srt", "conout$.srt", "_conout$.srt"},
        {"COM\xC2\xB9.srt", "COM\xC2\xB9.srt", "_COM\xC2\xB9.srt"}, // "COM¹.srt"
        {"lPt\xC2\xB3 . .", "lPt\xC2\xB3 . .", "_lPt\xC2\xB3"},     // "lPt³ . ."
        {"COM\xC2\xB4.srt", "COM\xC2\xB4.srt", "COM\xC2\xB4.srt"},  // "COM´.srt": no superscript digit
        {"COM10.srt", "COM10.srt", "COM10.srt"},
        {"CONIN.srt", "CONIN.srt", "CONIN.srt"},
        {"console.srt", "console.srt", "console.srt"},
    };
    for (const Case& c : cases) {
        // The second argument picks the rules explicitly, so both columns are checked on whatever
        // system runs the test.
        EXPECT_EQ(platform::SafeFileName(c.Name, false), c.Posix) << c.Name;
        EXPECT_EQ(platform::SafeFileName(c.Name, true), c.Windows) << c.Name;
#ifdef _WIN32
        // Without the second argument the rules follow the system the program was built for, so
        // the expected column depends on the build.
        EXPECT_EQ(platform::SafeFileName(c.Name), c.Windows) << c.Name;
#else
        EXPECT_EQ(platform::SafeFileName(c.Name), c.Posix) << c.Name;
#endif
    }
}

#ifndef _WIN32
// POSIX only: links, named pipes, modes and owners, /dev/full, the status pipe, fork.
TEST(SameFile, FollowsIdentityThenSpelling)
{
    TempDir dir;
    fs::create_directory(dir / "d");
    // Both videos hold the same bytes, so a comparison by content would wrongly call a.rmvb and
    // b.rmvb the same file.
    WriteFile(dir / "d/a.rmvb", "video");
    WriteFile(dir / "d/b.rmvb", "video");
    fs::create_hard_link(dir / "d/a.rmvb", dir / "hard.rmvb");
    fs::create_symlink(dir / "d/a.rmvb", dir / "soft.rmvb");
    // A link to the folder gives each name in it a second spelling, for files that exist and for
    // files still to be made.
    fs::create_directory_symlink(dir / "d", dir / "dlink");

    struct Case {
        std::string a, b;
        bool same;
    };
    // The rows fall into groups. a.rmvb exists, so hard links, symbolic links and detours through
    // ".." lead to the same file. new.rmvb is never created, so only its folder can be resolved,
    // and "dlink/new.rmvb" must still match "d/new.rmvb". Under "gone" not even the folder exists,
    // and the spelling with "x/.." taken out decides. Two empty paths are equal, and an empty one
    // matches no other path here.
    const std::vector<Case> cases{
        {dir / "d/a.rmvb", dir / "d/a.rmvb", true},
        {dir / "d/a.rmvb", dir / "hard.rmvb", true},
        {dir / "d/a.rmvb", dir / "soft.rmvb", true},
        {dir / "d/a.rmvb", dir / "d/../d/./a.rmvb", true},
        {dir / "d/a.rmvb", dir / "dlink/a.rmvb", true},
        {dir / "d/a.rmvb", dir / "d/b.rmvb", false},
        {dir / "d/a.rmvb", dir / "d/A.rmvb", false},
        {dir / "d/new.rmvb", dir / "d/./new.rmvb", true},
        {dir / "d/new.rmvb", dir / "dlink/new.rmvb", true},
        {dir / "d/new.rmvb", dir / "d/other.rmvb", false},
        {dir / "gone/x/../new.rmvb", dir / "gone/new.rmvb", true},
        {dir / "d/a.rmvb", dir / "d/new.rmvb", false},
        {"", "", true},
        {"", dir / "d/a.rmvb", false},
        {dir / "d/new.rmvb", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::SameFile(c.a, c.b), c.same) << c.a << " | " << c.b;

    // The current folder belongs to the whole process and must leave the test's folder before that
    // is deleted. The checks in between are EXPECTs, not ASSERTs, so a failed one still reaches
    // the line that restores it.
    const std::string cwd = fs::current_path();
    fs::current_path(dir / "d");
    EXPECT_TRUE(platform::SameFile("a.rmvb", dir / "d/a.rmvb"));
    EXPECT_TRUE(platform::SameFile("new.rmvb", dir / "dlink/new.rmvb"));
    // Compared with the current folder as the system reports it, not with dir, because the two
    // spellings differ when the temporary folder is itself reached through a link.
    EXPECT_EQ(platform::AbsolutePath("a.rmvb"), fs::current_path().string() + "/a.rmvb");
    fs::current_path(cwd);
    EXPECT_EQ(platform::AbsolutePath("/x/y"), "/x/y");
    // An empty path stays empty and does not turn into the current folder.
    EXPECT_EQ(platform::AbsolutePath(""), "");
}
#endif

TEST(PathParts, FolderAndFileName)
{
    TempDir dir;
    WriteFile(dir / "a.srt", "x");
    EXPECT_EQ(platform::FileNamePart(dir / "a.srt"), "a.srt");
    // FileNamePart asks the file system: a path that names no existing file, or that names a
    // folder, has no file name part.
    EXPECT_EQ(platform::FileNamePart(dir / "missing.srt"), "");
    EXPECT_EQ(platform::FileNamePart(dir.Path()), "");
    EXPECT_EQ(platform::FileNamePart(""), "");

    // FolderOf works on the text alone, as none of these paths has to exist. It keeps everything
    // up to and including the last slash, so a bare name gives "" and "a/b/" comes back whole.
    EXPECT_EQ(platform::FolderOf("/video/clip.rmvb"), "/video/");
    EXPECT_EQ(platform::FolderOf("/clip.rmvb"), "/");
    EXPECT_EQ(platform::FolderOf("clip.rmvb"), "");
    EXPECT_EQ(platform::FolderOf("a/b/"), "a/b/");
}

#ifndef _WIN32
// POSIX only: links, named pipes, modes and owners, /dev/full, the status pipe, fork.
TEST(PlatformFile, ReportsThePathAndTheCause)
{
    TempDir dir;
    platform::File file;
    const std::string missing = dir / "missing.rmvb";

    // One File object and one Status serve the whole test, so a failed Open must leave the object
    // fit for the next one.
    platform::Status status = file.Open(missing, platform::File::Mode::Read);
    EXPECT_EQ(status.Message(), "Can't open \"" + missing + "\": No such file or directory");
    status = file.Open(dir.Path(), platform::File::Mode::Read);
    EXPECT_EQ(status.Message(), "Can't open \"" + dir.Path() + "\": Is a directory");
    // A named pipe without a writer is refused at once instead of blocking the caller.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    status = file.Open(dir / "pipe", platform::File::Mode::Read);
    EXPECT_EQ(status.Message(), "Can't open \"" + (dir / "pipe") + "\": not a regular file");
    // CreateReadWrite creates the file but not the folders above it.
    EXPECT_FALSE(file.Open(dir / "no-folder/x", platform::File::Mode::CreateReadWrite));

    // On Linux /dev/full opens normally and fails each write with "no space left", which tests a
    // full disk without filling one. It also shows that ReadWrite accepts a device, while opening
    // a pipe for reading was refused above.
    ASSERT_TRUE(file.Open("/dev/full", platform::File::Mode::ReadWrite));
    status = file.WriteAt(0, "abc", 3);
    EXPECT_FALSE(status);
    EXPECT_EQ(status.Message(), "Can't write \"/dev/full\": No space left on device");

    std::int64_t length = 0;
    status = platform::FileLength(missing, length);
    // Asking for a length by path opens the file first, so the message speaks of opening.
    EXPECT_EQ(status.Message(), "Can't open \"" + missing + "\": No such file or directory");
    fs::create_directory(dir / "folder");
    // DeleteFile refuses a folder, even an empty one, and reports it.
    status = platform::DeleteFile(dir / "folder");
    EXPECT_EQ(status.Message(), "Can't delete \"" + (dir / "folder") + "\": Is a directory");
}

TEST(PlatformFile, ReadsWritesAndCutsAtOffsets)
{
    TempDir dir;
    // Fixing the mask at 022 makes 0644 the mode to expect, whatever umask the test was started
    // with.
    UmaskScope mask(022);
    const std::string path = dir / "data.bin";
    platform::File file;
    ASSERT_TRUE(file.Open(path, platform::File::Mode::CreateReadWrite));
    EXPECT_EQ(ModeOf(path), 0644u);
    ASSERT_TRUE(file.WriteAt(0, "hello", 5));
    ASSERT_TRUE(file.WriteAt(8, "!", 1)); // leaves a hole of zeros

    std::int64_t length = 0;
    ASSERT_TRUE(file.Length(length));
    // Five bytes at offset 0 and one at offset 8 make a length of 9; bytes 5 to 7 were never
    // written.
    EXPECT_EQ(length, 9);
    char buffer[16] = {};
    std::size_t got = 0;
    // Asking for more than is left is no error for ReadAt: from offset 3 there are 6 of the 16
    // bytes wanted, and got says so.
    ASSERT_TRUE(file.ReadAt(3, buffer, sizeof buffer, got));
    // The length 6 must be given, because a string built from the literal alone would end at its
    // first zero byte after "lo".
    EXPECT_EQ(std::string(buffer, got), std::string("lo\0\0\0!", 6));
    ASSERT_TRUE(file.ReadExactAt(1, buffer, 4));
    EXPECT_EQ(std::string(buffer, 4), "ello");
    // ReadExactAt treats a short read as a failure: offset 6 plus 4 bytes needs 10, and the file
    // has 9.
    platform::Status status = file.ReadExactAt(6, buffer, 4);
    EXPECT_FALSE(status);
    // Only the quoted path is checked here, so the rest of the wording can change without breaking
    // this test.
    EXPECT_NE(status.Message().find("\"" + path + "\""), std::string::npos);

    ASSERT_TRUE(file.Truncate(2));
    file.Close();
    EXPECT_EQ(ReadFile(path), "he");
    // The length is now asked by path, with no handle open, after cutting the file to 2 bytes.
    ASSERT_TRUE(platform::FileLength(path, length));
    EXPECT_EQ(length, 2);

    platform::File moved;
    ASSERT_TRUE(file.Open(path, platform::File::Mode::Read));
    moved = std::move(file);
    // The source of a move must report itself closed; otherwise two objects would own one handle
    // and both would close it.
    EXPECT_FALSE(file.IsOpen());
    ASSERT_TRUE(moved.ReadExactAt(0, buffer, 2));
    EXPECT_FALSE(moved.WriteAt(0, "x", 1)); // opened for reading only

    ASSERT_TRUE(platform::DeleteFile(path));
    EXPECT_FALSE(Exists(path));
    EXPECT_TRUE(platform::DeleteFile(path)); // already gone
}

TEST(NewFile, AppearsOnlyWhenCommitted)
{
    TempDir dir;
    UmaskScope mask(022);
    const std::string target = dir / "out.rmvb";
    {
        // This object goes out of scope without a Commit, and its destructor must remove the
        // unfinished file: the folder has to be empty afterwards.
        platform::NewFile out;
        ASSERT_TRUE(out.Create(target));
        ASSERT_TRUE(out.Handle().WriteAt(0, "partial", 7));
        EXPECT_FALSE(Exists(target));
    }
    EXPECT_TRUE(FolderEntries(dir.Path()).empty());

    WriteFile(target, "old output");
    {
        platform::NewFile out;
        ASSERT_TRUE(out.Create(target));
        ASSERT_TRUE(out.Handle().WriteAt(0, "discarded", 9));
        // Discard does early what the destructor would do: it closes the handle, drops the new
        // data and leaves the old output alone.
        out.Discard();
        EXPECT_FALSE(out.Handle().IsOpen());
    }
    EXPECT_EQ(ReadFile(target), "old output");

    platform::NewFile out;
    ASSERT_TRUE(out.Create(target));
    ASSERT_TRUE(out.Handle().WriteAt(0, "new output", 10));
    // Even with all the new bytes written, the target keeps its old content until Commit; a reader
    // sees one version or the other, not a mixture.
    EXPECT_EQ(ReadFile(target), "old output");
    ASSERT_TRUE(out.Commit());
    EXPECT_EQ(ReadFile(target), "new output");
    EXPECT_EQ(ModeOf(target), 0644u);
    // The target must be the sole entry, so the commit has not left its temporary file behind.
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"out.rmvb"});

    // A file committed without any write is still created, with length zero.
    platform::NewFile fresh;
    ASSERT_TRUE(fresh.Create(dir / "fresh.rmvb"));
    ASSERT_TRUE(fresh.Commit());
    EXPECT_EQ(ReadFile(dir / "fresh.rmvb"), "");
}

TEST(NewFile, ReplacesALinkItselfAndReportsFailures)
{
    TempDir dir;
    WriteFile(dir / "victim", "precious");
    fs::create_symlink(dir / "victim", dir / "out.rmvb");
    {
        // Create without a Replace argument replaces the link at the path and leaves the file it
        // points to untouched. With Replace::Target, tested further down, the link stays and its
        // target gets the new content.
        platform::NewFile out;
        ASSERT_TRUE(out.Create(dir / "out.rmvb"));
        ASSERT_TRUE(out.Handle().WriteAt(0, "new", 3));
        ASSERT_TRUE(out.Commit());
    }
    EXPECT_FALSE(fs::is_symlink(dir / "out.rmvb"));
    EXPECT_EQ(ReadFile(dir / "out.rmvb"), "new");
    EXPECT_EQ(ReadFile(dir / "victim"), "precious");

    platform::NewFile missing;
    platform::Status status = missing.Create(dir / "no-folder/out.rmvb");
    // The message names the path the caller asked for, not the name of the temporary file beside
    // it.
    EXPECT_EQ(status.Message(), "Can't create \"" + (dir / "no-folder/out.rmvb") + "\": No such file or directory");

    // Only a file or a link is ever replaced: a folder or a device at the path is refused
    // before anything is written.
    fs::create_directory(dir / "taken");
    platform::NewFile onFolder;
    status = onFolder.Create(dir / "taken");
    EXPECT_EQ(status.Message(), "Can't write \"" + (dir / "taken") + "\": Is a directory");
    platform::NewFile onDevice;
    status = onDevice.Create("/dev/null");
    EXPECT_EQ(status.Message(), "Can't write \"/dev/null\": not a regular file");
    // The two refused attempts left no entry of their own. The comparison depends on order, so it
    // counts on FolderEntries returning the names sorted.
    EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"out.rmvb", "taken", "victim"}));
}

// The folders of a test's temporary space keep the case of names apart, as POSIX file systems
// do unless a folder is made to fold it; the answer comes from the folder, not the system.
TEST(Paths, FoldsCaseIsAskedOfTheFolder)
{
    EXPECT_FALSE(platform::FoldsCase());
    TempDir dir;
    // Four kinds of folder: one with nothing in it, one whose only name has no letters and so no
    // other-case spelling to try, one with a single name in letters, and one with two names that
    // differ only in case.
    for (const char* name : {"empty", "digits", "letters", "both"}) fs::create_directory(dir / name);
    WriteFile(dir / "digits/123", "");
    WriteFile(dir / "letters/Name.srt", "");
    WriteFile(dir / "both/Name.srt", "one");
    // The second name is the first with the case of its letters swapped. Both can exist at once
    // only where case is kept, and a lookup of the swapped name finds a file there without the
    // folder folding case.
    WriteFile(dir / "both/nAME.SRT", "two");
    for (const char* name : {"empty", "digits", "letters", "both"})
        EXPECT_FALSE(platform::FoldsCase(dir / name)) << name;
    EXPECT_FALSE(platform::FoldsCase(dir / "missing"));
}

#ifndef _WIN32
// A test's temporary space keeps names as bytes, with no limit short of 4 GiB, and whatever
// the system answers leaves nothing in the folder (a probe removes its files); a missing
// folder is asked of the one above it.
TEST(Paths, RulesOfAFolderOfPosixNames)
{
    TempDir dir;
    fs::create_directory(dir / "sub");
    // The second folder is missing by two levels, so the answer must come from "sub", the nearest
    // one that exists.
    for (const std::string& folder : {dir / "sub", dir / "sub/missing/deeper"}) {
        for (const platform::Asking how : {platform::Asking::Probe, platform::Asking::SystemOnly}) {
            const platform::FileSystemRules rules = platform::RulesOf(folder, how);
            EXPECT_FALSE(rules.FoldsCase) << folder;
            EXPECT_FALSE(rules.WindowsNames) << folder;
            // Zero stands for no limit that matters here.
            EXPECT_EQ(rules.LargestFile, 0) << folder;
            // Told by the system's name for the file system; the portable build knows none.
#ifdef TARNWICK_HAVE_STATFS_TYPE
            EXPECT_TRUE(rules.GapsReadAsZeros) << folder;
#else
            EXPECT_FALSE(rules.GapsReadAsZeros) << folder;
#endif
        }
    }
    // After four queries, one per folder and way of asking, "sub" must be empty: no probe file is
    // left, and "missing" was not created on the way.
    EXPECT_TRUE(FolderEntries(dir / "sub").empty());
}
#endif

TEST(Folders, WorkFolderIsTheFirstOfProgramCacheAndTempThatNobodyElseCanSteer)
{
    const std::string program = platform::ProgramFolder();
    ASSERT_FALSE(program.empty());
    EXPECT_NE(program.back(), '/');
    // Ties the test to the name and place of its own executable: renaming the test program breaks
    // this check.
    EXPECT_TRUE(platform::CanReadFile(program + "/platform_tests"));

    // The candidates are tried in the order program folder, cache folder, temporary folder; each
    // case spoils some of them and names the one that must then be chosen.
    struct Case {
        const char* what;
        std::function<void(const TempDir& dir)> prepare;
        const char* expected;           // relative to the test's folder; "" for none
        std::vector<const char*> tried; // what the message of none names
    };
    // Creates missing parents too, but the exact mode goes to the last folder only; the parents
    // get the usual mode less the umask. The chmod is separate because the umask would cut a mode
    // such as 0777.
    auto folder = [](const TempDir& dir, const char* name, mode_t mode) {
        fs::create_directories(dir / name);
        ::chmod((dir / name).c_str(), mode);
    };
    const std::vector<Case> cases{
        {"the program's own folder", [&](const TempDir& d) { folder(d, "prog", 0755); }, "prog", {}},
        {"a program folder others may write: the cache, made private",
         [&](const TempDir& d) { folder(d, "prog", 0777); },
         "xdg/tarnwick",
         {}},
        {"a program folder reached through a link",
         [&](const TempDir& d) {
             // The real folder has mode 0755, like the one accepted in the first case, so the link
             // alone must rule it out.
             folder(d, "real", 0755);
             fs::create_directory_symlink(d / "real", d / "prog");
         },
         "xdg/tarnwick",
         {}},
        {"a cache folder of the user's that others could write: made private",
         [&](const TempDir& d) { folder(d, "xdg/tarnwick", 0777); },
         "xdg/tarnwick",
         {}},
        {"a cache folder that is a link: the temporary folder",
         [&](const TempDir& d) {
             folder(d, "xdg", 0700);
             // Again the folder behind the link is private and the user's own, so the link is the
             // reason for passing on to the temporary folder.
             folder(d, "elsewhere", 0700);
             fs::create_directory_symlink(d / "elsewhere", d / "xdg/tarnwick");
         },
         "tmp",
         {}},
        {"a cache folder inside a folder anybody may change",
         [&](const TempDir& d) { folder(d, "xdg", 0777); },
         "tmp",
         {}},
        {"a cache folder inside one that anybody may write but only owners change",
         [&](const TempDir& d) { folder(d, "xdg", 01777); },
         "xdg/tarnwick",
         {}},
        {"none will do: the message names each",
         [&](const TempDir& d) {
             // A regular file stands where the cache's parent should be, and "prog" was never
             // made. The test's folder is then opened to everybody without the sticky bit, so
             // anybody could swap "tmp" for something else.
             WriteFile(d / "xdg", "x");
             folder(d, "tmp", 0700);
             ::chmod((d / "tmp").c_str(), 0777);
             ::chmod(d.Path().c_str(), 0777);
         },
         "",
         {"prog\": ", "xdg/tarnwick\": ", "tmp\": "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        c.prepare(dir);
        // Cases that say nothing of "tmp" get a private one, so the last candidate is good unless
        // the case spoils it.
        if (!fs::exists(dir / "tmp")) folder(dir, "tmp", 0700);
        EnvScope xdg("XDG_CACHE_HOME", (dir / "xdg").c_str());
        std::string tried;
        // The temporary folder is passed with a final slash, but the expected "tmp" has none:
        // WorkFolder returns its result without one.
        const std::string got = platform::WorkFolder(dir / "prog", dir / "tmp/", tried);
        EXPECT_EQ(got, *c.expected == '\0' ? std::string() : dir / c.expected) << tried;
        // Only the cache folder is checked for mode 0700, since the program's folder may rightly
        // be 0755. The cases that start it at 0777 show that it is tightened, not merely accepted.
        if (got == dir / "xdg/tarnwick") {
            EXPECT_EQ(ModeOf(got), 0700u);
        }
        for (const char* named : c.tried) EXPECT_NE(tried.find(named), std::string::npos) << tried;
        ::chmod(dir.Path().c_str(), 0700);
    }

    {
        // With XDG_CACHE_HOME unset the cache lies in .cache under HOME. Not even "home" exists
        // beforehand, and the empty temporary folder leaves nothing else to choose.
        TempDir dir;
        EnvScope xdg("XDG_CACHE_HOME", nullptr);
        EnvScope home("HOME", (dir / "home").c_str());
        std::string tried;
        EXPECT_EQ(platform::WorkFolder(dir / "not-there", "", tried), dir / "home/.cache/tarnwick");
    }
    {
        // Without a work folder a working file names the folders tried.
        platform::Places none;
        // The text is filled in by hand and must come back word for word inside the parentheses of
        // the message.
        none.WorkTried = "\"/a\": it belongs to another user";
        platform::WorkFile work;
        EXPECT_EQ(work.Create(none, "packed.tmp").Message(),
                  "No work folder for \"packed.tmp\" (tried \"/a\": it belongs to another user)");
    }

    // The defaults must equal what the single functions give for the same environment, so this
    // part uses the real one and not a prepared folder. Asking twice has to give the same answer.
    const platform::Places folders = platform::DefaultPlaces();
    EXPECT_EQ(folders.Program, program);
    EXPECT_EQ(folders.Temp, platform::PrivateTempFolder());
    std::string tried;
    EXPECT_EQ(folders.Work, platform::WorkFolder(program, folders.Temp, tried));
}

// Runs `body` in a child that has become `uid` (and gid); its result is the child's exit
// status, 0 for success.
int AsUser(uid_t uid, const std::function<bool()>& body)
{
    // The body runs in a copy of the test process, so a failed EXPECT in it would never reach the
    // parent's results; it must report through its bool.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, because the process may no longer change groups once it has given
        // up root. Setting the real, effective and saved ids together leaves no way back. _exit
        // then ends the child without running destructors, which would otherwise delete the
        // parent's TempDir. Status 2 means the change of user failed, 1 that the body returned
        // false.
        if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) ::_exit(2);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal has no exit status; -1 keeps it apart from the values 0, 1 and 2.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two other users share a folder anybody may write: what the first makes there, the second
// never works in.
TEST(Folders, AFolderAnotherUserMadeIsNeverUsed)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only root can act as two other users";
    // Plain numbers are enough: chown and setresuid take ids for which no account exists.
    constexpr uid_t kOther = 64101;
    constexpr uid_t kUser = 64102;
    // The folder is then opened to 0755, because the children run as other users and must be able
    // to pass through it.
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    const std::string shared = dir / "shared";
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    const std::string victim = dir / "victim";
    fs::create_directory(victim);
    ASSERT_EQ(::chown(victim.c_str(), kUser, kUser), 0);

    // The other user makes the cache folder the user would use, open to all, and a
    // temporary folder under the user's name in a folder of the other's.
    ASSERT_EQ(AsUser(kOther,
                     [&] {
                         ::umask(0);
                         // With the umask cleared, 0777 takes effect in full. The && chain makes
                         // the exit status 0 only if all three folders were created.
                         return ::mkdir((shared + "/tarnwick").c_str(), 0777) == 0 &&
                                ::mkdir((shared + "/tmp").c_str(), 0777) == 0 &&
                                ::mkdir((shared + "/tmp/tarnwick-" + std::to_string(kUser)).c_str(), 0700) == 0;
                     }),
              0);
    // Set in the parent before the fork, so the child inherits both variables.
    EnvScope xdg("XDG_CACHE_HOME", shared.c_str());
    EnvScope tmpdir("TMPDIR", (shared + "/tmp").c_str());
    EXPECT_EQ(AsUser(kUser,
                     [&] {
                         std::string tried;
                         // No candidate is left for this user: the folder under TMPDIR and the
                         // cache folder belong to the other user, and "none" does not exist as a
                         // program folder. The message must give the owner as the reason.
                         const std::string temp = platform::PrivateTempFolder();
                         return temp.empty() && platform::WorkFolder(victim + "/none", temp, tried).empty() &&
                                tried.find("it belongs to another user") != std::string::npos;
                     }),
              0);
    // The other user's folder in the user's own private one is refused too.
    EnvScope ownTmp("TMPDIR", victim.c_str());
    ASSERT_EQ(::mkdir((victim + "/tarnwick-" + std::to_string(kUser)).c_str(), 0700), 0);
    // Made as root and then given away, since the other user could not create anything in this
    // user's folder.
    ASSERT_EQ(::chown((victim + "/tarnwick-" + std::to_string(kUser)).c_str(), kOther, kOther), 0);
    EXPECT_EQ(AsUser(kUser, [&] { return platform::PrivateTempFolder().empty(); }), 0);
}

TEST(WorkFile, IsReachedOnlyThroughItsHandleAndLeavesNothing)
{
    TempDir dir;
    platform::Places places;
    // Only the work folder is filled in, as it is the one this test needs.
    places.Work = dir / "work";
    fs::create_directory(places.Work);
    ::chmod(places.Work.c_str(), 0700);
    WriteFile(dir / "victim", "the user's own");
    {
        // The inner scope ends the working file's life before the checks on what is left in the
        // folder.
        platform::WorkFile work;
        ASSERT_TRUE(work.Create(places, "packed.tmp").IsOk());
        // Whatever is put into the folder meanwhile, the file is the handle's alone.
        for (const std::string& name : FolderEntries(places.Work)) fs::remove(places.Work + "/" + name);
        // Puts a link to the user's file at the plain name. A working file opened again by name
        // would now write into "victim".
        fs::create_symlink(dir / "victim", places.Work + "/packed.tmp");
        ASSERT_TRUE(work.Handle().WriteAt(0, "bundle", 6).IsOk());
        // Read back through the handle, so the bytes are shown to have gone to the opened file and
        // not to the link's target.
        EXPECT_EQ(testsupport::ReadHandle(work.Handle()), "bundle");
        // An empty Name means that the file has no entry in the folder at all, so the planted link
        // must be the only thing there while the file is still in use.
        if (work.Name().empty()) {
            EXPECT_EQ(FolderEntries(places.Work), std::vector<std::string>{"packed.tmp"});
        }
    }
    EXPECT_EQ(ReadFile(dir / "victim"), "the user's own");
    EXPECT_EQ(FolderEntries(places.Work), std::vector<std::string>{"packed.tmp"}) << "only the link planted";
    // The work folder given here is a regular file, so Create fails with the system's reason and
    // names the path it tried.
    EXPECT_EQ(platform::WorkFile().Create(platform::Places{"", dir / "victim", ""}, "packed.tmp").Message(),
              "Can't create \"" + (dir / "victim/packed.tmp") + "\": Not a directory");
    ::chmod(places.Work.c_str(), 0777);
    // The folder that was accepted at 0700 is refused at 0777. The rights are checked on each
    // Create, not just when the folder is chosen.
    EXPECT_EQ(platform::WorkFile().Create(places, "packed.tmp").Message(),
              "Can't create \"" + places.Work + "/packed.tmp\": other users can write to it");
}

TEST(WorkFile, ALaterRunRemovesOnlyTheNamedFilesOfRunsThatEnded)
{
    TempDir dir;
    platform::Places places;
    places.Work = dir.Path();
    // A leftover is known by its name, "packed.tmp-" and twelve hex digits. "packed.tmp-other"
    // lacks them and must stay.
    const std::string ended = dir / "packed.tmp-0123456789ab";
    const std::string running = dir / "packed.tmp-ba9876543210";
    WriteFile(ended, "left by a run that was killed");
    WriteFile(running, "a run still uses it");
    WriteFile(dir / "packed.tmp-other", "not a working file's name");
    WriteFile(dir / "victim", "the user's own");
    // The name fits the pattern, but it is a link, so neither the link nor the file it points to
    // may be removed.
    fs::create_symlink(dir / "victim", dir / "packed.tmp-aaaaaaaaaaaa");
    const int held = ::open(running.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // The lock marks the run as still alive. A flock lock belongs to the open file description, so
    // it also holds off a second open in the same process, and the test can play the other run
    // itself.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    platform::WorkFile work;
    // Create does the clearing up, so the lock must be held until it returns.
    ASSERT_TRUE(work.Create(places, "packed.tmp").IsOk());
    ::close(held);
    EXPECT_FALSE(Exists(ended));
    EXPECT_TRUE(Exists(running));
    EXPECT_TRUE(Exists(dir / "packed.tmp-other"));
    EXPECT_TRUE(fs::is_symlink(dir / "packed.tmp-aaaaaaaaaaaa"));
    EXPECT_EQ(ReadFile(dir / "victim"), "the user's own");
}

// The hidden files that stand in for outputs while they are written: the next run that writes
// beside them, whatever its output, or edits a video there, removes those of ended runs.
TEST(NewFile, TheNextRunBesideRemovesTheHiddenFilesOfEndedRuns)
{
    // Each entry is a way to start writing in the folder, and both must clear it. The test's own
    // output is never committed, so "new.rmvb" does not appear.
    const std::vector<std::pair<std::string, std::function<bool(const std::string&)>>> runs{
        {"a new output",
         [](const std::string& folder) {
             platform::NewFile out;
             return out.Create(folder + "/new.rmvb", platform::NewFile::Replace::Never).IsOk();
         }},
        {"an edit",
         [](const std::string& folder) {
             platform::File video;
             return video.OpenForEdit(folder + "/video.rmvb", 0).IsOk();
         }},
    };
    for (const auto& [what, run] : runs) {
        SCOPED_TRACE(what);
        TempDir dir;
        // Hidden names are a dot, the output's name, ".tmp-" and twelve hex digits. The outputs
        // here differ from those of the run that cleans up, so the match must not depend on its
        // own output's name.
        const std::string ended = dir / ".other.rmvb.tmp-0123456789ab";
        const std::string running = dir / ".clip_muxed.rmvb.tmp-ba9876543210";
        WriteFile(ended, "left by a run that was killed");
        WriteFile(running, "a run still writes it");
        WriteFile(dir / ".notes.tmp-other", "not a hidden output's name");
        WriteFile(dir / "video.rmvb", "a video");
        WriteFile(dir / "victim", "the user's own");
        fs::create_symlink(dir / "victim", dir / ".link.rmvb.tmp-aaaaaaaaaaaa");
        const int held = ::open(running.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        // As above, the lock stands for a run that is still writing.
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        ASSERT_TRUE(run(dir.Path()));
        ::close(held);
        EXPECT_FALSE(Exists(ended));
        EXPECT_TRUE(Exists(running));
        EXPECT_TRUE(Exists(dir / ".notes.tmp-other"));
        EXPECT_TRUE(fs::is_symlink(dir / ".link.rmvb.tmp-aaaaaaaaaaaa"));
        EXPECT_EQ(ReadFile(dir / "victim"), "the user's own");
    }
}

// The program follows the links at an output itself, so it keeps the kernel's rule for links
// in shared folders (fs.protected_symlinks): in a sticky folder that others may write, a link
// is followed only when it is the user's own or the folder owner's.
TEST(NewFile, FollowsALinkInASharedFolderOnlyAsTheKernelWould)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only root can act as two other users";
    constexpr uid_t kOther = 64103;
    constexpr uid_t kUser = 64104;
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    // Nobody but the user can enter this folder, so what the link leads to is out of the other
    // user's reach.
    const std::string home = dir / "home";
    fs::create_directory(home);
    ::chmod(home.c_str(), 0700);
    ASSERT_EQ(::chown(home.c_str(), kUser, kUser), 0);
    const std::string precious = home + "/file";
    WriteFile(precious, "private");
    ASSERT_EQ(::chown(precious.c_str(), kUser, kUser), 0);

    // linkOwner applies to both the output link and the folder link; followed is the expected
    // outcome for both.
    struct Case {
        const char* what;
        mode_t folderMode;
        uid_t folderOwner;
        uid_t linkOwner;
        bool followed;
    };
    // In the first row the folder is sticky and writable by others, and the link's owner is
    // neither the user nor the folder's owner 0, so it is refused. Each later row changes one of
    // these conditions, and one is enough: 0777 lacks the sticky bit, 01755 gives others no right
    // to write.
    const Case cases[] = {
        {"another user's link in a shared folder", 01777, 0, kOther, false},
        {"the user's own link there", 01777, 0, kUser, true},
        {"the folder owner's link", 01777, kOther, kOther, true},
        {"a folder that is not sticky", 0777, 0, kOther, true},
        {"a sticky folder only its owner writes", 01755, kOther, kOther, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string share = dir / "share";
        // The cases share one TempDir, so the folder is rebuilt each time with its own mode and
        // owner.
        fs::remove_all(share);
        fs::create_directory(share);
        ASSERT_EQ(::chown(share.c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(::chmod(share.c_str(), c.folderMode), 0);
        const std::string link = share + "/v_muxed.rmvb";
        fs::create_symlink(precious, link);
        // lchown changes the link itself; a plain chown would follow it and give the user's file
        // away.
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
        const std::string refusal = "Can't write \"" + link + "\": it is a link of another user (uid " +
                                    std::to_string(kOther) + ") in a shared folder";
        EXPECT_EQ(AsUser(kUser,
                         [&] {
                             platform::NewFile out;
                             const platform::Status made = out.Create(link, platform::NewFile::Replace::Target);
                             // The refusal must carry the exact message, so a failure for some
                             // other reason does not pass as the expected one.
                             if (!c.followed) return !made && made.Message() == refusal;
                             return made && out.Handle().WriteAt(0, "muxed", 5).IsOk() && out.Commit().IsOk();
                         }),
                  0);
        EXPECT_EQ(ReadFile(precious), c.followed ? "muxed" : "private");
        // With Replace::Target the link stays in place whether or not it was followed.
        EXPECT_TRUE(fs::is_symlink(link));
        // Restores content and owner for the next case, because a followed link has changed the
        // file.
        WriteFile(precious, "private");
        ASSERT_EQ(::chown(precious.c_str(), kUser, kUser), 0);
        // A folder given by such a link (extract -d) is refused the same way.
        const std::string folderLink = share + "/subs";
        fs::create_symlink(home, folderLink);
        ASSERT_EQ(::lchown(folderLink.c_str(), c.linkOwner, c.linkOwner), 0);
        EXPECT_EQ(AsUser(kUser,
                         [&] {
                             const platform::Status made = platform::CreateFolders(folderLink);
                             // CreateFolders reports the bare cause without a path in front,
                             // unlike NewFile.
                             return c.followed ? made.IsOk()
                                               : made.Message() == "it is a link of another user (uid " +
                                                                       std::to_string(kOther) + ") in a shared folder";
                         }),
                  0);
    }
}

TEST(StartProgram, FailsWithThePathForAProgramThatCannotStart)
{
    TempDir dir;
    const std::string missing = dir / "mplayerc.exe";
    platform::Status status = platform::StartProgram(missing, {"video.rmvb"});
    EXPECT_FALSE(status);
    EXPECT_EQ(status.Message(), "Can't start \"" + missing + "\": No such file or directory");

    // The file exists but is given mode 0644, so without an execute bit starting it is not
    // permitted.
    WriteFile(dir / "plain.exe", "#!/bin/sh\n");
    ::chmod((dir / "plain.exe").c_str(), 0644);
    status = platform::StartProgram(dir / "plain.exe", {});
    EXPECT_EQ(status.Message(), "Can't start \"" + (dir / "plain.exe") + "\": Permission denied");

    // The script itself exists and is executable, but its interpreter does not exist. The wording
    // of this failure is not pinned, only that there is one.
    WriteFile(dir / "bad-interpreter.exe", "#!/no/such/shell\n");
    ::chmod((dir / "bad-interpreter.exe").c_str(), 0755);
    EXPECT_FALSE(platform::StartProgram(dir / "bad-interpreter.exe", {}));

    EXPECT_FALSE(platform::StartProgram("", {}));
    errno = 0;
    // waitpid gives ECHILD only when the process has no children at all, so none of the failed
    // starts left one behind. A child left by an earlier test would also show up here.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(StartProgram, PassesArgumentsUnchangedAndLeavesNoChild)
{
    TempDir dir;
    const std::string script = dir / "record.sh";
    // The script writes to args.tmp and renames it at the end, so once this file exists its
    // content is complete.
    const std::string record = dir / "args.txt";
    const std::string held = dir / "held.txt";
    // Lists its arguments, its standard input, its parent and session, what the status
    // variable names, and how many of its descriptors are open on the file the test holds.
    WriteFile(script, "#!/bin/sh\n"
                      "out=\"$(dirname \"$0\")\"\n"
                      "{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done\n"
                      "  readlink /proc/$$/fd/0\n"
                      "  cut -d' ' -f4,6 /proc/$$/stat\n"
                      "  readlink /proc/$$/fd/$TARNWICK_START_FD | cut -d: -f1\n"
                      "  for f in /proc/$$/fd/*; do readlink \"$f\"; done | grep -c held.txt\n"
                      "} > \"$out/args.tmp\"\n"
                      "mv \"$out/args.tmp\" \"$out/args.txt\"\n");
    ::chmod(script.c_str(), 0755);
    WriteFile(held, "x");
    // Left inheritable on purpose, so that it would reach the program if StartProgram did not keep
    // it back.
    const int heldFd = ::open(held.c_str(), O_RDONLY); // inheritable: not close-on-exec
    ASSERT_GE(heldFd, 0);

    // Holds spaces, quotes, a dollar sign, a backslash and an empty string, each of which a shell
    // or a joined command line would alter. None contains a line feed, because the record has one
    // line per argument.
    const std::vector<std::string> arguments{
        "/tmp/My Video.rmvb", "/sub", "\"quoted\" path", "it's $HOME", "back\\slash", "", "/PLAY"};
    platform::Status status = platform::StartProgram(script, arguments);
    ::close(heldFd);
    ASSERT_TRUE(status) << status.Message();

    // The start returned without waiting, and nothing is left for the caller to reap.
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    ASSERT_TRUE(WaitForFile(record));
    const std::vector<std::string> lines = Lines(ReadFile(record));
    // Seven arguments and four further facts make 11 lines: 0 to 6 are the arguments, 7 the
    // standard input, 8 parent and session, 9 the kind of status descriptor, 10 the count of
    // inherited descriptors.
    ASSERT_EQ(lines.size(), arguments.size() + 4);
    for (std::size_t i = 0; i < arguments.size(); ++i) EXPECT_EQ(lines[i], arguments[i]);
    EXPECT_EQ(lines[arguments.size()], "/dev/null");
    // Fields 4 and 6 of /proc's stat line are the parent and the session. The script cuts at
    // spaces, so a space in its own file name would shift the fields.
    std::istringstream parentAndSession(lines[arguments.size() + 1]);
    pid_t parent = 0, session = 0;
    parentAndSession >> parent >> session;
    EXPECT_NE(parent, ::getpid());
    EXPECT_NE(session, ::getsid(0)) << "runs in a session of its own";
    // The link in /proc reads "pipe:" and a number; the script cuts at the colon, which leaves
    // "pipe".
    EXPECT_EQ(lines[arguments.size() + 2], "pipe") << "the status variable names the status pipe";
    EXPECT_EQ(lines[arguments.size() + 3], "0") << "a descriptor of the caller was inherited";
}

TEST(StartProgram, FailsWithTheLineTheProgramReports)
{
    // The body is the script after its first line. What it writes to the descriptor named by
    // TARNWICK_START_FD decides the outcome: a cause makes the start fail, and silence counts as
    // started.
    struct Case {
        const char* what;
        std::string body;
        std::string cause; // empty: started
    };
    // In the second row the tab is dropped and the second line ignored, so "first", tab, "line"
    // gives "firstline". The last row exits with 3 yet counts as started, because the exit status
    // is not looked at, only the pipe.
    const std::vector<Case> cases{
        {"one line", "echo 'the player mpv is missing' >&\"$TARNWICK_START_FD\"; exit 1\n",
         "the player mpv is missing"},
        {"only the first line, without control characters",
         "printf 'first\\tline\\nsecond line\\n' >&\"$TARNWICK_START_FD\"\n", "firstline"},
        {"text without an end of line", "printf 'cut short' >&\"$TARNWICK_START_FD\"\n", "cut short"},
        {"an empty line", "echo >&\"$TARNWICK_START_FD\"\n", ""},
        {"closed without a word", "exec true\n", ""},
        {"a program that knows nothing of the pipe", "exit 3\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string program = dir / "player.exe";
        WriteFile(program, "#!/bin/sh\n" + c.body);
        ::chmod(program.c_str(), 0755);
        const platform::Status status = platform::StartProgram(program, {"video.rmvb"});
        if (c.cause.empty()) {
            EXPECT_TRUE(status) << status.Message();
        } else {
            EXPECT_EQ(status.Message(), "Can't start \"" + program + "\": " + c.cause);
        }
    }
}

TEST(StartProgram, DoesNotWaitForAProgramThatKeepsTheStatusPipe)
{
    TempDir dir;
    const std::string program = dir / "player.exe";
    const std::string go = dir / "go";
    const std::string done = dir / "done";
    // Holds the pipe until the test lets it go (at most a minute), then says it ended.
    WriteFile(program, "#!/bin/sh\n"
                       "i=0\n"
                       "while [ ! -e '" +
                           go +
                           "' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
                           "touch '" +
                           done + "'\n");
    ::chmod(program.c_str(), 0755);
    // The script never closes the descriptor, so a start that waited for the end of the pipe would
    // block here until the script gave up.
    const platform::Status status = platform::StartProgram(program, {});
    EXPECT_TRUE(status) << status.Message();
    // The script cannot finish before "go" exists, and that is written only below, so finding
    // "done" here would mean that the start had lasted the whole minute.
    EXPECT_FALSE(Exists(done)) << "the start waited for the program to end";
    WriteFile(go, "");
    // Also keeps the folder in place until the script has ended; otherwise it would be deleted
    // while the script still looks into it.
    EXPECT_TRUE(WaitForFile(done));
}
#endif

// Without leave to replace, the commit names the file only while the name is free: a file
// (or a link, even one to nothing) put there meanwhile stays, and nothing is left beside it.
TEST(NewFile, NeverReplacesWhatWasPutThereMeanwhile)
{
    TempDir dir;
    const std::string target = dir / "out.rmvb";
    const std::vector<std::string> onlyTarget{"out.rmvb"};
    std::vector<std::pair<std::string, std::function<void()>>> meanwhile{
        {"a file", [&] { WriteFile(target, "another program's"); }},
    };
#ifndef _WIN32
    // A check that follows links would report this name as free, although an entry holds it.
    meanwhile.emplace_back("a link to nothing", [&] { fs::create_symlink(dir / "nowhere", target); });
#endif
    for (const auto& [what, put] : meanwhile) {
        SCOPED_TRACE(what);
        platform::NewFile out;
        ASSERT_TRUE(out.Create(target, platform::NewFile::Replace::Never));
        ASSERT_TRUE(out.Handle().WriteAt(0, "new", 3));
        put();
        // A link to nothing has no content to read, so "" is recorded for it and the comparison
        // further down is skipped.
        const std::string before = fs::is_symlink(target) ? "" : ReadFile(target);
        EXPECT_FALSE(out.Commit());
        // Taken tells a name that was occupied from other failures of Commit or Create.
        EXPECT_TRUE(out.Taken());
        out.Discard();
        // The name alone may be left: the discarded file must not stay beside it under its hidden
        // name.
        EXPECT_EQ(FolderEntries(dir.Path()), onlyTarget);
        if (!before.empty()) {
            EXPECT_EQ(ReadFile(target), before);
        }
        // Taken before the new file is even made: refused at once.
        platform::NewFile late;
        EXPECT_FALSE(late.Create(target, platform::NewFile::Replace::Never));
        EXPECT_TRUE(late.Taken());
        EXPECT_EQ(FolderEntries(dir.Path()), onlyTarget);
        // Removes the link itself and not what it points to, so the next round and the last part
        // start with a free name.
        fs::remove(target);
    }
    platform::NewFile free;
    ASSERT_TRUE(free.Create(target, platform::NewFile::Replace::Never));
    ASSERT_TRUE(free.Handle().WriteAt(0, "new", 3));
    ASSERT_TRUE(free.Commit());
    EXPECT_FALSE(free.Taken());
    EXPECT_EQ(ReadFile(target), "new");
    EXPECT_EQ(FolderEntries(dir.Path()), onlyTarget);
}

// Sharing takes whole blocks of the range or nothing, and never copies: where the file system
// shares (XFS, btrfs, ReFS) the shared bytes read as the source's; elsewhere (ext4, Wine's
// volumes, the portable build) it refuses, and the caller copies.
TEST(ShareInSystem, SharesWholeBlocksOrNothing)
{
    TempDir dir;
    // Three stretches of 65536 bytes and 100 more, 196708 in all, so the end never fills a whole
    // block.
    std::string data(3 * 65536 + 100, '\0');
    // The term i * 7 alone repeats every 256 bytes, so blocks would look alike; i / 251 shifts the
    // pattern. Byte 0 is 0 but byte 4096 is 16, so a block shared from the wrong place shows.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
    WriteFile(dir / "from.bin", data);
    platform::File from;
    platform::File to;
    ASSERT_TRUE(from.Open(dir / "from.bin", platform::File::Mode::Read));
    ASSERT_TRUE(to.Open(dir / "to.bin", platform::File::Mode::CreateReadWrite));
    EXPECT_EQ(platform::ShareInSystem(from, 1, to, 0, 65536), 0) << "a range that starts inside a block";
    EXPECT_EQ(platform::ShareInSystem(from, 0, to, 0, 100), 0) << "less than a block";
    const std::int64_t shared = platform::ShareInSystem(from, 0, to, 0, static_cast<std::int64_t>(data.size()));
    EXPECT_EQ(shared % 4096, 0);
    // At most the three full stretches, 196608 bytes, can be shared; the last 100 bytes are left
    // to the caller.
    EXPECT_LE(shared, 3 * 65536);
    // When nothing was shared the string is empty, and reading zero bytes from the empty file must
    // succeed.
    std::string back(static_cast<std::size_t>(shared), '\0');
    ASSERT_TRUE(to.ReadExactAt(0, back.data(), back.size()));
    // Compared inside EXPECT_TRUE, so a mismatch does not print up to 196608 bytes of binary data.
    EXPECT_TRUE(back == data.substr(0, back.size()));
}
