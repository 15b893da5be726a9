// `cmake --install` of the build this test belongs to, into a scratch prefix.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The expected file names and the texts looked for inside those files are both built from this id,
// so the two have to agree.
const std::string kAppId = "org.tarnwick.Tarnwick";

// Every file and link below `root`, as paths relative to it.
std::set<std::string> Installed(const fs::path& root)
{
    // A set, because the order in which a directory is walked is unspecified.
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // The link test comes first because is_directory follows links, and a link to a folder
        // would otherwise be skipped. Real folders are not listed, so an empty one goes unnoticed.
        if (entry.is_symlink() || !entry.is_directory()) found.insert(entry.path().lexically_relative(root).string());
    }
    return found;
}

// The size test guards the two indexes. 1f 8b are the bytes that start a gzip file.
bool IsGzip(const std::string& bytes) { return bytes.size() > 2 && bytes[0] == '\x1f' && bytes[1] == '\x8b'; }

TEST(Install, PutsTheProgramFolderTheLinksAndTheMenuEntryInPlace)
{
    ASSERT_FALSE(testsupport::BinFolder().empty()) << "TARNWICK_BIN is not set";
    // The build tree is the parent of its bin folder: /b/bin gives /b.
    const std::string build = fs::path(testsupport::BinFolder()).parent_path().string();
    testsupport::TempDir scratch;
    // One level below the scratch folder, so that the log written beside it is not counted among
    // the installed files.
    const fs::path prefix = fs::path(scratch.Path()) / "prefix";
    const std::string install =
        "cmake --install '" + build + "' --prefix '" + prefix.string() + "' > '" + (scratch / "log") + "' 2>&1";
    // The output of cmake went to the log, which is shown when the install fails.
    ASSERT_EQ(std::system(install.c_str()), 0) << testsupport::ReadFile(scratch / "log");

    // Exactly these, so that nothing lands beside them (a build helper, a folder named after
    // the project instead of the package).
    const std::set<std::string> expected = {
        "bin/tarnwick",
        "bin/tarnwick-cli",
        "lib/tarnwick/tarnwick",
        "lib/tarnwick/tarnwick-cli",
        "lib/tarnwick/mplayerc.exe",
        "share/applications/" + kAppId + ".desktop",
        "share/icons/hicolor/scalable/apps/" + kAppId + ".svg",
        "share/metainfo/" + kAppId + ".metainfo.xml",
        "share/man/man1/tarnwick.1.gz",
        "share/man/man1/tarnwick-cli.1.gz",
        "share/bash-completion/completions/tarnwick-cli",
        "share/doc/tarnwick/copyright",
        "share/doc/tarnwick/changelog.Debian.gz",
    };
    EXPECT_EQ(Installed(prefix), expected);

    const fs::path folder = prefix / "lib/tarnwick";
    for (const char* program : {"tarnwick", "tarnwick-cli", "mplayerc.exe"}) {
        SCOPED_TRACE(program);
        const fs::path inFolder = folder / program;
        // symlink_status does not follow links, so a link standing in for the real program fails
        // here.
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(inFolder)));
        EXPECT_NE(fs::status(inFolder).permissions() & fs::perms::owner_exec, fs::perms::none);
    }
    for (const char* program : {"tarnwick", "tarnwick-cli"}) {
        SCOPED_TRACE(program);
        const fs::path link = prefix / "bin" / program;
        ASSERT_TRUE(fs::is_symlink(link));
        // read_symlink gives the target as stored. An absolute one would still point to the old
        // place after the tree is moved.
        EXPECT_TRUE(fs::read_symlink(link).is_relative()) << "the prefix can move";
        // Both sides are resolved fully, so the link has to end at the program itself, whatever
        // its relative path looks like.
        EXPECT_EQ(fs::canonical(link), fs::canonical(folder / program));
    }

    // The one application id ties the menu entry, its icon and the AppStream data together.
    const std::string entry = testsupport::ReadFile(prefix / ("share/applications/" + kAppId + ".desktop"));
    // The newlines around a text make it match a whole line. The MimeType text ends at a semicolon
    // instead, so further types may follow it.
    for (const std::string& line : std::vector<std::string>{
             "[Desktop Entry]\n", "\nType=Application\n", "\nName=Tarnwick\n", "\nExec=tarnwick %F\n",
             "\nMimeType=application/vnd.rn-realmedia;application/vnd.rn-realmedia-vbr;", "\nIcon=" + kAppId + "\n",
             "\nTerminal=false\n"})
        EXPECT_NE(entry.find(line), std::string::npos) << line;
    const std::string icon = testsupport::ReadFile(prefix / ("share/icons/hicolor/scalable/apps/" + kAppId + ".svg"));
    EXPECT_NE(icon.find("<svg"), std::string::npos);
    const std::string metainfo = testsupport::ReadFile(prefix / ("share/metainfo/" + kAppId + ".metainfo.xml"));
    // The launchable id is the menu entry's file name, including its .desktop ending.
    for (const std::string& part : std::vector<std::string>{
             "<id>" + kAppId + "</id>", "<launchable type=\"desktop-id\">" + kAppId + ".desktop</launchable>"})
        EXPECT_NE(metainfo.find(part), std::string::npos) << part;

    // A page or changelog merely renamed to .gz, without being compressed, fails here.
    for (const char* compressed :
         {"share/man/man1/tarnwick.1.gz", "share/man/man1/tarnwick-cli.1.gz", "share/doc/tarnwick/changelog.Debian.gz"})
        EXPECT_TRUE(IsGzip(testsupport::ReadFile(prefix / compressed))) << compressed;
    EXPECT_NE(testsupport::ReadFile(prefix / "share/bash-completion/completions/tarnwick-cli").find("complete -F "),
              std::string::npos);
    EXPECT_NE(testsupport::ReadFile(prefix / "share/doc/tarnwick/copyright").find("License: Expat"), std::string::npos);
}

} // namespace
