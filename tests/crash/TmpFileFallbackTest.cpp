// The mux output is built as an unnamed file (O_TMPFILE) and linked in when complete. Where
// the file system refuses unnamed files, a hidden named file beside the output takes its
// place. The fault library refuses O_TMPFILE, so these runs take that road.

#include "CrashHarness.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using clitest::ChildResult;
using clitest::Describe;
using crashtest::Faults;
using crashtest::Sandbox;
using testsupport::PatternBytes;
using testsupport::ReadFile;
using testsupport::VideoBytes;
using testsupport::WriteFile;

// Whether the build makes unnamed files at all: without them every run takes the named road.
#ifdef TARNWICK_HAVE_UNNAMED_FILES
constexpr bool kUnnamedFiles = true;
#else
constexpr bool kUnnamedFiles = false;
#endif

const std::string kVideo = VideoBytes(10000, 31);
const std::string kSubtitle = PatternBytes(300, 32);

struct MuxScene {
    explicit MuxScene(const Sandbox& box) : Box(box), Output(box / "out/v_muxed.rmvb")
    {
        WriteFile(box.Video(), kVideo);
        WriteFile(box.Sub("a.srt"), kSubtitle);
        refusing.NoTmpFile = box / "refusals.log";
        refusing.Log = box / "calls.log";
    }

    ChildResult Mux(rlim_t fileSizeLimit = RLIM_INFINITY)
    {
        std::filesystem::remove(refusing.NoTmpFile);
        std::filesystem::remove(refusing.Log);
        return Box.Run({"mux", "-q", "-f", "-o", Output, Box.Video(), Box.Sub("a.srt")}, &refusing, fileSizeLimit);
    }

    // The run asked for an unnamed file in the output's folder and was refused; a build
    // without unnamed files never asks for one.
    void ExpectRefusedUnnamedFile() const
    {
        if (!kUnnamedFiles) {
            EXPECT_EQ(ReadFile(refusing.NoTmpFile), "") << "a build without unnamed files asked for one";
            return;
        }
        const auto refusals = clitest::Lines(ReadFile(refusing.NoTmpFile));
        EXPECT_NE(std::find(refusals.begin(), refusals.end(), "open " + (Box / "out/")), refusals.end())
            << "no O_TMPFILE open of the output folder was refused: " << ReadFile(refusing.NoTmpFile);
    }

    std::vector<std::string> Calls() const { return clitest::Lines(ReadFile(refusing.Log)); }

    const Sandbox& Box;
    std::string Output;
    Faults refusing;
};

TEST(TmpFileFallback, MuxBuildsTheOutputUnderAHiddenNameBesideIt)
{
    Sandbox box;
    MuxScene scene(box);
    // A new output, then the same again over it.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "new output" : "replacing the earlier output");
        const ChildResult muxed = scene.Mux();
        ASSERT_EQ(muxed.ExitCode, 0) << Describe(muxed);
        EXPECT_TRUE(clitest::SameBytes(ReadFile(scene.Output), testsupport::MuxedFile(kVideo, {{"a.srt", kSubtitle}})));
        EXPECT_EQ(testsupport::FolderEntries(box / "out"), std::vector<std::string>{"v_muxed.rmvb"});
        scene.ExpectRefusedUnnamedFile();
        // The output got its name from a hidden file beside it.
        const std::string hidden = box / "out/.v_muxed.rmvb.tmp-";
        const auto calls = scene.Calls();
        const std::string onto = " -> " + scene.Output;
        EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                                [&](const std::string& call) {
                                    return call.find(" rename " + hidden) != std::string::npos &&
                                           call.size() >= onto.size() &&
                                           call.compare(call.size() - onto.size(), onto.size(), onto) == 0;
                                }))
            << "no rename of a hidden file onto the output among:\n"
            << ReadFile(scene.refusing.Log);
    }
}

// A write that fails half way (the file-size limit, as `ulimit -f` sets it) leaves the
// older output as it was and no hidden file beside it.
TEST(TmpFileFallback, AFailedMuxLeavesNothingBesideTheOutput)
{
    Sandbox box;
    MuxScene scene(box);
    const std::string older = "an older output";
    WriteFile(scene.Output, older);
    const ChildResult muxed = scene.Mux(kVideo.size() / 2);
    clitest::ExpectOneMessage(muxed, scene.Output, "File too large");
    EXPECT_EQ(ReadFile(scene.Output), older);
    EXPECT_EQ(testsupport::FolderEntries(box / "out"), std::vector<std::string>{"v_muxed.rmvb"});
    scene.ExpectRefusedUnnamedFile();
    // The hidden file was made (and written into) before the write failed.
    const auto calls = scene.Calls();
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [&](const std::string& call) {
        return call.find(" " + (box / "out/.v_muxed.rmvb.tmp-")) != std::string::npos;
    })) << ReadFile(scene.refusing.Log);
}

// Killed at every step, a run leaves no working file where the system has unnamed files; where
// it has not, the named one it leaves is removed by the next run.
TEST(TmpFileFallback, AKilledRunLeavesAWorkingFileOnlyUntilTheNextRun)
{
    Sandbox box;
    MuxScene scene(box);
    const std::vector<std::string> tool{"tarnwick-cli"};
    const std::vector<std::string> mux{"mux", "-q", "-f", "-o", scene.Output, box.Video(), box.Sub("a.srt")};
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed working files" : "named working files");
        Faults counting;
        counting.Log = box / "clean.log";
        if (!unnamed) counting.NoTmpFile = box / "refusals.log";
        ASSERT_EQ(box.Run(mux, &counting).ExitCode, 0);
        const std::size_t calls = clitest::Lines(ReadFile(counting.Log)).size();
        ASSERT_GT(calls, 2u);
        // Runs after a killed one may take a step more or less (removing what it left):
        // kill at each step until a run gets through.
        bool leftOne = false;
        for (std::size_t k = 1; k <= 2 * calls; ++k) {
            Faults kill = counting;
            kill.Log.clear();
            kill.At = k;
            const ChildResult killed = box.Run(mux, &kill);
            if (killed.Signal != SIGKILL) {
                EXPECT_EQ(killed.ExitCode, 0) << Describe(killed);
                break;
            }
            const std::vector<std::string> left = testsupport::FolderEntries(box.Bin());
            if (unnamed && kUnnamedFiles) {
                EXPECT_EQ(left, tool) << "killed before call " << k;
            }
            leftOne = leftOne || left != tool;
        }
        if (!unnamed || !kUnnamedFiles) {
            EXPECT_TRUE(leftOne) << "no kill left a named working file";
        }
        ASSERT_EQ(box.Run(mux, unnamed ? nullptr : &counting).ExitCode, 0);
        EXPECT_EQ(testsupport::FolderEntries(box.Bin()), tool) << "the next run left what killed runs left";
    }
}

} // namespace
