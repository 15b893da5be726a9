// Players that know nothing of the attachment play a muxed video as they play its input:
// MPlayer ends in about the same time, and MPlayer, mpv and FFmpeg report nothing on the
// output that they don't report on the input. The inputs are the kinds of file that made
// players trip over the ".SUB" chunk: ffmpeg's own files, which have no index (MPlayer
// took the chunk for a packet hours into the video and did not stop), and files that end
// with an index (FFmpeg and mpv fed subtitle bytes to the video decoder when the first
// entry's name was exactly 4 bytes long).
#include "InteropSupport.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// A player is allowed this much longer on the output than on the input: generous, as
// these runs share the machine with the rest of the suite, while the players that did not
// stop would have gone on for hours.
constexpr double kLateSeconds = 10;
constexpr std::chrono::seconds kLimit(30);

struct InputKind {
    const char* Name;
    bool Sound;
    bool Index; // else as ffmpeg streams it: no packet counts, no index
};

void PrintTo(const InputKind& kind, std::ostream* os) { *os << kind.Name; }

// Subtitle text of about `size` bytes.
std::string Subtitles(std::size_t size)
{
    std::string text;
    for (int n = 1; text.size() < size; ++n)
        text += std::to_string(n) + "\n00:00:00,000 --> 00:00:00,900\nLine " + std::to_string(n) + " of the track\n\n";
    return text.substr(0, size);
}

struct Attachment {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Files; // file name (the entry name), bytes
};

const std::vector<Attachment>& Attachments()
{
    static const std::vector<Attachment> attachments{
        {"a first entry named in 4 bytes", {{".srt", Subtitles(60)}, {"clip.en.srt", Subtitles(90)}}},
        {"10 KB", {{"clip.srt", Subtitles(10240)}}},
    };
    return attachments;
}

enum Player { kMplayer, kMpv, kFfmpeg, kPlayers };
const char* const kPlayerNames[kPlayers] = {"MPlayer", "mpv", "FFmpeg"};

// One file played by the three players at once.
struct Plays {
    std::string File;
    pid_t Pids[kPlayers] = {-1, -1, -1};
    std::string Logs[kPlayers];
    interop::Outcome Outcomes[kPlayers];

    std::vector<std::string> Complaints(Player player) const
    {
        const std::string log = ReadFile(Logs[player]);
        return interop::Normalized(log, File);
    }
};

void StartPlayers(const interop::ToolHome& tools, const std::string& folder, Plays& plays)
{
    for (int p = 0; p < kPlayers; ++p) plays.Logs[p] = folder + "/" + kPlayerNames[p] + ".txt";
    // Warnings and errors only: the rest names the file and its properties. mpv adds its
    // player's lines, which end with why it stopped ("Exiting... (End of file)"); they come
    // from its terminal output, as its log file can lose its last lines when mpv exits.
    const std::vector<std::vector<std::string>> commands{
        {interop::FindProgram("mplayer"), "-nolirc", "-vo", "null", "-ao", "null", "-msglevel", "all=2", "--",
         plays.File},
        {interop::FindProgram("mpv"), "--no-config", "--vo=null", "--ao=null", "--input-terminal=no",
         "--msg-level=all=warn,cplayer=info", "--", plays.File},
        {interop::FindProgram("ffmpeg"), "-nostdin", "-hide_banner", "-v", "warning", "-i", plays.File, "-f", "null",
         "-"},
    };
    for (int p = 0; p < kPlayers; ++p)
        plays.Pids[p] = interop::Start(commands[p], tools.Environment(), plays.Logs[p], plays.Logs[p]);
}

class PlayersTest : public ::testing::TestWithParam<InputKind> {};

TEST_P(PlayersTest, PlayOutputsAsTheyPlayTheInput)
{
    const std::string missing = interop::Missing({"ffmpeg", "mpv", "mplayer"});
    if (!missing.empty()) GTEST_SKIP() << "not installed: " << missing << " (scripts/install-deps.sh installs them)";
    const std::string bin = testsupport::BinFolder();
    ASSERT_FALSE(bin.empty()) << "TARNWICK_BIN is not set";
    const InputKind kind = GetParam();

    testsupport::TempDir dir;
    const interop::ToolHome tools(dir / "tools");
    const std::string input = dir / "input.rm";
    if (kind.Index) {
        ASSERT_NO_FATAL_FAILURE(interop::MakeVideo(tools, dir / "plain.rm", kind.Sound, false));
        const std::string indexed = interop::WithIndex(ReadFile(dir / "plain.rm"));
        ASSERT_FALSE(indexed.empty()) << "ffmpeg's file is not laid out as expected";
        WriteFile(input, indexed);
    } else {
        ASSERT_NO_FATAL_FAILURE(interop::MakeVideo(tools, input, kind.Sound, true));
    }

    std::vector<Plays> plays(1 + Attachments().size());
    plays[0].File = input;
    for (std::size_t a = 0; a < Attachments().size(); ++a) {
        const std::string folder = dir / ("attachment" + std::to_string(a));
        std::filesystem::create_directory(folder);
        std::vector<std::string> argv{bin + "/tarnwick-cli", "mux", "-q", "-o", folder + "/output.rmvb", input};
        for (const auto& [name, bytes] : Attachments()[a].Files) {
            WriteFile(folder + "/" + name, bytes);
            argv.push_back(folder + "/" + name);
        }
        const interop::Outcome mux =
            interop::RunToEnd(argv, tools.Environment(), folder + "/mux.txt", folder + "/mux.txt");
        ASSERT_EQ(mux.ExitCode, 0) << interop::Describe(mux) << "\n" << ReadFile(folder + "/mux.txt");
        plays[a + 1].File = folder + "/output.rmvb";
    }

    const auto started = interop::Clock::now();
    for (std::size_t i = 0; i < plays.size(); ++i) {
        const std::string folder = dir / ("plays" + std::to_string(i));
        std::filesystem::create_directory(folder);
        StartPlayers(tools, folder, plays[i]);
    }
    auto ended = interop::WaitForChildren(started, kLimit);
    for (Plays& p : plays)
        for (int player = 0; player < kPlayers; ++player) p.Outcomes[player] = ended[p.Pids[player]];

    // The players handle the input itself, or nothing below means anything.
    const Plays& in = plays[0];
    for (int player = 0; player < kPlayers; ++player)
        ASSERT_EQ(in.Outcomes[player].ExitCode, 0)
            << kPlayerNames[player] << " on the input: " << interop::Describe(in.Outcomes[player]) << "\n"
            << ReadFile(in.Logs[player]);
    EXPECT_NE(ReadFile(in.Logs[kMpv]).find("Exiting... (End of file)"), std::string::npos) << ReadFile(in.Logs[kMpv]);
    // Both play in real time, so the input's one second shows: the times compared below
    // are times of playing.
    for (Player player : {kMplayer, kMpv})
        EXPECT_GE(in.Outcomes[player].Seconds, 0.8) << kPlayerNames[player] << " did not play the input";

    for (std::size_t a = 0; a < Attachments().size(); ++a) {
        SCOPED_TRACE(std::string("attachment: ") + Attachments()[a].Name);
        const Plays& out = plays[a + 1];
        for (int player = 0; player < kPlayers; ++player) {
            SCOPED_TRACE(kPlayerNames[player]);
            const interop::Outcome& o = out.Outcomes[player];
            EXPECT_FALSE(o.Killed) << interop::Describe(o);
            EXPECT_EQ(o.ExitCode, 0) << interop::Describe(o);
            EXPECT_LE(o.Seconds, in.Outcomes[player].Seconds + kLateSeconds)
                << "output: " << o.Seconds << " s, input: " << in.Outcomes[player].Seconds << " s";
            EXPECT_EQ(interop::NewLines(out.Complaints(Player(player)), in.Complaints(Player(player))), "")
                << "reported on the output only";
        }
        EXPECT_NE(ReadFile(out.Logs[kMpv]).find("Exiting... (End of file)"), std::string::npos)
            << ReadFile(out.Logs[kMpv]);
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, PlayersTest,
                         ::testing::Values(InputKind{"IndexlessVideoOnly", false, false},
                                           InputKind{"IndexlessWithSound", true, false},
                                           InputKind{"EndingWithIndex", true, true}),
                         [](const ::testing::TestParamInfo<InputKind>& info) { return info.param.Name; });

} // namespace
