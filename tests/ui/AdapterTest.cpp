// The player adapter build/bin/mplayerc.exe, run as a separate process with a fake mpv.
#include "WindowSupport.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the adapter with Arguments and PATH set to Path; its stderr goes to Errors.
int RunAdapter(const std::vector<std::string>& Arguments, const std::string& Path, const std::string& Errors)
{
    const std::string adapter = testsupport::BinFolder() + "/mplayerc.exe";
    const pid_t child = ::fork();
    if (child == 0) {
        const int err = ::open(Errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0) ::dup2(err, 2);
        ::setenv("PATH", Path.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(adapter.c_str())};
        for (const std::string& a : Arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(adapter.c_str(), argv.data());
        ::_exit(99);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class AdapterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(testsupport::BinFolder().empty()) << "TARNWICK_BIN is not set";
        std::filesystem::create_directories(fakeBin);
        std::filesystem::create_directories(emptyBin);
        WriteScript(fakeBin + "/mpv", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record + "'\n");
    }

    testsupport::TempDir dir;
    std::string fakeBin = dir / "fake";
    std::string emptyBin = dir / "empty";
    std::string record = dir / "mpv-argv.txt";
    std::string errors = dir / "stderr.txt";
};

TEST_F(AdapterTest, HandsVideoAndSubtitlesToMpv)
{
    EXPECT_EQ(RunAdapter({"/v/clip.rmvb", "/sub", "/t/a.srt", "/SUB", "/t/-b.ssa", "/PLAY"}, fakeBin, errors), 0)
        << testsupport::ReadFile(errors);
    EXPECT_EQ(WaitForLines(record),
              (std::vector<std::string>{"--sub-file=/t/a.srt", "--sub-file=/t/-b.ssa", "--", "/v/clip.rmvb"}));
}

TEST_F(AdapterTest, SaysWhatIsMissing)
{
    EXPECT_EQ(RunAdapter({"/v/clip.rmvb", "/PLAY"}, emptyBin, errors), 127);
    EXPECT_NE(testsupport::ReadFile(errors).find("Debian package mpv"), std::string::npos)
        << testsupport::ReadFile(errors);

    const std::vector<std::vector<std::string>> misuses{{}, {"/PLAY"}, {"/v/clip.rmvb", "/sub"}};
    for (const auto& arguments : misuses) {
        EXPECT_EQ(RunAdapter(arguments, fakeBin, errors), 2);
        EXPECT_NE(testsupport::ReadFile(errors).find("usage: mplayerc.exe"), std::string::npos);
    }
    EXPECT_FALSE(testsupport::Exists(record)) << "mpv was started";
}

} // namespace
