// The built tarnwick-cli run as a separate process: each test on its own copy of it, but
// the runs of one test share that copy and its program folder, as the runs of one
// installed program do.

#include "CliHarness.h"
#include "format/Attachment.h"
#include "ops/BundlePlan.h"
#include "ops/Edit.h"
#include "ops/Extract.h"
#include "ops/Load.h"
#include "ops/Locate.h"
#include "ops/Messages.h"
#include "ops/Mux.h"
#include "platform/File.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

using clitest::Describe;
using clitest::Sandbox;
using testsupport::Exists;
using testsupport::FolderEntries;
using testsupport::PatternBytes;
using testsupport::ReadFile;
using testsupport::VideoBytes;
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
    const std::string video = VideoBytes(5000000, 3);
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
    EXPECT_TRUE(clitest::SameBytes(ReadFile(box.Out("clip_subs.rmvb")), testsupport::MuxedFile(video, entries)));
    EXPECT_TRUE(clitest::SameBytes(ReadFile(box.In("clip.rmvb")), video));
    EXPECT_EQ(FolderEntries(box.Out()), std::vector<std::string>{"clip_subs.rmvb"});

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
    EXPECT_EQ(FolderEntries(box / "x"), expectedFiles);
    EXPECT_EQ(FolderEntries(box.Bin()), std::vector<std::string>{"tarnwick-cli"}) << "a run left a working file";
}

TEST(CliProcess, QuietMuxDerivesTheOutputNameAndReplacesAnOlderOutputOnlyWhenForced)
{
    Sandbox box;
    const std::string video = VideoBytes(3000000, 4);
    WriteFile(box.In("clip.v2.rmvb"), video);
    WriteFile(box.In("a.srt"), "subtitle");
    WriteFile(box.In("clip.v2_muxed.rmvb"), "an older output");

    // A re-run keeps what an earlier run wrote unless told otherwise.
    const auto kept = box.Run({"mux", "-q", "in/clip.v2.rmvb", "in/a.srt"});
    EXPECT_EQ(kept.ExitCode, 1) << Describe(kept);
    EXPECT_EQ(kept.Err, "tarnwick-cli: Can't write \"in/clip.v2_muxed.rmvb\": it already exists (-f replaces it)\n");
    EXPECT_EQ(ReadFile(box.In("clip.v2_muxed.rmvb")), "an older output");

    // Relative paths, resolved against the working folder.
    const auto mux = box.Run({"mux", "-q", "-f", "in/clip.v2.rmvb", "in/a.srt"});
    ASSERT_EQ(mux.ExitCode, 0) << Describe(mux);
    EXPECT_EQ(mux.Out + mux.Err, "");
    EXPECT_TRUE(clitest::SameBytes(ReadFile(box.In("clip.v2_muxed.rmvb")),
                                   testsupport::MuxedFile(video, {{"a.srt", "subtitle"}})));
    EXPECT_EQ(FolderEntries(box.In()), (std::vector<std::string>{"a.srt", "clip.v2.rmvb", "clip.v2_muxed.rmvb"}));

    // A mux of that output keeps what it carries: only its video part is copied, and the
    // new bundle holds its entries, then the new file.
    WriteFile(box.In("b.ssa"), "second");
    const auto again = box.Run({"mux", "-q", "-o", box.Out("again.rmvb"), "in/clip.v2_muxed.rmvb", "in/b.ssa"});
    ASSERT_EQ(again.ExitCode, 0) << Describe(again);
    EXPECT_TRUE(clitest::SameBytes(ReadFile(box.Out("again.rmvb")),
                                   testsupport::MuxedFile(video, {{"a.srt", "subtitle"}, {"b.ssa", "second"}})));
}

TEST(CliProcess, ExtractKeepsExistingFilesUnlessForced)
{
    Sandbox box;
    WriteFile(box.In("v.rmvb"), testsupport::MuxedFile(VideoBytes(1000), {{"a.srt", "A"}, {"b.srt", "B"}}, false));
    const std::string dir = box / "x";
    std::filesystem::create_directory(dir);
    WriteFile(dir + "/a.srt", "my own edits");

    const auto kept = box.Run({"extract", "-d", dir, box.In("v.rmvb"), "a.srt"});
    EXPECT_EQ(kept.ExitCode, 1) << Describe(kept);
    EXPECT_EQ(clitest::Lines(kept.Err).size(), 1u) << kept.Err;
    EXPECT_NE(kept.Err.find(dir + "/a.srt"), std::string::npos) << kept.Err;
    EXPECT_EQ(ReadFile(dir + "/a.srt"), "my own edits");
    EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"a.srt"});

    const auto unknown = box.Run({"extract", "-d", dir, box.In("v.rmvb"), "b.srt", "c.srt"});
    EXPECT_EQ(unknown.ExitCode, 1) << Describe(unknown);
    EXPECT_NE(unknown.Err.find("\"c.srt\""), std::string::npos) << unknown.Err;
    EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"a.srt"}) << "nothing is written when a name is unknown";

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
    EXPECT_EQ(ReadFile(box / "here/b.srt"), "B") << "named after the stored entry";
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
        {"a\x01"
         "b\tc.srt",
         "8"},
        {"\"quoted\" 'name'.srt", "9"},
    };
    WriteFile(box.In("v.rmvb"), testsupport::MuxedFile(VideoBytes(4096), entries, false));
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
    // "x/..", "" and "." have no usable name: each gets the neutral one, numbered.
    EXPECT_EQ(ReadFile(dir + "/subtitle"), "5");
    EXPECT_EQ(ReadFile(dir + "/subtitle (2)"), "6");
    EXPECT_EQ(ReadFile(dir + "/subtitle (3)"), "7");
    EXPECT_EQ(FolderEntries(dir),
              (std::vector<std::string>{"\"quoted\" 'name'.srt", "abc.srt", "evil1", "evil2", "evil3", "evil4",
                                        "subtitle", "subtitle (2)", "subtitle (3)"}));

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
              testsupport::MuxedFile(VideoBytes(2000), {{"a.srt", "first"}, {"../b.ssa", "second"}}, false));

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

    // A NAME goes first, the one the player shows; one not attached is refused.
    std::filesystem::remove(box.Bin() + "/argv");
    const auto chosen = box.Run({"play", "in/my clip.rmvb", "../B.SSA"});
    ASSERT_EQ(chosen.ExitCode, 0) << Describe(chosen);
    const auto first = WaitForRecord(box.Bin() + "/argv");
    ASSERT_EQ(first.size(), 6u);
    EXPECT_EQ(ReadFile(first[2]), "second");
    EXPECT_EQ(ReadFile(first[4]), "first");
    const auto missing = box.Run({"play", "in/my clip.rmvb", "c.srt"});
    clitest::ExpectOneMessage(missing, "c.srt", "is attached to");
}

// Bytes on disk of everything under `folder`: holes of sparse files count nothing.
std::uintmax_t DiskBytesUnder(const std::string& folder)
{
    std::uintmax_t total = 0;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0) total += static_cast<std::uintmax_t>(st.st_blocks) * 512;
    }
    return total;
}

// Play reads the subtitles where they lie in the video: an attachment that claims two
// thousand million bytes costs no copy, and nothing that size is handed over as a subtitle.
TEST(CliProcess, PlayReadsTheAttachmentInPlace)
{
    Sandbox box;
    InstallRecordingPlayer(box);
    constexpr std::uint64_t kHuge = 2000000000;
    const std::string video = VideoBytes(2000);
    const std::string small = testsupport::BundleEntry("a.srt", "first");
    const std::string bigHeader = std::string("big.srt") + '\0' + std::to_string(kHuge) + '\0';
    const std::uint64_t bundle = small.size() + bigHeader.size() + kHuge;
    const std::string head =
        video + ".SUB" + testsupport::BigEndian(bundle + 10, 4) + std::string(2, '\0') + small + bigHeader;
    const std::string path = box.In("huge.rmvb");
    WriteFile(path, head);
    std::filesystem::resize_file(path, head.size() + kHuge);
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << testsupport::TrailerOf(video.size());
    }
    const std::uintmax_t before = DiskBytesUnder(box.Root());

    const auto play = box.Run({"play", path});
    ASSERT_EQ(play.ExitCode, 0) << Describe(play);
    const auto args = WaitForRecord(box.Bin() + "/argv");
    ASSERT_EQ(args.size(), 6u);
    EXPECT_EQ(ReadFile(args[2]), "first");
    EXPECT_FALSE(Exists(args[4])) << "a subtitle of " << kHuge << " bytes was written out";
    EXPECT_LT(DiskBytesUnder(box.Root()), before + 1000000) << "the attachment was copied";
    EXPECT_EQ(FolderEntries(box.Bin()), (std::vector<std::string>{"argv", "mplayerc.exe", "tarnwick-cli"}));
}

TEST(CliProcess, PlayWithoutAPlayerNamesThePathItLookedFor)
{
    Sandbox box;
    WriteFile(box.In("v.rmvb"), testsupport::MuxedFile(VideoBytes(2000), {{"a.srt", "first"}}, false));
    const auto play = box.Run({"play", box.In("v.rmvb")});
    EXPECT_EQ(play.ExitCode, 1) << Describe(play);
    ASSERT_EQ(clitest::Lines(play.Err).size(), 1u) << play.Err;
    EXPECT_NE(play.Err.find(box.Bin() + "/mplayerc.exe"), std::string::npos) << play.Err;
}

TEST(CliProcess, ExitStatusAndMessages)
{
    Sandbox box;
    const std::string video = VideoBytes(3000, 5);
    WriteFile(box.In("v.rmvb"), video);
    WriteFile(box.In("a.srt"), "A");
    struct Case {
        std::vector<std::string> Args;
        int Exit;
        std::string Out;    // exact standard output
        std::string ErrHas; // found in standard error ("" for none expected)
    };
    const std::vector<Case> cases = {
        {{"--version"}, 0, std::string("tarnwick-cli ") + TARNWICK_VERSION + "\n", ""},
        {{}, 2, "", "tarnwick-cli: missing command\n"},
        {{"bogus"}, 2, "", "Try 'tarnwick-cli --help'"},
        {{"mux", box.In("v.rmvb")}, 2, "", ops::kNoSubtitleMessage},
        {{"list", box.In("missing.rmvb")}, 1, "", box.In("missing.rmvb")},
        {{"list", box.In("v.rmvb")}, 3, "", "tarnwick-cli: \"" + box.In("v.rmvb") + "\": " + ops::kNotFoundMessage},
        {{"remove", "--all", box.In("v.rmvb")}, 3, "", ops::kNotFoundMessage},
        {{"mux", "-q", "-o", box.Out("o.rmvb"), box.In("a.srt"), box.In("a.srt")},
         1,
         "",
         "tarnwick-cli: \"" + box.In("a.srt") + "\" is not a RealMedia file\n"},
        {{"mux", "-q", "-o", box.In("v.rmvb"), box.In("v.rmvb"), box.In("a.srt")}, 1, "", ops::kSameFileMessage},
        {{"mux", "-q", "-o", box.Out("o.rmvb"), box.In("v.rmvb"), box.In("missing.srt")}, 1, "", box.In("missing.srt")},
        {{"mux", "-q", "-o", box.Out("o.rmvb"), box.In("missing.rmvb"), box.In("a.srt")},
         1,
         "",
         box.In("missing.rmvb")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(clitest::Shown(c.Args));
        const auto r = box.Run(c.Args);
        EXPECT_EQ(r.ExitCode, c.Exit) << Describe(r);
        EXPECT_EQ(r.Out, c.Out);
        EXPECT_NE(r.Err.find(c.ErrHas), std::string::npos) << r.Err;
        if (c.Exit == 1 || c.Exit == 3) {
            EXPECT_EQ(clitest::Lines(r.Err).size(), 1u) << r.Err;
        }
        if (c.Exit == 0) {
            EXPECT_EQ(r.Err, "");
        }
    }
    EXPECT_TRUE(clitest::SameBytes(ReadFile(box.In("v.rmvb")), video));
    EXPECT_TRUE(FolderEntries(box.Out()).empty());
}

TEST(CliProcess, AnUnwritableProgramFolderSendsWorkingFilesToTheCache)
{
    Sandbox box;
    const std::string video = VideoBytes(3000, 6);
    WriteFile(box.In("v.rmvb"), video);
    WriteFile(box.In("a.srt"), "A");
    // As root the folder's mode would not stop the program: it runs as nobody then.
    std::filesystem::permissions(box.Bin(), std::filesystem::perms(0555));
    auto unprivileged = [&](const std::vector<std::string>& args) {
        auto options = box.Options(args);
        options.Unprivileged = true;
        return clitest::RunChild(options);
    };
    const auto mux = unprivileged({"mux", "-q", "-o", box.Out("o.rmvb"), box.In("v.rmvb"), box.In("a.srt")});
    ASSERT_EQ(mux.ExitCode, 0) << Describe(mux);
    EXPECT_TRUE(clitest::SameBytes(ReadFile(box.Out("o.rmvb")), testsupport::MuxedFile(video, {{"a.srt", "A"}})));
    EXPECT_EQ(FolderEntries(box.Bin()), std::vector<std::string>{"tarnwick-cli"});
    // The cache folder was made for the working files, which are gone again.
    EXPECT_TRUE(std::filesystem::is_directory(box / "cache/tarnwick"));
    EXPECT_EQ(testsupport::ModeOf(box / "cache/tarnwick"), 0700u);
    EXPECT_TRUE(FolderEntries(box / "cache/tarnwick").empty());

    const auto list = unprivileged({"list", box.Out("o.rmvb")});
    EXPECT_EQ(list.ExitCode, 0) << Describe(list);
    EXPECT_EQ(list.Out, "a.srt\n");
    EXPECT_EQ(FolderEntries(box.Bin()), std::vector<std::string>{"tarnwick-cli"});
    EXPECT_TRUE(FolderEntries(box / "cache/tarnwick").empty());
}

// The batch recipe in a shared folder (mode 1777): another user's link at the output name,
// or as the extract folder, leads into the user's private folder. The program follows links
// itself, so it refuses them as the kernel's fs.protected_symlinks would.
TEST(CliProcess, AnotherUsersLinkInASharedFolderIsNeverFollowed)
{
    if (!clitest::IsRoot()) GTEST_SKIP() << "only root can act as two other users";
    constexpr uid_t kOther = 64105;
    Sandbox box;
    ::chmod(box.Root().c_str(), 0755);
    const std::string home = box / "private";
    std::filesystem::create_directory(home);
    WriteFile(home + "/file", "private");
    ASSERT_EQ(::chown(home.c_str(), clitest::kNobody, clitest::kNobody), 0);
    ASSERT_EQ(::chown((home + "/file").c_str(), clitest::kNobody, clitest::kNobody), 0);
    ::chmod(home.c_str(), 0700);
    const std::string share = box / "share";
    std::filesystem::create_directory(share);
    ::chmod(share.c_str(), 01777);
    const std::string video = VideoBytes(3000, 7);
    WriteFile(share + "/v.rm", video);
    WriteFile(share + "/a.srt", "A");
    WriteFile(share + "/m.rmvb", testsupport::MuxedFile(video, {{"a.srt", "A"}}));
    std::filesystem::create_symlink(home + "/file", share + "/v_muxed.rmvb");
    std::filesystem::create_symlink(home, share + "/subs");
    for (const char* link : {"/v_muxed.rmvb", "/subs"}) ASSERT_EQ(::lchown((share + link).c_str(), kOther, kOther), 0);
    auto unprivileged = [&](const std::vector<std::string>& args) {
        auto options = box.Options(args);
        options.Unprivileged = true;
        return clitest::RunChild(options);
    };
    const std::string owner = "it is a link of another user (uid " + std::to_string(kOther) + ") in a shared folder";
    clitest::ExpectOneMessage(unprivileged({"mux", "-qf", share + "/v.rm", share + "/a.srt"}),
                              "\"" + share + "/v_muxed.rmvb\"", owner);
    clitest::ExpectOneMessage(unprivileged({"extract", "-d", share + "/subs", share + "/m.rmvb"}),
                              "\"" + share + "/subs\"", owner);
    EXPECT_EQ(ReadFile(home + "/file"), "private");
    EXPECT_EQ(FolderEntries(home), std::vector<std::string>{"file"});
}

// The edits in place, each checked against the bytes the file must hold afterwards.
TEST(CliProcess, AddAndRemoveRoundTripByteForByte)
{
    Sandbox box;
    const std::string video = VideoBytes(3000000, 21);
    const std::string path = box.Out("v.rmvb");
    WriteFile(path, video);
    const std::string second = PatternBytes(200000, 22);
    WriteFile(box.In("a.srt"), "first");
    WriteFile(box.In("b.ssa"), second);
    WriteFile(box.In("c.sub"), "third");
    std::filesystem::create_directory(box.In("new"));
    WriteFile(box.In("new/A.SRT"), "first, again");

    const auto run = [&](const std::vector<std::string>& args) {
        const auto r = box.Run(args);
        EXPECT_EQ(r.ExitCode, 0) << Describe(r);
        EXPECT_EQ(r.Out, "");
        // Progress lines at most, never a message.
        for (const std::string& line : clitest::Lines(r.Err))
            EXPECT_EQ(line.rfind("tarnwick-cli:", 0), std::string::npos) << line;
        return r;
    };

    run({"add", "-q", path, box.In("a.srt"), box.In("b.ssa")});
    EXPECT_TRUE(
        clitest::SameBytes(ReadFile(path), testsupport::MuxedFile(video, {{"a.srt", "first"}, {"b.ssa", second}})));

    const auto list = box.Run({"list", "-l", path});
    EXPECT_EQ(list.ExitCode, 0) << Describe(list);
    EXPECT_EQ(list.Out, "5\ta.srt\n200000\tb.ssa\n");
    EXPECT_EQ(list.Err, "");

    // A file of an attached name takes that entry's place and name; others go after.
    run({"add", path, box.In("new/A.SRT"), box.In("c.sub")});
    EXPECT_TRUE(clitest::SameBytes(
        ReadFile(path),
        testsupport::MuxedFile(video, {{"A.SRT", "first, again"}, {"b.ssa", second}, {"c.sub", "third"}})));

    std::filesystem::create_directory(box / "x");
    run({"extract", "-d", box / "x", path});
    EXPECT_EQ(ReadFile(box / "x/A.SRT"), "first, again");
    EXPECT_TRUE(clitest::SameBytes(ReadFile(box / "x/b.ssa"), second));
    EXPECT_EQ(ReadFile(box / "x/c.sub"), "third");

    // Names are compared as lookups compare them.
    run({"remove", path, "B.SSA"});
    EXPECT_TRUE(clitest::SameBytes(ReadFile(path),
                                   testsupport::MuxedFile(video, {{"A.SRT", "first, again"}, {"c.sub", "third"}})));

    // Removing the last entries gives back the video, guard and all gone.
    run({"remove", path, "a.srt", "c.sub"});
    EXPECT_TRUE(clitest::SameBytes(ReadFile(path), video));

    run({"add", "-q", path, box.In("c.sub"), box.In("a.srt")});
    EXPECT_TRUE(
        clitest::SameBytes(ReadFile(path), testsupport::MuxedFile(video, {{"c.sub", "third"}, {"a.srt", "first"}})));
    run({"remove", "--all", path});
    EXPECT_TRUE(clitest::SameBytes(ReadFile(path), video));

    EXPECT_EQ(FolderEntries(box.Out()), (std::vector<std::string>{"v.rmvb"}));
    EXPECT_EQ(FolderEntries(box.Bin()), std::vector<std::string>{"tarnwick-cli"}) << "a run left a working file";
}

// A file written before the guard existed keeps its chunk where it is and gets no guard.
TEST(CliProcess, EditsOfAnOlderFileKeepItsLayout)
{
    Sandbox box;
    const std::string video = VideoBytes(100000, 23);
    const std::string path = box.Out("old.rmvb");
    WriteFile(path, testsupport::MuxedFile(video, {{"a.srt", "A"}, {"b.srt", "B"}}, false));
    WriteFile(box.In("c.srt"), "C");

    const auto add = box.Run({"add", "-q", path, box.In("c.srt")});
    ASSERT_EQ(add.ExitCode, 0) << Describe(add);
    EXPECT_TRUE(clitest::SameBytes(
        ReadFile(path), testsupport::MuxedFile(video, {{"a.srt", "A"}, {"b.srt", "B"}, {"c.srt", "C"}}, false)));

    const auto remove = box.Run({"remove", path, "a.srt"});
    ASSERT_EQ(remove.ExitCode, 0) << Describe(remove);
    EXPECT_TRUE(
        clitest::SameBytes(ReadFile(path), testsupport::MuxedFile(video, {{"b.srt", "B"}, {"c.srt", "C"}}, false)));

    const auto all = box.Run({"remove", "--all", path});
    ASSERT_EQ(all.ExitCode, 0) << Describe(all);
    EXPECT_TRUE(clitest::SameBytes(ReadFile(path), video));
}

// A damaged attachment plays with its whole entries and then fails with the damage; with
// no whole entry the player is not started at all.
TEST(CliProcess, PlayOfADamagedAttachmentUsesItsWholeEntriesAndSaysSo)
{
    Sandbox box;
    const std::string cut = std::string("b.srt") + '\0' + "50" + '\0' + "cut short";
    WriteFile(box.In("none.rmvb"), clitest::WithBundle(PatternBytes(2000), cut));
    WriteFile(box.In("v.rmvb"),
              clitest::WithBundle(PatternBytes(2000), testsupport::BundleOf({{"a.srt", "first"}}) + cut));

    // No player is installed: a start would have been reported as its failure instead.
    const auto none = box.Run({"play", box.In("none.rmvb")});
    EXPECT_EQ(none.ExitCode, 1) << Describe(none);
    EXPECT_EQ(none.Err, "tarnwick-cli: The attachment of " + platform::Quoted(box.In("none.rmvb")) +
                            " is damaged after 0 entries\n");

    InstallRecordingPlayer(box);
    const auto play = box.Run({"play", box.In("v.rmvb")});
    EXPECT_EQ(play.ExitCode, 1) << Describe(play);
    EXPECT_EQ(play.Out, "");
    EXPECT_EQ(play.Err,
              "tarnwick-cli: The attachment of " + platform::Quoted(box.In("v.rmvb")) + " is damaged after 1 entry\n");
    const auto args = WaitForRecord(box.Bin() + "/argv");
    ASSERT_EQ(args.size(), 4u);
    EXPECT_EQ(args[0], box.In("v.rmvb"));
    EXPECT_EQ(args[1], "/sub");
    EXPECT_EQ(args[2].substr(args[2].rfind('/')), "/a.srt");
    EXPECT_EQ(args[3], "/PLAY");
    EXPECT_EQ(ReadFile(args[2]), "first");
}

// Runs of one installed program at the same moment, sharing its folder: each works on
// working files of its own, so every output and every extract holds its own files.
TEST(CliProcess, RunsAtOnceFromOneProgramFolderKeepToTheirOwnFiles)
{
    Sandbox box; // one copy of the program, one program folder for every run
    constexpr int kRuns = 12;
    std::vector<clitest::ChildOptions> runs;
    std::vector<std::string> muxed;
    std::vector<std::pair<std::string, std::string>> extracted; // subtitle data of video i
    for (int i = 0; i < kRuns; ++i) {
        const std::string n = std::to_string(i);
        const auto seed = static_cast<std::uint32_t>(100 + 10 * i);
        // Every subtitle has the same file name: only its bytes tell the runs apart.
        const std::string video = VideoBytes(static_cast<std::size_t>(3 * ops::kVideoPiece + i), seed);
        const std::string subtitle = PatternBytes(static_cast<std::size_t>(100000 + i), seed + 1);
        std::filesystem::create_directory(box.In("m" + n));
        WriteFile(box.In("m" + n + ".rmvb"), video);
        WriteFile(box.In("m" + n + "/s.srt"), subtitle);
        muxed.push_back(testsupport::MuxedFile(video, {{"s.srt", subtitle}}));
        runs.push_back(box.Options(
            {"mux", "-q", "-o", box.Out("m" + n + ".rmvb"), box.In("m" + n + ".rmvb"), box.In("m" + n + "/s.srt")}));

        const std::string first = PatternBytes(static_cast<std::size_t>(300000 + i), seed + 2);
        const std::string second = PatternBytes(static_cast<std::size_t>(1000 + i), seed + 3);
        WriteFile(box.In("e" + n + ".rmvb"),
                  testsupport::MuxedFile(VideoBytes(1000000, seed + 4), {{"s.srt", first}, {"t.ssa", second}}));
        extracted.emplace_back(first, second);
        std::filesystem::create_directory(box.Out("e" + n));
        runs.push_back(box.Options({"extract", "-d", box.Out("e" + n), box.In("e" + n + ".rmvb")}));
    }

    const auto results = clitest::RunTogether(runs);
    for (int i = 0; i < kRuns; ++i) {
        const std::string n = std::to_string(i);
        SCOPED_TRACE("run " + n);
        const auto& mux = results[static_cast<std::size_t>(2 * i)];
        const auto& extract = results[static_cast<std::size_t>(2 * i + 1)];
        EXPECT_EQ(mux.ExitCode, 0) << Describe(mux);
        EXPECT_EQ(mux.Out + mux.Err, "");
        EXPECT_TRUE(clitest::SameBytes(ReadFile(box.Out("m" + n + ".rmvb")), muxed[static_cast<std::size_t>(i)]))
            << "the output of mux " << n << " differs";
        EXPECT_EQ(extract.ExitCode, 0) << Describe(extract);
        EXPECT_EQ(extract.Out + extract.Err, "");
        EXPECT_EQ(FolderEntries(box.Out("e" + n)), (std::vector<std::string>{"s.srt", "t.ssa"}));
        EXPECT_TRUE(
            clitest::SameBytes(ReadFile(box.Out("e" + n + "/s.srt")), extracted[static_cast<std::size_t>(i)].first))
            << "extract " << n << " wrote another video's subtitle";
        EXPECT_TRUE(
            clitest::SameBytes(ReadFile(box.Out("e" + n + "/t.ssa")), extracted[static_cast<std::size_t>(i)].second));
    }
    EXPECT_EQ(FolderEntries(box.Bin()), std::vector<std::string>{"tarnwick-cli"}) << "a run left a working file";
}

} // namespace

namespace {

// `tarnwick-cli list VIDEO | head` closes the pipe early: the run ends quietly and leaves
// none of its working files behind.
TEST(CliProcess, AClosedPipeEndsTheRunQuietlyAndCleanly)
{
    Sandbox box;
    testsupport::Entries entries;
    for (int i = 0; i < 2000; ++i) entries.push_back({"subtitle number " + std::to_string(i) + ".srt", "x"});
    WriteFile(box.In("v.rmvb"), testsupport::MuxedFile(VideoBytes(1000), entries, false));
    const auto before = FolderEntries(box.Bin());

    int out[2];
    int err[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    ::close(out[0]); // the reader is gone before the first line
    const pid_t pid = clitest::StartChild(box.Options({"list", box.In("v.rmvb")}), out[1], err[1]);
    ::close(out[1]);
    ::close(err[1]);
    ASSERT_GT(pid, 0);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
    ::close(err[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(said, "");
    EXPECT_EQ(FolderEntries(box.Bin()), before) << "a working file was left behind";
}

// `box`'s run of `args` with the locale variables `locale` ("LC_ALL=zh_TW.Big5") in place of
// LC_ALL=C, as a user's session sets them.
clitest::ChildResult RunIn(const Sandbox& box, const std::vector<std::string>& locale,
                           const std::vector<std::string>& args)
{
    clitest::ChildOptions options = box.Options(args);
    std::erase(options.Env, "LC_ALL=C");
    options.Env.insert(options.Env.end(), locale.begin(), locale.end());
    return clitest::RunChild(options);
}

// Names that older writers stored in a Chinese or Japanese code page list, extract, play and
// are removed under their text in a locale of that language (installed or not), and by
// their bytes; a name that is not valid there stays as it is stored.
TEST(CliProcess, NamesInTheLocalesCodePageReadAsText)
{
    struct Case {
        std::vector<std::string> locale;
        std::string stored, text, hex;
    };
    const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xE5\xB9\x95.srt"; // 中文字幕.srt
    const Case cases[] = {
        {{"LANG=zh_CN.GBK"}, "\xD6\xD0\xCE\xC4\xD7\xD6\xC4\xBB.srt", chinese, "d6d0cec4d7d6c4bb2e737274"},
        {{"LC_ALL=zh_TW.Big5", "LANG=C.UTF-8"},
         "\xA4\xA4\xA4\xE5\xA6\x72\xB9\xF5.srt",
         chinese,
         "a4a4a4e5a672b9f52e737274"},
        {{"LC_CTYPE=ja_JP.UTF-8"},
         "\x8E\x9A\x96\x8B\x82\xC5\x82\xB7.srt",
         "\xE5\xAD\x97\xE5\xB9\x95\xE3\x81\xA7\xE3\x81\x99.srt",
         "8e9a968b82c582b72e737274"}, // 字幕です.srt
    };
    const std::string invalid = "\xFF\xFF.srt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale[0]);
        Sandbox box;
        const std::string muxed =
            testsupport::MuxedFile(VideoBytes(1000), {{c.stored, "one"}, {invalid, "two"}}, false);
        WriteFile(box.In("v.rmvb"), muxed);

        const auto list = RunIn(box, c.locale, {"list", box.In("v.rmvb")});
        EXPECT_EQ(list.ExitCode, 0) << Describe(list);
        EXPECT_EQ(list.Out, c.text + "\n" + invalid + "\n");
        const auto json = RunIn(box, c.locale, {"list", "--json", box.In("v.rmvb")});
        EXPECT_NE(json.Out.find("\"name\": \"" + c.text + "\",\n        \"name_hex\": \"" + c.hex + "\""),
                  std::string::npos)
            << json.Out;

        // The files are written under the text; the name that isn't read keeps its bytes.
        const auto all = RunIn(box, c.locale, {"extract", "-d", box.Out(), box.In("v.rmvb")});
        EXPECT_EQ(all.ExitCode, 0) << Describe(all);
        EXPECT_EQ(FolderEntries(box.Out()), (std::vector<std::string>{c.text, invalid}));
        EXPECT_EQ(ReadFile(box.Out(c.text)), "one");
        EXPECT_EQ(ReadFile(box.Out(invalid)), "two");
        for (const std::string& name : {c.text, c.stored}) {
            const auto one = RunIn(box, c.locale, {"extract", "-o", "-", box.In("v.rmvb"), name});
            EXPECT_EQ(one.ExitCode, 0) << Describe(one);
            EXPECT_EQ(one.Out, "one");
        }

        // The NAME given to play goes first.
        InstallRecordingPlayer(box);
        const auto play = RunIn(box, c.locale, {"play", box.In("v.rmvb"), c.text});
        ASSERT_EQ(play.ExitCode, 0) << Describe(play);
        const auto played = WaitForRecord(box.Bin() + "/argv");
        ASSERT_EQ(played.size(), 6u);
        EXPECT_EQ(ReadFile(played[2]), "one");
        EXPECT_EQ(ReadFile(played[4]), "two");

        // Removed under either; the other name keeps its own bytes.
        for (const std::string& name : {c.text, c.stored}) {
            WriteFile(box.In("v.rmvb"), muxed);
            const auto removed = RunIn(box, c.locale, {"remove", box.In("v.rmvb"), name});
            EXPECT_EQ(removed.ExitCode, 0) << Describe(removed);
            EXPECT_EQ(RunIn(box, c.locale, {"list", box.In("v.rmvb")}).Out, invalid + "\n");
        }
    }
}

// Where the locale's language has no code page of its own, only a named one reads the
// names: CP1252 would turn a GBK name into "ÖÐÎÄ×ÖÄ».srt".
TEST(CliProcess, OtherLocalesReadNamesOnlyInANamedCodePage)
{
    Sandbox box;
    const std::string stored = "\xD6\xD0\xCE\xC4\xD7\xD6\xC4\xBB.srt";
    const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xE5\xB9\x95.srt";
    WriteFile(box.In("v.rmvb"), testsupport::MuxedFile(VideoBytes(1000), {{stored, "one"}}, false));
    const std::vector<std::vector<std::string>> plain{
        {"LC_ALL=C.UTF-8"}, {"LANG=en_US.UTF-8"}, {"LC_ALL=fr_FR.UTF-8", "LANG=zh_CN.GBK"}, {}};
    for (const auto& locale : plain) {
        SCOPED_TRACE(locale.empty() ? "none" : locale[0]);
        EXPECT_EQ(RunIn(box, locale, {"list", box.In("v.rmvb")}).Out, stored + "\n");
        const auto missing = RunIn(box, locale, {"extract", "-o", "-", box.In("v.rmvb"), chinese});
        EXPECT_EQ(missing.ExitCode, 1) << Describe(missing);
    }
    // Named by the option or the environment, the code page reads them in any locale; the
    // option wins.
    EXPECT_EQ(RunIn(box, {"LC_ALL=C.UTF-8"}, {"list", "--name-codepage", "CP936", box.In("v.rmvb")}).Out,
              chinese + "\n");
    EXPECT_EQ(RunIn(box, {"LC_ALL=C.UTF-8", "TARNWICK_NAME_CODEPAGE=CP936"}, {"list", box.In("v.rmvb")}).Out,
              chinese + "\n");
    EXPECT_EQ(RunIn(box, {"LANG=zh_TW.Big5", "TARNWICK_NAME_CODEPAGE=CP936"},
                    {"list", "--name-codepage=CP1252", box.In("v.rmvb")})
                  .Out,
              "\xC3\x96\xC3\x90\xC3\x8E\xC3\x84\xC3\x97\xC3\x96\xC3\x84\xC2\xBB.srt\n");
    const auto found = RunIn(box, {"LC_ALL=C.UTF-8", "TARNWICK_NAME_CODEPAGE=CP936"},
                             {"extract", "-o", "-", box.In("v.rmvb"), chinese});
    EXPECT_EQ(found.Out, "one") << Describe(found);
    const auto unknown = RunIn(box, {}, {"list", "--name-codepage", "CP-none", box.In("v.rmvb")});
    EXPECT_EQ(unknown.ExitCode, 2) << Describe(unknown);
    EXPECT_NE(unknown.Err.find("unknown code page 'CP-none'"), std::string::npos) << unknown.Err;
}

} // namespace
