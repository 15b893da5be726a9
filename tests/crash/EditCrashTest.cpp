// In-place edits killed at every file-changing call. A clean run under the fault library
// counts the calls; then, for every k, a fresh copy of the video is edited by a run that is
// killed just before its kth call. After each kill the video must still read as exactly
// the old attachment or exactly the new one, with the video bytes untouched and nothing
// beside it, and the next edit must end in exactly the file the clean run made.

#include "CrashHarness.h"
#include "EditCases.h"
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

using namespace crashtest::cases;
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
