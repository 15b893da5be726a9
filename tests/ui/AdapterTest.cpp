// The player adapter build/bin/mplayerc.exe, run as a separate process with a fake mpv.
#include "WindowSupport.h"

#include "interop/InteropSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the adapter with Arguments and PATH set to Path; its stderr goes to Errors, its
// stdout to Output (the terminal it was started from). With StatusPipe, the adapter gets
// that descriptor as its starter's status pipe, named with the pipe's identity unless
// Identity says otherwise. Environment ("NAME=value" each) is set in the adapter's beside PATH.
int RunAdapter(const std::vector<std::string>& Arguments, const std::string& Path, const std::string& Errors,
               int StatusPipe = -1, const std::string& Output = "/dev/null", const char* Identity = nullptr,
               const std::vector<std::string>& Environment = {})
{
    const std::string adapter = testsupport::BinFolder() + "/mplayerc.exe";
    const pid_t child = ::fork();
    if (child == 0) {
        const int err = ::open(Errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0) ::dup2(err, 2);
        const int out = ::open(Output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0) ::dup2(out, 1);
        for (const std::string& setting : Environment) {
            const std::size_t equals = setting.find('=');
            ::setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
        }
        ::setenv("PATH", Path.c_str(), 1);
        if (StatusPipe >= 0) {
            struct stat pipe {};
            ::fstat(StatusPipe, &pipe);
            const std::string identity =
                Identity != nullptr ? Identity : std::to_string(pipe.st_dev) + ":" + std::to_string(pipe.st_ino);
            ::setenv("TARNWICK_START_FD", std::to_string(StatusPipe).c_str(), 1);
            ::setenv("TARNWICK_START_PIPE", identity.c_str(), 1);
        }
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
    // The first subtitle is selected, over any language preference of mpv's.
    EXPECT_EQ(WaitForLines(record), (std::vector<std::string>{"--quiet", "--sid=1", "--sub-file=/t/a.srt",
                                                              "--sub-file=/t/-b.ssa", "--", "/v/clip.rmvb"}));
}

// mpv talks on both its outputs; what it says goes to the log in the play folder, which the
// window makes private, and never to the terminal the window was started from.
TEST_F(AdapterTest, MpvTalksToTheLogInThePlayFolderNotToTheTerminal)
{
    WriteScript(fakeBin + "/mpv", "echo 'mpv: playing'; echo 'mpv: no audio' >&2; : > '" + record + "'\n");
    const std::string out = dir / "stdout.txt";
    const std::string play = dir / "play-1";
    std::filesystem::create_directories(play);
    std::filesystem::permissions(play, std::filesystem::perms::owner_all);
    EXPECT_EQ(RunAdapter({"/v/clip.rmvb", "/sub", play + "/a.srt", "/PLAY"}, fakeBin, errors, -1, out), 0);
    EXPECT_EQ(testsupport::ReadFile(play + "/player.log"), "mpv: playing\nmpv: no audio\n");
    EXPECT_EQ(std::filesystem::status(play + "/player.log").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(testsupport::ReadFile(out), "");
    EXPECT_EQ(testsupport::ReadFile(errors), "");

    // A folder that is not the user's alone gets no log, nor does a link to one, and a name
    // already there (here a link to another file) is left as it is: mpv is still started,
    // its words go nowhere, and the terminal stays quiet.
    const std::string shared = dir / "shared";
    std::filesystem::create_directories(shared);
    std::filesystem::permissions(shared, std::filesystem::perms::owner_all | std::filesystem::perms::group_all);
    const std::string linked = dir / "linked";
    std::filesystem::create_directory_symlink(play, linked);
    const std::string planted = dir / "play-2";
    std::filesystem::create_directories(planted);
    std::filesystem::permissions(planted, std::filesystem::perms::owner_all);
    testsupport::WriteFile(dir / "victim", "mine");
    std::filesystem::create_symlink(dir / "victim", planted + "/player.log");
    std::filesystem::remove(play + "/player.log");
    for (const std::string& folder : {shared, linked, planted, std::string("/nonexistent")}) {
        std::filesystem::remove(record);
        EXPECT_EQ(RunAdapter({"/v/clip.rmvb", "/sub", folder + "/a.srt"}, fakeBin, errors, -1, out), 0) << folder;
        EXPECT_TRUE(testsupport::Exists(record)) << folder;
        EXPECT_EQ(testsupport::ReadFile(out), "") << folder;
        EXPECT_EQ(testsupport::ReadFile(errors), "") << folder;
    }
    EXPECT_FALSE(testsupport::Exists(shared + "/player.log"));
    EXPECT_FALSE(testsupport::Exists(play + "/player.log")) << "made through the link";
    EXPECT_EQ(testsupport::ReadFile(dir / "victim"), "mine");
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

// A descriptor named without the identity of the pipe its starter made is nobody's status
// pipe: the adapter never writes into it and tells standard error instead.
TEST_F(AdapterTest, IgnoresAStatusPipeItsStarterDidNotHandOver)
{
    for (const char* identity : {"", "1:2", "garbage"}) {
        SCOPED_TRACE(identity);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        EXPECT_EQ(RunAdapter({"/v/clip.rmvb", "/PLAY"}, emptyBin, errors, ends[1], "/dev/null", identity), 127);
        ::close(ends[1]);
        char buffer[512];
        EXPECT_EQ(::read(ends[0], buffer, sizeof buffer), 0) << "the adapter wrote into a pipe it was not given";
        ::close(ends[0]);
        EXPECT_NE(testsupport::ReadFile(errors).find("Debian package mpv"), std::string::npos);
    }
}

// The real mpv, set up by its user to prefer English subtitles, shows the first subtitle it
// is handed (the one selected in the reader), not a later one that matches the preference:
// a VobSub whose index says "id: en". mpv's list of tracks in the play folder's log marks
// the one it shows with "(+)".
TEST_F(AdapterTest, RealMpvShowsTheFirstSubtitleItIsHanded)
{
    const std::string missing = interop::Missing({"ffmpeg", "mpv"});
    if (!missing.empty()) GTEST_SKIP() << "not installed: " << missing << " (scripts/install-deps.sh installs them)";
    const interop::ToolHome tools(dir / "tools");
    const std::string video = dir / "clip.rm";
    ASSERT_NO_FATAL_FAILURE(interop::MakeVideo(tools, video, false, false));
    const std::string play = dir / "play-1";
    std::filesystem::create_directories(play);
    std::filesystem::permissions(play, std::filesystem::perms::owner_all);
    testsupport::WriteFile(play + "/clip.srt", "1\n00:00:00,000 --> 00:00:00,900\nFirst\n\n");
    testsupport::WriteFile(play + "/vob.idx", "# VobSub index file, v7 (do not modify this line!)\nsize: 720x480\n"
                                              "palette: 000000, f0f0f0, cccccc, 999999, 3333fa, 1111bb, fa3333, "
                                              "bb1111, 33fa33, 11bb11, fafa33, bbbb11, fa33fa, bb11bb, 33fafa, 11bbbb\n"
                                              "\nid: en, index: 0\ntimestamp: 00:00:00:000, filepos: 000000000\n");
    // One pack of an MPEG program stream: a subpicture of stream 0x20 in private stream 1.
    std::string pictures = testsupport::Bytes(
        {0,    0, 1,    0xBA, 0x44, 0, 4, 0,    4, 1,  0x01, 0x89, 0xC3, 0xF8, 0, 0,    1, 0xBD, 0, 21,  0x81,
         0x80, 5, 0x21, 0,    1,    0, 1, 0x20, 0, 12, 0,    8,    0,    0,    1, 0xFF, 0, 0,    2, 0xFF});
    pictures.resize(2048, '\0');
    testsupport::WriteFile(play + "/vob.sub", pictures);
    testsupport::WriteFile(tools.MpvConfig(), "vo=null\nao=null\nslang=en\n");

    const char* path = std::getenv("PATH");
    EXPECT_EQ(RunAdapter({video, "/sub", play + "/clip.srt", "/sub", play + "/vob.idx", "/PLAY"},
                         path != nullptr ? path : "/usr/bin:/bin", errors, -1, "/dev/null", nullptr,
                         tools.Environment()),
              0)
        << testsupport::ReadFile(errors);
    const std::string log = testsupport::ReadFile(play + "/player.log");
    std::string first;
    std::string later;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("'clip.srt'") != std::string::npos) first = line;
        if (line.find("'vob.idx'") != std::string::npos) later = line;
    }
    EXPECT_NE(first.find("(+) Subs"), std::string::npos) << log;
    EXPECT_NE(later.find("Subs"), std::string::npos) << log;
    EXPECT_EQ(later.find("(+)"), std::string::npos) << log;
}

} // namespace
