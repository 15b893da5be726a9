// The built tarnwick-cli run as a separate process, each test on its own copy of it.

#include "CliHarness.h"
#include "container/mdlAttachment.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using clitest::Describe;
using clitest::Entries;
using clitest::Sandbox;
using testsupport::Exists;
using testsupport::PatternBytes;
using testsupport::ReadFile;
using testsupport::WriteFile;

struct Subtitle {
    std::string Name;
    std::string Data;
};

// Names and sizes chosen for the bundle's edges: an empty file, one over the 1,000,000-byte
// piece, odd but legal file names.
std::vector<Subtitle> MixedSubtitles()
{
    return {{"a.srt", "1\n00:00:01,000 --> 00:00:02,000\nHello\n"},
            {"empty.ssa", ""},
            {"big.sub", PatternBytes(1500001, 7)},
            {"Caf\xC3\xA9 two words.srt", "caf\xE9 in latin-1\r\n"},
            {"million.srt", PatternBytes(1000000, 8)}};
}

TEST(CliProcess, MuxListExtractRoundTripByteForByte)
{
    Sandbox box;
    const std::string video = PatternBytes(5000000, 3);
    WriteFile(box.In("clip.rmvb"), video);
    std::vector<std::string> args = {"mux", "-o", box.Out("clip_subs.rmvb"), box.In("clip.rmvb")};
    std::vector<std::pair<std::string, std::string>> entries;
    std::string expectedList;
    for (const Subtitle& s : MixedSubtitles()) {
        WriteFile(box.In(s.Name), s.Data);
        args.push_back(box.In(s.Name));
        entries.emplace_back(s.Name, s.Data);
        expectedList += s.Name + "\n";
    }

    const auto mux = box.Run(args);
    ASSERT_EQ(mux.ExitCode, 0) << Describe(mux);
    EXPECT_EQ(mux.Out, "");
    // 5,000,000 bytes: two whole pieces of 2,097,152 bytes, then the rest.
    EXPECT_EQ(mux.Err, "0 %\n41 %\n100 %\n");
    EXPECT_EQ(ReadFile(box.Out("clip_subs.rmvb")), clitest::Attached(video, clitest::Bundle(entries)));
    EXPECT_EQ(ReadFile(box.In("clip.rmvb")), video);
    EXPECT_EQ(Entries(box.Out()), std::vector<std::string>{"clip_subs.rmvb"});
    EXPECT_TRUE(Exists(box.Bin() + "/packed.tmp")) << "working files belong in the program folder";

    const auto list = box.Run({"list", box.Out("clip_subs.rmvb")});
    ASSERT_EQ(list.ExitCode, 0) << Describe(list);
    EXPECT_EQ(list.Out, expectedList);
    EXPECT_EQ(list.Err, "");

    std::filesystem::create_directory(box / "x");
    const auto extract = box.Run({"extract", "-d", box / "x", box.Out("clip_subs.rmvb")});
    ASSERT_EQ(extract.ExitCode, 0) << Describe(extract);
    EXPECT_EQ(extract.Out + extract.Err, "");
    std::vector<std::string> expectedFiles;
    for (const Subtitle& s : MixedSubtitles()) {
        EXPECT_EQ(ReadFile(box / ("x/" + s.Name)), s.Data) << s.Name;
        expectedFiles.push_back(s.Name);
    }
    std::sort(expectedFiles.begin(), expectedFiles.end());
    EXPECT_EQ(Entries(box / "x"), expectedFiles);
}

TEST(CliProcess, QuietMuxDerivesTheOutputNameAndReplacesAnOlderOutput)
{
    Sandbox box;
    const std::string video = PatternBytes(3000000, 4);
    WriteFile(box.In("clip.v2.rmvb"), video);
    WriteFile(box.In("a.srt"), "subtitle");
    WriteFile(box.In("clip.v2_muxed.rmvb"), "an older output");

    // Relative paths, resolved against the working folder.
    const auto mux = box.Run({"mux", "-q", "in/clip.v2.rmvb", "in/a.srt"});
    ASSERT_EQ(mux.ExitCode, 0) << Describe(mux);
    EXPECT_EQ(mux.Out + mux.Err, "");
    EXPECT_EQ(ReadFile(box.In("clip.v2_muxed.rmvb")), clitest::Attached(video, clitest::Bundle({{"a.srt", "subtitle"}})));
    EXPECT_EQ(Entries(box.In()), (std::vector<std::string>{"a.srt", "clip.v2.rmvb", "clip.v2_muxed.rmvb"}));
}

TEST(CliProcess, ExtractKeepsExistingFilesUnlessForced)
{
    Sandbox box;
    WriteFile(box.In("v.rmvb"), clitest::Attached(PatternBytes(1000), clitest::Bundle({{"a.srt", "A"}, {"b.srt", "B"}})));
    const std::string dir = box / "x";
    std::filesystem::create_directory(dir);
    WriteFile(dir + "/a.srt", "my own edits");

    const auto kept = box.Run({"extract", "-d", dir, box.In("v.rmvb"), "a.srt"});
    EXPECT_EQ(kept.ExitCode, 1) << Describe(kept);
    EXPECT_EQ(clitest::Lines(kept.Err).size(), 1u) << kept.Err;
    EXPECT_NE(kept.Err.find(dir + "/a.srt"), std::string::npos) << kept.Err;
    EXPECT_EQ(ReadFile(dir + "/a.srt"), "my own edits");
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"a.srt"});

    const auto unknown = box.Run({"extract", "-d", dir, box.In("v.rmvb"), "b.srt", "c.srt"});
    EXPECT_EQ(unknown.ExitCode, 1) << Describe(unknown);
    EXPECT_NE(unknown.Err.find("\"c.srt\""), std::string::npos) << unknown.Err;
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"a.srt"}) << "nothing is written when a name is unknown";

    const auto forced = box.Run({"extract", "-f", "-d", dir, box.In("v.rmvb")});
    EXPECT_EQ(forced.ExitCode, 0) << Describe(forced);
    EXPECT_EQ(ReadFile(dir + "/a.srt"), "A");
    EXPECT_EQ(ReadFile(dir + "/b.srt"), "B");

    // Without -d the current folder is the target.
    std::filesystem::create_directory(box / "here");
    auto options = box.Options({"extract", box.In("v.rmvb"), "B.SRT"});
    options.WorkingFolder = box / "here";
    const auto here = clitest::RunChild(options);
    EXPECT_EQ(here.ExitCode, 0) << Describe(here);
    EXPECT_EQ(ReadFile(box / "here/B.SRT"), "B");
}

TEST(CliProcess, HostileEntryNamesLandInsideTheTargetFolderOnly)
{
    Sandbox box;
    const std::string outside = box / "elsewhere";
    std::filesystem::create_directory(outside);
    // Every name below would leave the target folder if it were used as a path.
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"../evil1", "1"},
        {"..\\evil2", "2"},
        {"sub/../../evil3", "3"},
        {outside + "/evil4", "4"},
        {"x/..", "5"},
        {"", "6"},
        {".", "7"},
        {"a\x01" "b\tc.srt", "8"},
        {"\"quoted\" 'name'.srt", "9"},
    };
    WriteFile(box.In("v.rmvb"), clitest::Attached(PatternBytes(4096), clitest::Bundle(entries)));
    const std::string dir = box / "x/y";
    std::filesystem::create_directories(dir);
    const auto before = clitest::Snapshot(box.Root());

    const auto list = box.Run({"list", box.In("v.rmvb")});
    ASSERT_EQ(list.ExitCode, 0) << Describe(list);
    std::string expectedList;
    for (const auto& e : entries) expectedList += e.first + "\n";
    EXPECT_EQ(list.Out, expectedList);

    const auto extract = box.Run({"extract", "-f", "-d", dir, box.In("v.rmvb")});
    ASSERT_EQ(extract.ExitCode, 0) << Describe(extract);
    EXPECT_EQ(ReadFile(dir + "/evil1"), "1");
    EXPECT_EQ(ReadFile(dir + "/evil2"), "2");
    EXPECT_EQ(ReadFile(dir + "/evil3"), "3");
    EXPECT_EQ(ReadFile(dir + "/evil4"), "4");
    EXPECT_EQ(ReadFile(dir + "/abc.srt"), "8");
    EXPECT_EQ(ReadFile(dir + "/\"quoted\" 'name'.srt"), "9");
    // "x/..", "" and "." have no usable name and share the neutral one; the last one wins.
    EXPECT_EQ(ReadFile(dir + "/subtitle"), "7");
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"\"quoted\" 'name'.srt", "abc.srt", "evil1", "evil2", "evil3",
                                                      "evil4", "subtitle"}));

    // Nothing else changed anywhere in the sandbox but the working files.
    const std::vector<std::string> allowed = {"x/y/", "bin/", "tmp/", "cache/"};
    EXPECT_EQ(clitest::Without(clitest::Snapshot(box.Root()), allowed), clitest::Without(before, allowed));
}

// A stand-in player that records its arguments (NUL-separated), renamed into place at the
// end so that the test never reads a half-written record.
void InstallRecordingPlayer(const Sandbox& box)
{
    const std::string player = box.Bin() + "/mplayerc.exe";
    WriteFile(player, "#!/bin/sh\n"
                      "record=\"$(dirname \"$0\")/argv\"\n"
                      "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$record.part\"\n"
                      "mv \"$record.part\" \"$record\"\n");
    std::filesystem::permissions(player, std::filesystem::perms(0755));
}

std::vector<std::string> WaitForRecord(const std::string& path)
{
    for (int i = 0; i < 600 && !Exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<std::string> args;
    const std::string record = ReadFile(path);
    std::size_t start = 0;
    for (std::size_t end; (end = record.find('\0', start)) != std::string::npos; start = end + 1)
        args.push_back(record.substr(start, end - start));
    return args;
}

TEST(CliProcess, PlayStartsThePlayerWithTheVideoAndEverySubtitle)
{
    Sandbox box;
    InstallRecordingPlayer(box);
    WriteFile(box.In("my clip.rmvb"),
              clitest::Attached(PatternBytes(2000), clitest::Bundle({{"a.srt", "first"}, {"../b.ssa", "second"}})));

    // A relative video path reaches the player as an absolute one.
    const auto play = box.Run({"play", "in/my clip.rmvb"});
    ASSERT_EQ(play.ExitCode, 0) << Describe(play);
    EXPECT_EQ(play.Out + play.Err, "");
    const auto args = WaitForRecord(box.Bin() + "/argv");
    ASSERT_EQ(args.size(), 6u);
    EXPECT_EQ(args[0], box.In("my clip.rmvb"));
    EXPECT_EQ(args[1], "/sub");
    EXPECT_EQ(args[3], "/sub");
    EXPECT_EQ(args[5], "/PLAY");
    // The subtitles wait in the private temporary folder under TMPDIR, named safely.
    const std::string temp = args[2].substr(0, args[2].rfind('/') + 1);
    EXPECT_EQ(temp.rfind(box / "tmp/", 0), 0u) << temp;
    EXPECT_EQ(args[2], temp + "a.srt");
    EXPECT_EQ(args[4], temp + "b.ssa");
    EXPECT_EQ(ReadFile(args[2]), "first");
    EXPECT_EQ(ReadFile(args[4]), "second");
}

TEST(CliProcess, PlayWithoutAPlayerNamesThePathItLookedFor)
{
    Sandbox box;
    WriteFile(box.In("v.rmvb"), clitest::Attached(PatternBytes(2000), clitest::Bundle({{"a.srt", "first"}})));
    const auto play = box.Run({"play", box.In("v.rmvb")});
    EXPECT_EQ(play.ExitCode, 1) << Describe(play);
    ASSERT_EQ(clitest::Lines(play.Err).size(), 1u) << play.Err;
    EXPECT_NE(play.Err.find(box.Bin() + "/mplayerc.exe"), std::string::npos) << play.Err;
}

TEST(CliProcess, ExitStatusAndMessages)
{
    Sandbox box;
    const std::string video = PatternBytes(3000, 5);
    WriteFile(box.In("v.rmvb"), video);
    WriteFile(box.In("a.srt"), "A");
    struct Case {
        std::vector<std::string> Args;
        int Exit;
        std::string Out;     // exact standard output
        std::string ErrHas;  // found in standard error ("" for none expected)
    };
    const std::vector<Case> cases = {
        {{"--version"}, 0, std::string("tarnwick-cli ") + TARNWICK_VERSION + "\n", ""},
        {{}, 2, "", "tarnwick-cli: missing command\n"},
        {{"bogus"}, 2, "", "Try 'tarnwick-cli --help'"},
        {{"mux", box.In("v.rmvb")}, 2, "", mdlAttachment::kNoSubtitleMessage},
        {{"list", box.In("missing.rmvb")}, 1, "", box.In("missing.rmvb")},
        {{"list", box.In("v.rmvb")}, 1, "", mdlAttachment::kNotFoundMessage},
        {{"mux", "-q", "-o", box.In("v.rmvb"), box.In("v.rmvb"), box.In("a.srt")}, 1, "", mdlAttachment::kSameFileMessage},
        {{"mux", "-q", "-o", box.Out("o.rmvb"), box.In("v.rmvb"), box.In("missing.srt")}, 1, "", box.In("missing.srt")},
        {{"mux", "-q", "-o", box.Out("o.rmvb"), box.In("missing.rmvb"), box.In("a.srt")}, 1, "", box.In("missing.rmvb")},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.Args) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        const auto r = box.Run(c.Args);
        EXPECT_EQ(r.ExitCode, c.Exit) << Describe(r);
        EXPECT_EQ(r.Out, c.Out);
        EXPECT_NE(r.Err.find(c.ErrHas), std::string::npos) << r.Err;
        if (c.Exit == 1) {
            EXPECT_EQ(clitest::Lines(r.Err).size(), 1u) << r.Err;
        }
        if (c.Exit == 0) {
            EXPECT_EQ(r.Err, "");
        }
    }
    EXPECT_EQ(ReadFile(box.In("v.rmvb")), video);
    EXPECT_TRUE(Entries(box.Out()).empty());
}

TEST(CliProcess, AnUnwritableProgramFolderSendsWorkingFilesToTheCache)
{
    Sandbox box;
    WriteFile(box.In("v.rmvb"), PatternBytes(3000, 6));
    WriteFile(box.In("a.srt"), "A");
    // As root the folder's mode would not stop the program: it runs as nobody then.
    std::filesystem::permissions(box.Bin(), std::filesystem::perms(0555));
    auto options = box.Options({"mux", "-q", "-o", box.Out("o.rmvb"), box.In("v.rmvb"), box.In("a.srt")});
    options.Unprivileged = true;
    const auto mux = clitest::RunChild(options);
    ASSERT_EQ(mux.ExitCode, 0) << Describe(mux);
    EXPECT_EQ(Entries(box.Bin()), std::vector<std::string>{"tarnwick-cli"});
    EXPECT_EQ(ReadFile(box / "cache/tarnwick/packed.tmp"), clitest::Bundle({{"a.srt", "A"}}));

    const auto list = clitest::RunChild([&] {
        auto o = box.Options({"list", box.Out("o.rmvb")});
        o.Unprivileged = true;
        return o;
    }());
    EXPECT_EQ(list.ExitCode, 0) << Describe(list);
    EXPECT_EQ(list.Out, "a.srt\n");
    EXPECT_TRUE(Exists(box / "cache/tarnwick/extracted.tmp"));
}

} // namespace
