// The player adapter build/bin/mplayerc.exe, run as a separate process with a fake mpv.
#include "WindowSupport.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the adapter with Arguments and PATH set to Path; its stderr goes to Errors. With
// StatusPipe, the adapter gets that descriptor as its starter's status pipe.
int RunAdapter(const std::vector<std::string>& Arguments, const std::string& Path, const std::string& Errors,
               int StatusPipe = -1)
{
    const std::string adapter = testsupport::BinFolder() + "/mplayerc.exe";
    const pid_t child = ::fork();
    if (child == 0) {
        const int err = ::open(Errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0) ::dup2(err, 2);
        ::setenv("PATH", Path.c_str(), 1);
        if (StatusPipe >= 0) ::setenv("TARNWICK_START_FD", std::to_string(StatusPipe).c_str(), 1);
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

// A starter that handed over a status pipe reports the problem itself: the adapter tells it
// there and prints nothing, so the user reads one message.
TEST_F(AdapterTest, TellsItsStarterAloneWhenItHasAStatusPipe)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    EXPECT_EQ(RunAdapter({"/v/clip.rmvb", "/PLAY"}, emptyBin, errors, ends[1]), 127);
    ::close(ends[1]);
    char buffer[512];
    const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
    ::close(ends[0]);
    ASSERT_GT(got, 0);
    EXPECT_NE(std::string(buffer, static_cast<std::size_t>(got)).find("Debian package mpv"), std::string::npos);
    EXPECT_EQ(testsupport::ReadFile(errors), "");
}

} // namespace
