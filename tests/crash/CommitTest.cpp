// The commit that puts a finished output in place. Without -f it must never replace a file
// that another program made at the output while the run wrote it: the fault library makes
// one there just before each counted call in turn. And what a killed run leaves beside its
// output (a named working file, a replacing mux's second name) goes with the next run that
// writes in that folder, whatever it writes.

#include "CrashHarness.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using clitest::ChildResult;
using clitest::Describe;
using crashtest::Faults;
using crashtest::Sandbox;
using testsupport::MuxedFile;
using testsupport::PatternBytes;
using testsupport::ReadFile;
using testsupport::VideoBytes;
using testsupport::WriteFile;

const std::string kVideo = VideoBytes(10000, 41);
const std::string kSubtitle = PatternBytes(300, 42);
const std::string kMade = "made by another program";

// The roads a commit can take: the system's unnamed files; named files (the file systems
// without unnamed files); named files where neither links nor a rename that refuses to
// replace exist (FAT, exFAT, NTFS through FUSE).
struct Road {
    const char* What;
    bool Named;
    bool NoLinks;
};
const Road kRoads[] = {{"unnamed files", false, false}, {"named files", true, false}, {"no links", true, true}};

struct Command {
    const char* What;
    std::vector<std::string> Args;
    std::string Target;
    std::string Expected;
    std::string Cause;
};

// Puts the inputs of the commands in place.
void Prepare(const Sandbox& box)
{
    WriteFile(box.Video(), kVideo);
    WriteFile(box.Sub("a.srt"), kSubtitle);
    WriteFile(box / "video/attached.rmvb", MuxedFile(kVideo, {{"a.srt", kSubtitle}}));
}

std::vector<Command> Commands(const Sandbox& box)
{
    const std::string attached = box / "video/attached.rmvb";
    const std::string out = box / "out";
    return {
        {"mux",
         {"mux", "-q", "-o", out + "/v_muxed.rmvb", box.Video(), box.Sub("a.srt")},
         out + "/v_muxed.rmvb",
         MuxedFile(kVideo, {{"a.srt", kSubtitle}}),
         "it was created while muxing; nothing was replaced"},
        {"extract",
         {"extract", "-d", out, attached},
         out + "/a.srt",
         kSubtitle,
         "it was created while extracting; nothing was replaced"},
    };
}

bool Made(const std::string& log, const std::string& path)
{
    const auto lines = clitest::Lines(log);
    return std::find(lines.begin(), lines.end(), "made " + path) != lines.end();
}

TEST(Commit, WithoutForceAFileMadeMeanwhileIsNeverReplaced)
{
    for (const Road& road : kRoads) {
        for (std::size_t which = 0; which < 2; ++which) {
            Sandbox box;
            Prepare(box);
            const Command c = Commands(box)[which];
            SCOPED_TRACE(std::string(c.What) + " with " + road.What);
            std::filesystem::create_directory(box / "out");
            Faults counting;
            counting.Log = box / "count.log";
            if (road.Named) counting.NoTmpFile = box / "refusals.log";
            counting.NoLinks = road.NoLinks;
            ASSERT_EQ(box.Run(c.Args, &counting).ExitCode, 0);
            const std::vector<std::string> calls = clitest::Lines(ReadFile(counting.Log));
            ASSERT_GT(calls.size(), 1u);
            std::filesystem::remove(c.Target);

            std::vector<std::string> replacedAt;
            for (std::size_t k = 1; k <= calls.size(); ++k) {
                Faults making = counting;
                making.Log = box / "making.log";
                std::filesystem::remove(making.Log);
                making.MakeAt = k;
                making.Make = c.Target;
                const ChildResult run = box.Run(c.Args, &making);
                const bool made = Made(ReadFile(making.Log), c.Target);
                const std::string now = ReadFile(c.Target);
                EXPECT_EQ(testsupport::FolderEntries(box / "out"),
                          std::vector<std::string>{std::filesystem::path(c.Target).filename().string()})
                    << "made before call " << k << ": " << calls[k - 1];
                if (made && now != kMade) {
                    replacedAt.push_back(calls[k - 1]);
                } else if (made) {
                    clitest::ExpectOneMessage(run, c.Target, c.Cause);
                } else {
                    EXPECT_EQ(run.ExitCode, 0) << Describe(run);
                    EXPECT_TRUE(clitest::SameBytes(now, c.Expected));
                }
                std::filesystem::remove(c.Target);
            }
            if (!road.NoLinks) {
                EXPECT_TRUE(replacedAt.empty()) << "replaced a file made before " << replacedAt.front();
            } else {
                // Without links the name is checked just before a plain rename: a file made in
                // that last instant is replaced, and only then.
                ASSERT_LE(replacedAt.size(), 1u);
                for (const std::string& call : replacedAt) EXPECT_NE(call.find(" rename "), std::string::npos) << call;
            }
        }
    }
}

// Killed at every step of a mux, one that replaces its output and one that may not, a run
// leaves at most a hidden file beside the output; the next run in that folder removes it, be
// it a mux of another output, an extract there or an edit of a video there.
TEST(Commit, TheNextRunBesideRemovesWhatAKilledRunLeft)
{
    for (const Road& road : {kRoads[0], kRoads[1]}) {
        for (const bool replacing : {true, false}) {
            SCOPED_TRACE(std::string(road.What) + (replacing ? ", replacing" : ", a new output"));
            Sandbox box;
            Prepare(box);
            const std::string out = box / "out";
            std::filesystem::create_directory(out);
            const std::string output = out + "/v_muxed.rmvb";
            std::vector<std::string> mux{"mux", "-q", "-o", output, box.Video(), box.Sub("a.srt")};
            if (replacing) mux.insert(mux.begin() + 1, "-f");
            auto before = [&] {
                if (replacing)
                    WriteFile(output, "an older output");
                else
                    std::filesystem::remove(output);
                WriteFile(out + "/clip.rmvb", kVideo);
            };
            const std::vector<std::vector<std::string>> beside{
                {"mux", "-q", "-f", "-o", out + "/other.rmvb", box.Video(), box.Sub("a.srt")},
                {"extract", "-f", "-d", out, box / "video/attached.rmvb"},
                {"add", "-q", out + "/clip.rmvb", box.Sub("a.srt")},
            };
            Faults counting;
            counting.Log = box / "count.log";
            if (road.Named) counting.NoTmpFile = box / "refusals.log";
            before();
            ASSERT_EQ(box.Run(mux, &counting).ExitCode, 0);
            const std::size_t calls = clitest::Lines(ReadFile(counting.Log)).size();
            Faults quiet = counting;
            quiet.Log.clear();
            auto hidden = [&] {
                std::vector<std::string> found;
                for (const std::string& name : testsupport::FolderEntries(out))
                    if (name.front() == '.') found.push_back(name);
                return found;
            };

            bool leftOne = false;
            for (std::size_t k = 1; k <= calls; ++k) {
                before();
                Faults kill = quiet;
                kill.At = k;
                const ChildResult killed = box.Run(mux, &kill);
                ASSERT_EQ(killed.Signal, SIGKILL) << Describe(killed);
                leftOne = leftOne || !hidden().empty();
                const std::vector<std::string>& next = beside[k % beside.size()];
                const ChildResult ran = box.Run(next, &quiet);
                EXPECT_EQ(ran.ExitCode, 0) << next[0] << ": " << Describe(ran);
                EXPECT_EQ(hidden(), std::vector<std::string>{}) << "killed before call " << k << ", then " << next[0];
            }
            // Unnamed files leave nothing when a new output can be linked in place at once.
            if (replacing || road.Named) {
                EXPECT_TRUE(leftOne) << "no kill left a file beside the output";
            }
        }
    }
}

} // namespace
