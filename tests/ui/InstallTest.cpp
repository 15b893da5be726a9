// `cmake --install` of the build this test belongs to, into a scratch prefix.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(Install, PutsTheProgramFolderTheLinksAndTheMenuEntryInPlace)
{
    ASSERT_FALSE(testsupport::BinFolder().empty()) << "TARNWICK_BIN is not set";
    const std::string build = fs::path(testsupport::BinFolder()).parent_path().string();
    testsupport::TempDir prefix;
    const std::string install =
        "cmake --install '" + build + "' --prefix '" + prefix.Path() + "' > '" + (prefix / "log") + "' 2>&1";
    ASSERT_EQ(std::system(install.c_str()), 0) << testsupport::ReadFile(prefix / "log");

    const fs::path folder = fs::path(prefix.Path()) / "lib/tarnwick";
    for (const char* program : {"tarnwick", "tarnwick-cli", "mplayerc.exe"}) {
        SCOPED_TRACE(program);
        const fs::path inFolder = folder / program;
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(inFolder)));
        EXPECT_NE(fs::status(inFolder).permissions() & fs::perms::owner_exec, fs::perms::none);
    }
    for (const char* program : {"tarnwick", "tarnwick-cli"}) {
        SCOPED_TRACE(program);
        const fs::path link = fs::path(prefix.Path()) / "bin" / program;
        ASSERT_TRUE(fs::is_symlink(link));
        EXPECT_TRUE(fs::read_symlink(link).is_relative()) << "the prefix can move";
        EXPECT_EQ(fs::canonical(link), fs::canonical(folder / program));
    }
    EXPECT_FALSE(fs::exists(fs::path(prefix.Path()) / "bin/mplayerc.exe"));

    const std::string entry = testsupport::ReadFile(prefix / "share/applications/tarnwick.desktop");
    for (const char* line : {"[Desktop Entry]\n", "\nType=Application\n", "\nName=Tarnwick\n", "\nExec=tarnwick\n",
                             "\nIcon=tarnwick\n", "\nTerminal=false\n"})
        EXPECT_NE(entry.find(line), std::string::npos) << line;
    const std::string icon = testsupport::ReadFile(prefix / "share/icons/hicolor/scalable/apps/tarnwick.svg");
    EXPECT_NE(icon.find("<svg"), std::string::npos);
}

} // namespace
