// PLAY on real programs only: tarnwick-cli muxes a video made by ffmpeg, `play` extracts
// its subtitles and starts the built adapter mplayerc.exe, and the adapter hands them to
// the real mpv, set up the way a user would set it up (mpv.conf: no picture, no sound, a
// log file).
#include "InteropSupport.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

const char* const kSrt = "1\n00:00:00,000 --> 00:00:00,900\nFirst track\n\n";
const char* const kSsa =
    "[Script Info]\nScriptType: v4.00\nPlayResX: 176\nPlayResY: 144\n\n"
    "[V4 Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, TertiaryColour, "
    "BackColour, Bold, Italic, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, "
    "AlphaLevel, Encoding\nStyle: Default,Arial,12,16777215,65535,65535,0,0,0,1,1,0,2,10,10,10,0,0\n\n"
    "[Events]\nFormat: Marked, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: Marked=0,0:00:00.00,0:00:00.90,Default,,0000,0000,0000,,Second track\n";

// The paths mpv's log says it opened with its file reader, in order.
std::vector<std::string> OpenedFiles(const std::string& log)
{
    std::vector<std::string> opened;
    const std::string marker = "[file] Opening ";
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find(marker);
        if (at != std::string::npos) opened.push_back(line.substr(at + marker.size()));
    }
    return opened;
}

// Makes this process the reaper of its orphaned descendants for one scope: the player
// that `play` leaves running becomes our child, so the test can wait for it and stop it.
class AdoptOrphans {
public:
    AdoptOrphans() { EXPECT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
    ~AdoptOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    AdoptOrphans(const AdoptOrphans&) = delete;
    AdoptOrphans& operator=(const AdoptOrphans&) = delete;
};

TEST(PlayRoad, MpvLoadsEveryAttachedSubtitleAsAnExternalTrack)
{
    const std::string missing = interop::Missing({"ffmpeg", "mpv"});
    if (!missing.empty()) GTEST_SKIP() << "not installed: " << missing << " (scripts/install-deps.sh installs them)";
    const std::string bin = testsupport::BinFolder();
    ASSERT_FALSE(bin.empty()) << "TARNWICK_BIN is not set";

    testsupport::TempDir dir;
    const interop::ToolHome tools(dir / "tools");
    for (const char* name : {"in", "subs", "out"}) std::filesystem::create_directory(dir / name);
    const std::string video = dir / "in/clip.rm";
    ASSERT_NO_FATAL_FAILURE(interop::MakeVideo(tools, video, true, true));
    // The subtitles live apart from the muxed video, so mpv can only get them from the road
    // under test, never by finding them beside the video itself.
    WriteFile(dir / "subs/a.srt", kSrt);
    WriteFile(dir / "subs/b.ssa", kSsa);
    const std::string muxed = dir / "out/clip.rmvb";
    const std::string cli = bin + "/tarnwick-cli";
    const interop::Outcome mux =
        interop::RunToEnd({cli, "mux", "-q", "-o", muxed, video, dir / "subs/a.srt", dir / "subs/b.ssa"},
                          tools.Environment(), dir / "mux.txt", dir / "mux.txt");
    ASSERT_EQ(mux.ExitCode, 0) << interop::Describe(mux) << "\n" << ReadFile(dir / "mux.txt");

    const std::string log = dir / "mpv.log";
    WriteFile(tools.MpvConfig(), "vo=null\nao=null\nlog-file=" + log + "\n");

    std::map<pid_t, interop::Outcome> ended;
    pid_t play = -1;
    {
        AdoptOrphans adopt;
        const auto started = interop::Clock::now();
        play = interop::Start({cli, "play", muxed}, tools.Environment(), dir / "play.txt", dir / "play.txt");
        ASSERT_GT(play, 0);
        ended = interop::WaitForChildren(started, std::chrono::seconds(30));
    }
    const std::string terminal = ReadFile(dir / "play.txt");
    ASSERT_EQ(ended.count(play), 1u);
    EXPECT_EQ(ended[play].ExitCode, 0) << interop::Describe(ended[play]) << "\n" << terminal;
    // The player outlives `play`: the one process left is mplayerc.exe, which became mpv.
    ASSERT_EQ(ended.size(), 2u) << "not tarnwick-cli and one player\n" << terminal;
    // mpv's 0 says it played to the end (a file it can't play gives 2). Its log can't say
    // so: it may lose its last lines when mpv exits.
    for (const auto& [pid, outcome] : ended)
        EXPECT_EQ(outcome.ExitCode, 0) << "pid " << pid << ": " << interop::Describe(outcome) << "\n" << terminal;

    const std::string mpvLog = ReadFile(log);
    ASSERT_FALSE(mpvLog.empty()) << "mpv wrote no log\n" << terminal;
    EXPECT_NE(mpvLog.find("--sid=1 'a.srt' (subrip) (external)"), std::string::npos) << mpvLog;
    EXPECT_NE(mpvLog.find("--sid=2 'b.ssa' (ass) (external)"), std::string::npos) << mpvLog;

    // mpv read the muxed video, and the subtitles from the files `play` extracted into the
    // private temporary folder, holding the bytes that were attached.
    const std::vector<std::string> opened = OpenedFiles(mpvLog);
    EXPECT_NE(std::find(opened.begin(), opened.end(), muxed), opened.end()) << mpvLog;
    for (const auto& [name, bytes] : {std::pair{"a.srt", kSrt}, std::pair{"b.ssa", kSsa}}) {
        std::vector<std::string> paths;
        for (const std::string& path : opened)
            if (std::filesystem::path(path).filename() == name) paths.push_back(path);
        ASSERT_EQ(paths.size(), 1u) << name << " was opened " << paths.size() << " times\n" << mpvLog;
        EXPECT_EQ(paths[0].rfind(tools.Temp() + "/", 0), 0u) << paths[0];
        EXPECT_EQ(ReadFile(paths[0]), bytes) << paths[0];
    }
}

} // namespace
