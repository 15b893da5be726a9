// In-place edits killed at every file-changing call. A clean run under the fault library
// counts the calls; then, for every k, a fresh copy of the video is edited by a run that is
// killed just before its kth call. After each kill the video must still read as exactly
// the old attachment or exactly the new one, with the video bytes untouched and nothing
// beside it, and the next edit must end in exactly the file the clean run made.

#include "CrashHarness.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using clitest::ChildResult;
using clitest::Describe;
using clitest::SameBytes;
using crashtest::Faults;
using crashtest::Sandbox;
using testsupport::Entries;
using testsupport::MuxedFile;
using testsupport::PatternBytes;
using testsupport::ReadFile;
using testsupport::VideoBytes;
using testsupport::WriteFile;

const std::string kVideo = VideoBytes(6000, 21);
const std::string kX = PatternBytes(310, 22);
const std::string kY = PatternBytes(170, 23);
const std::string kZ = PatternBytes(260, 24);
const std::string kA = PatternBytes(420, 25);
const std::string kB = PatternBytes(90, 26);
const std::string kNewY = PatternBytes(530, 27);
const std::string kProbe = PatternBytes(40, 28);
const std::string kLarge = PatternBytes(2300000, 29); // more than one 2,097,152-byte piece
const std::string kNotFound = "Can't find attached subtitle in this file !";

struct EditCase {
    std::string Name;
    std::string Fixture;               // the video file before the edit
    std::optional<Entries> Old;        // its attachment (none: a plain video)
    std::vector<std::string> Command;  // the words before the video: "add", "-q" ...
    std::vector<std::string> Operands; // after it: subtitle files in subs/ (add) or names (remove)
    Entries Files;                     // the subtitle files the case puts into subs/
    std::optional<Entries> New;        // the attachment the edit makes
    std::string Expected;              // the whole file the edit makes
};

// Failure messages name the case, not its bytes.
void PrintTo(const EditCase& c, std::ostream* out) { *out << c.Name; }

std::vector<EditCase> Cases()
{
    const Entries xy = {{"x.srt", kX}, {"y.ssa", kY}};
    const Entries xyz = {{"x.srt", kX}, {"y.ssa", kY}, {"z.sub", kZ}};
    return {
        {"AddToAPlainVideo",
         kVideo,
         std::nullopt,
         {"add", "-q"},
         {"a.srt", "b.ssa"},
         {{"a.srt", kA}, {"b.ssa", kB}},
         Entries{{"a.srt", kA}, {"b.ssa", kB}},
         MuxedFile(kVideo, {{"a.srt", kA}, {"b.ssa", kB}})},
        // y.ssa replaces the entry of that name in its place, with a longer tail after it.
        {"AddToAnAttachedVideo",
         MuxedFile(kVideo, xy),
         xy,
         {"add", "-q"},
         {"y.ssa", "a.srt"},
         {{"y.ssa", kNewY}, {"a.srt", kA}},
         Entries{{"x.srt", kX}, {"y.ssa", kNewY}, {"a.srt", kA}},
         MuxedFile(kVideo, {{"x.srt", kX}, {"y.ssa", kNewY}, {"a.srt", kA}})},
        // A tail of more than one piece is written by several calls: a kill between them
        // leaves a partly written copy at the end, behind the old trailer.
        {"AddALargeFile",
         MuxedFile(kVideo, xy),
         xy,
         {"add", "-q"},
         {"large.srt"},
         {{"large.srt", kLarge}},
         Entries{{"x.srt", kX}, {"y.ssa", kY}, {"large.srt", kLarge}},
         MuxedFile(kVideo, {{"x.srt", kX}, {"y.ssa", kY}, {"large.srt", kLarge}})},
        // An older output without the guard keeps its chunk where it is.
        {"AddToAnOlderOutput",
         MuxedFile(kVideo, {{"x.srt", kX}}, false),
         Entries{{"x.srt", kX}},
         {"add", "-q"},
         {"a.srt"},
         {{"a.srt", kA}},
         Entries{{"x.srt", kX}, {"a.srt", kA}},
         MuxedFile(kVideo, {{"x.srt", kX}, {"a.srt", kA}}, false)},
        {"RemoveOne",
         MuxedFile(kVideo, xyz),
         xyz,
         {"remove"},
         {"y.ssa"},
         {},
         Entries{{"x.srt", kX}, {"z.sub", kZ}},
         MuxedFile(kVideo, {{"x.srt", kX}, {"z.sub", kZ}})},
        {"RemoveTheLastEntry",
         MuxedFile(kVideo, {{"x.srt", kX}}),
         Entries{{"x.srt", kX}},
         {"remove"},
         {"X.SRT"},
         {},
         std::nullopt,
         kVideo},
        {"RemoveAll", MuxedFile(kVideo, xyz), xyz, {"remove", "--all"}, {}, {}, std::nullopt, kVideo},
    };
}

std::vector<std::string> EditArgs(const EditCase& c, const Sandbox& box)
{
    std::vector<std::string> args = c.Command;
    args.push_back(box.Video());
    const bool files = c.Command.front() == "add";
    for (const std::string& operand : c.Operands) args.push_back(files ? box.Sub(operand) : operand);
    return args;
}

// What the reader makes of the video now: its entries (read back through `list` and
// `extract`), std::nullopt for no attachment, or a failure described in `problem`.
std::optional<Entries> ReadBack(const Sandbox& box, int check, std::string& problem)
{
    problem.clear();
    const ChildResult listed = box.Run({"list", box.Video()});
    if (listed.ExitCode == 3 && listed.Err == "tarnwick-cli: \"" + box.Video() + "\": " + kNotFound + "\n")
        return std::nullopt;
    if (listed.ExitCode != 0) {
        problem = "list: " + Describe(listed);
        return std::nullopt;
    }
    const std::string folder = box / ("extracted-" + std::to_string(check));
    std::filesystem::create_directory(folder);
    const ChildResult extracted = box.Run({"extract", "-d", folder, box.Video()});
    if (extracted.ExitCode != 0) {
        problem = "extract: " + Describe(extracted);
        return std::nullopt;
    }
    Entries entries;
    for (const std::string& name : clitest::Lines(listed.Out))
        entries.emplace_back(name, ReadFile(folder + "/" + name));
    std::vector<std::string> listedNames;
    for (const auto& entry : entries) listedNames.push_back(entry.first);
    std::sort(listedNames.begin(), listedNames.end());
    if (testsupport::FolderEntries(folder) != listedNames) problem = "extract wrote other files than list named";
    std::filesystem::remove_all(folder);
    return entries;
}

std::string Show(const std::optional<Entries>& state)
{
    if (!state) return "(no attachment)";
    std::string text;
    for (const auto& [name, data] : *state) text += name + " (" + std::to_string(data.size()) + " bytes) ";
    return text;
}

class EditCrash : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditCrash, ReadsAsOldOrNewAfterAKillAtEveryCall)
{
    const EditCase& c = GetParam();
    Sandbox box;
    for (const auto& [name, data] : c.Files) WriteFile(box.Sub(name), data);
    WriteFile(box.Sub("probe.srt"), kProbe);
    const std::vector<std::string> edit = EditArgs(c, box);

    // The clean run: its calls, and the file every interrupted run must end up as.
    WriteFile(box.Video(), c.Fixture);
    Faults counting;
    counting.Log = box / "clean.log";
    const ChildResult clean = box.Run(edit, &counting);
    ASSERT_EQ(clean.ExitCode, 0) << Describe(clean);
    ASSERT_TRUE(SameBytes(ReadFile(box.Video()), c.Expected)) << "the clean edit made another file";
    const std::vector<std::string> calls = clitest::Lines(ReadFile(counting.Log));
    // The edit changes the video itself, so some of its calls must be on the video.
    ASSERT_TRUE(std::any_of(calls.begin(), calls.end(),
                            [&](const std::string& call) { return call.find(box.Video()) != std::string::npos; }))
        << "no counted call on the video; the log has " << calls.size() << " lines";
    std::cout << c.Name << ": " << calls.size() << " counted calls\n";
    for (const std::string& call : calls) std::cout << "  " << call << "\n";

    for (std::size_t k = 1; k <= calls.size(); ++k) {
        SCOPED_TRACE("killed just before call " + calls[k - 1]);
        WriteFile(box.Video(), c.Fixture);
        Faults kill;
        kill.At = k;
        const ChildResult killed = box.Run(edit, &kill);
        ASSERT_EQ(killed.Signal, SIGKILL) << "the run did not reach call " << k << ": " << Describe(killed);

        const std::string after = ReadFile(box.Video());
        ASSERT_GE(after.size(), kVideo.size());
        EXPECT_EQ(after.compare(0, kVideo.size(), kVideo), 0) << "the video bytes changed";
        EXPECT_EQ(testsupport::FolderEntries(box / "video"), std::vector<std::string>{"v.rmvb"})
            << "files beside the video";

        std::string problem;
        const std::optional<Entries> state = ReadBack(box, static_cast<int>(k), problem);
        ASSERT_EQ(problem, "");
        const bool isOld = state == c.Old;
        const bool isNew = state == c.New;
        EXPECT_TRUE(isOld || isNew) << "reads as " << Show(state) << "; old " << Show(c.Old) << ", new " << Show(c.New);

        // The same edit again. From the new state it may be refused (the name is gone),
        // and then it changes nothing, and any later edit completes the file.
        const ChildResult again = box.Run(edit);
        if (again.ExitCode == 0) {
            EXPECT_TRUE(SameBytes(ReadFile(box.Video()), c.Expected)) << "the edit run again made another file";
            continue;
        }
        EXPECT_TRUE(isNew && !isOld) << "the edit run again failed from the old state: " << Describe(again);
        // Exit status 3: the video has no attachment left to edit.
        EXPECT_EQ(again.ExitCode, state ? 1 : 3) << Describe(again);
        EXPECT_TRUE(SameBytes(ReadFile(box.Video()), after)) << "a refused edit changed the file";
        const ChildResult probe = box.Run({"add", "-q", box.Video(), box.Sub("probe.srt")});
        ASSERT_EQ(probe.ExitCode, 0) << Describe(probe);
        const ChildResult unprobe = box.Run({"remove", box.Video(), "probe.srt"});
        ASSERT_EQ(unprobe.ExitCode, 0) << Describe(unprobe);
        EXPECT_TRUE(SameBytes(ReadFile(box.Video()), c.Expected))
            << "adding and removing a file did not complete the edit";
    }
}

INSTANTIATE_TEST_SUITE_P(Edits, EditCrash, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<EditCase>& info) { return info.param.Name; });

} // namespace
