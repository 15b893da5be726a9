// Many videos in one run, through the built program: a season muxed with the subtitles
// beside each episode, a failure among them, Ctrl-C in the middle of a batch, the JSON
// listing read back, and edits of one video that wait their turn.

#include "CliHarness.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using clitest::Describe;
using clitest::Lines;
using clitest::Sandbox;
using testsupport::FolderEntries;
using testsupport::MuxedFile;
using testsupport::ReadFile;
using testsupport::VideoBytes;
using testsupport::WriteFile;

// The names the program lists for a video, one a line.
std::vector<std::string> Listed(const Sandbox& box, const std::string& video)
{
    const auto r = box.Run({"list", video});
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    return Lines(r.Out);
}

// ep01 with two subtitles (a .txt beside it is no subtitle), ep02 with a VobSub pair, ep03
// with none, ep04 not a RealMedia file, ep05 with one: in that order, so that the failure
// and the skip come in the middle.
TEST(CliBatch, MuxEachTakesTheSubtitlesBesideEveryVideoAndGoesOnAfterAFailure)
{
    Sandbox box;
    WriteFile(box.In("ep01.rmvb"), VideoBytes(300000, 1));
    WriteFile(box.In("ep01.srt"), "one");
    WriteFile(box.In("ep01.en.ass"), "one en");
    WriteFile(box.In("ep01.txt"), "notes");
    WriteFile(box.In("ep02.rmvb"), VideoBytes(300000, 2));
    WriteFile(box.In("ep02.idx"), "# VobSub index file, v7");
    WriteFile(box.In("ep02.sub"), std::string("\x00\x00\x01\xba", 4));
    WriteFile(box.In("ep03.rmvb"), VideoBytes(300000, 3));
    WriteFile(box.In("ep04.rmvb"), "not a video at all");
    WriteFile(box.In("ep04.srt"), "four");
    WriteFile(box.In("ep05.rmvb"), VideoBytes(300000, 5));
    WriteFile(box.In("ep05.srt"), "five");
    WriteFile(box.In("all.srt"), "for all");
    std::vector<std::string> args{"mux", "--each", "-j", "2", "-d", box.Out()};
    for (const char* episode : {"ep01", "ep02", "ep03", "ep04", "ep05"})
        args.push_back(box.In(std::string(episode) + ".rmvb"));
    const auto r = box.Run(args);
    EXPECT_EQ(r.ExitCode, 1) << Describe(r);

    EXPECT_EQ(FolderEntries(box.Out()),
              (std::vector<std::string>{"ep01_muxed.rmvb", "ep02_muxed.rmvb", "ep05_muxed.rmvb"}));
    EXPECT_EQ(Listed(box, box.Out("ep01_muxed.rmvb")), (std::vector<std::string>{"ep01.en.ass", "ep01.srt"}));
    EXPECT_EQ(Listed(box, box.Out("ep02_muxed.rmvb")), (std::vector<std::string>{"ep02.idx", "ep02.sub"}));
    EXPECT_EQ(Listed(box, box.Out("ep05_muxed.rmvb")), (std::vector<std::string>{"ep05.srt"}));
    // The video proper comes through byte for byte.
    EXPECT_EQ(ReadFile(box.Out("ep05_muxed.rmvb")).substr(0, 300000), VideoBytes(300000, 5));

    // One line for each video as it ends, the failure named, then the summary.
    const auto lines = Lines(r.Err);
    ASSERT_EQ(lines.size(), 6u) << r.Err;
    std::set<std::string> counts;
    for (std::size_t i = 0; i < 5; ++i) {
        const std::string& line = lines[i];
        if (line.find("ep04") != std::string::npos) {
            EXPECT_EQ(line.rfind("tarnwick-cli: ", 0), 0u) << line;
            continue;
        }
        counts.insert(line.substr(0, line.find(' ')));
        if (line.find("ep01.rmvb") != std::string::npos) {
            EXPECT_NE(line.find(": 2 subtitles \u2192 ep01_muxed.rmvb"), std::string::npos) << line;
        }
        if (line.find("ep03.rmvb") != std::string::npos) {
            EXPECT_NE(line.find("no subtitle beside it, skipped"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(counts.size(), 4u) << r.Err;
    EXPECT_EQ(lines[5], "tarnwick-cli: 5 videos: 3 muxed, 1 skipped, 1 failed");

    // -s adds a subtitle for every video; -q leaves out all but failures; -f replaces.
    const auto again = box.Run(
        {"mux", "--each", "-qf", "-s", box.In("all.srt"), "-d", box.Out(), box.In("ep03.rmvb"), box.In("ep05.rmvb")});
    EXPECT_EQ(again.ExitCode, 0) << Describe(again);
    EXPECT_EQ(again.Err, "");
    EXPECT_EQ(Listed(box, box.Out("ep03_muxed.rmvb")), (std::vector<std::string>{"all.srt"}));
    EXPECT_EQ(Listed(box, box.Out("ep05_muxed.rmvb")), (std::vector<std::string>{"ep05.srt", "all.srt"}));
}

// add --each edits every video in place with the subtitles beside it; one that can't be
// edited is named and the others go on.
TEST(CliBatch, AddEachEditsEveryVideoInPlace)
{
    Sandbox box;
    WriteFile(box.Out("a.rmvb"), MuxedFile(VideoBytes(4000, 1), {{"old.srt", "old"}}));
    WriteFile(box.Out("a.srt"), "a");
    WriteFile(box.Out("b.rmvb"), VideoBytes(4000, 2));
    WriteFile(box.Out("b.en.srt"), "b");
    WriteFile(box.Out("c.rmvb"), "no video");
    WriteFile(box.Out("c.srt"), "c");
    const auto r = box.Run({"add", "--each", "-j", "3", box.Out("a.rmvb"), box.Out("c.rmvb"), box.Out("b.rmvb")});
    EXPECT_EQ(r.ExitCode, 1) << Describe(r);
    EXPECT_EQ(Listed(box, box.Out("a.rmvb")), (std::vector<std::string>{"old.srt", "a.srt"}));
    EXPECT_EQ(Listed(box, box.Out("b.rmvb")), (std::vector<std::string>{"b.en.srt"}));
    EXPECT_EQ(ReadFile(box.Out("c.rmvb")), "no video");
    const auto lines = Lines(r.Err);
    ASSERT_EQ(lines.size(), 4u) << r.Err;
    EXPECT_EQ(lines[3], "tarnwick-cli: 3 videos: 2 edited, 1 failed");
    EXPECT_NE(r.Err.find("b.rmvb: 1 subtitle added"), std::string::npos) << r.Err;
}

// True once the child `pid` has a file open in `folder`: its unfinished output.
bool WritingIn(pid_t pid, const std::string& folder)
{
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (int tries = 0; tries < 2000; ++tries) {
        std::error_code error;
        for (auto it = std::filesystem::directory_iterator(fds, error); !error && it != std::filesystem::end(it);
             it.increment(error)) {
            std::error_code ignored;
            const std::string target = std::filesystem::read_symlink(it->path(), ignored).string();
            if (target.rfind(folder + "/", 0) == 0) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The first Ctrl-C stops every job: each cleans up, and the run ends by SIGINT, so that a
// shell's loop stops too. What had finished stays whole; nothing half-written is left.
TEST(CliBatch, CtrlCStopsTheWholeBatchAndLeavesNothingHalfWritten)
{
    Sandbox box;
    std::vector<std::string> args{"mux", "--each", "-j", "2", "-d", box.Out()};
    constexpr std::size_t kSize = 40u << 20; // 20 pieces each
    for (int i = 1; i <= 4; ++i) {
        const std::string name = "ep0" + std::to_string(i);
        WriteFile(box.In(name + ".rmvb"), VideoBytes(kSize, static_cast<std::uint32_t>(i)));
        WriteFile(box.In(name + ".srt"), "sub " + name);
        args.push_back(box.In(name + ".rmvb"));
    }
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = clitest::StartChild(box.Options(args), devNull, devNull);
    ::close(devNull);
    ASSERT_GT(pid, 0);
    const bool midway = WritingIn(pid, box.Out());
    ::kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(midway) << "the batch wrote nothing";
    ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    // Outputs that are there are whole; at most the two that ran can have finished.
    const std::vector<std::string> left = FolderEntries(box.Out());
    EXPECT_LT(left.size(), 4u);
    for (const std::string& output : left) {
        SCOPED_TRACE(output);
        ASSERT_EQ(output.find("_muxed.rmvb"), 4u) << "a file that is no output";
        EXPECT_EQ(Listed(box, box.Out(output)), (std::vector<std::string>{output.substr(0, 4) + ".srt"}));
    }
    // No working file is left in the program folder either.
    EXPECT_EQ(FolderEntries(box.Bin()), std::vector<std::string>{"tarnwick-cli"});
}

// list --json: one document for all the videos, read back here with the same library.
TEST(CliBatch, ListJsonIsOneDocumentForEveryVideo)
{
    Sandbox box;
    const std::string older = "\xd6\xd0\xce\xc4.srt"; // not UTF-8: the older writers' code page, GBK
    WriteFile(box.In("a.rmvb"), MuxedFile(VideoBytes(2000), {{"one.srt", "1"}, {older, "22"}}));
    WriteFile(box.In("plain.rmvb"), VideoBytes(2000));
    const auto r = box.Run({"list", "--json", box.In("a.rmvb"), box.In("plain.rmvb")});
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    const nlohmann::json listing = nlohmann::json::parse(r.Out);
    ASSERT_TRUE(listing.is_array());
    ASSERT_EQ(listing.size(), 2u);

    const nlohmann::json& a = listing[0];
    EXPECT_EQ(a["path"], box.In("a.rmvb"));
    EXPECT_EQ(a["attachment"], true);
    EXPECT_EQ(a["damaged"], false);
    ASSERT_EQ(a["entries"].size(), 2u);
    EXPECT_EQ(a["entries"][0]["name"], "one.srt");
    EXPECT_FALSE(a["entries"][0].contains("name_hex"));
    // As text, what can be shown of it (here U+FFFD for each byte); the bytes in hex.
    EXPECT_EQ(a["entries"][1]["name"], "\ufffd\ufffd\ufffd\ufffd.srt");
    EXPECT_EQ(a["entries"][1]["name_hex"], "d6d0cec42e737274");
    EXPECT_EQ(a["entries"][1]["size"], 2);
    // The offset is where the entry's data lies in the file.
    const std::string bytes = ReadFile(box.In("a.rmvb"));
    for (const auto& [entry, data] : {std::pair{0, "1"}, std::pair{1, "22"}})
        EXPECT_EQ(bytes.substr(a["entries"][entry]["offset"].get<std::size_t>(), std::string(data).size()), data);

    EXPECT_EQ(listing[1]["attachment"], false);
    EXPECT_TRUE(listing[1]["entries"].empty());
    // The video without attachment is said, as without --json.
    EXPECT_NE(r.Err.find("plain.rmvb"), std::string::npos) << r.Err;

    // A document also when no video has an attachment, with its exit status.
    const auto none = box.Run({"list", "--json", box.In("plain.rmvb")});
    EXPECT_EQ(none.ExitCode, 3) << Describe(none);
    EXPECT_EQ(nlohmann::json::parse(none.Out).size(), 1u);
}

// Fifteen adds to one video at once: each waits its turn, and at the end every entry is
// attached, in some order.
TEST(CliBatch, ConcurrentAddsAllLand)
{
    Sandbox box;
    const std::string video = box.Out("v.rmvb");
    WriteFile(video, VideoBytes(3000000));
    std::vector<clitest::ChildOptions> children;
    std::set<std::string> expected;
    for (int i = 0; i < 15; ++i) {
        const std::string name = "s" + std::to_string(i) + ".srt";
        WriteFile(box.In(name), "subtitle " + std::to_string(i));
        expected.insert(name);
        children.push_back(box.Options({"add", "-q", video, box.In(name)}));
    }
    for (const auto& r : clitest::RunTogether(children)) EXPECT_EQ(r.ExitCode, 0) << Describe(r);
    const std::vector<std::string> names = Listed(box, video);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
    EXPECT_EQ(names.size(), 15u);
    EXPECT_EQ(ReadFile(video).substr(0, 3000000), VideoBytes(3000000));
}

} // namespace
