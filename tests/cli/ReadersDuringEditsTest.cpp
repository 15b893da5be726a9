// Programs that read a video while another edits it in place: every read gets a whole
// answer (the old attachment or the new one, never a mix or a failure), and the edits get
// through however busy the readers are.

#include "CliHarness.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using clitest::Describe;
using clitest::Sandbox;
using testsupport::MuxedFile;
using testsupport::PatternBytes;
using testsupport::ReadFile;
using testsupport::VideoBytes;
using testsupport::WriteFile;

// Four threads keep running list and extract on one video while the main thread adds and removes
// big.srt twelve times. The attachment keep.srt is in the video throughout, so a read that misses
// or changes it counts as a problem. A read may find big.srt or not, but an extracted copy must be
// complete.
TEST(CliReadersDuringEdits, EveryReadIsWholeAndEveryEditGetsThrough)
{
    Sandbox box;
    const std::string keep = PatternBytes(5000, 41);
    const std::string big = PatternBytes(1500000, 42); // a tail of several pieces
    const std::string video = box.Out("v.rmvb");
    WriteFile(video, MuxedFile(VideoBytes(2000000, 40), {{"keep.srt", keep}}));
    WriteFile(box.In("big.srt"), big);

    std::atomic<bool> stop{false};
    std::mutex guard;
    std::vector<std::string> problems;
    std::atomic<int> reads{0};
    // Each reader extracts into a folder of its own, named by n, so the threads can't overwrite
    // each other's files. The captured locals stay valid because the threads are joined before the
    // test returns.
    auto reader = [&](int n) {
        const std::string folder = box / ("read-" + std::to_string(n));
        std::filesystem::create_directory(folder);
        for (int round = 0; !stop; ++round) {
            std::string problem;
            if (round % 2 == 0) {
                const auto r = box.Run({"list", "-l", video});
                if (r.ExitCode != 0 || r.Out.find("keep.srt") == std::string::npos) problem = "list: " + Describe(r);
            } else {
                const auto r = box.Run({"extract", "-f", "-d", folder, video});
                if (r.ExitCode != 0) {
                    problem = "extract: " + Describe(r);
                } else if (ReadFile(folder + "/keep.srt") != keep) {
                    problem = "extract wrote another keep.srt";
                } else if (std::filesystem::exists(folder + "/big.srt")) {
                    if (ReadFile(folder + "/big.srt") != big) problem = "extract wrote another big.srt";
                    // Without this, a copy left from an earlier round would be taken for the
                    // output of the next extract.
                    std::filesystem::remove(folder + "/big.srt");
                }
            }
            ++reads;
            if (!problem.empty()) {
                // The vector is shared by the four readers; the counter above is atomic and needs
                // no lock.
                const std::lock_guard<std::mutex> lock(guard);
                problems.push_back(problem);
            }
        }
    };
    std::vector<std::thread> readers;
    for (int n = 0; n < 4; ++n) readers.emplace_back(reader, n);

    int edits = 0;
    for (int round = 0; round < 12; ++round) {
        const auto added = box.Run({"add", "-q", video, box.In("big.srt")});
        // EXPECT rather than ASSERT: a return from here would destroy threads that are still
        // joinable, which ends the whole program.
        EXPECT_EQ(added.ExitCode, 0) << Describe(added);
        const auto removed = box.Run({"remove", video, "big.srt"});
        EXPECT_EQ(removed.ExitCode, 0) << Describe(removed);
        edits += 2;
    }
    stop = true;
    // A reader finishes its current round before it sees the flag. After the joins, problems can
    // be read without the lock.
    for (std::thread& t : readers) t.join();

    // With no reads at all, the check for problems would pass without having tested anything.
    EXPECT_GT(reads.load(), 0);
    EXPECT_TRUE(problems.empty()) << problems.size() << " of " << reads.load() << " reads during " << edits
                                  << " edits failed; the first: " << (problems.empty() ? "" : problems.front());
    // After 12 adds and 12 removes the video must again be byte for byte what it was at the start.
    EXPECT_TRUE(clitest::SameBytes(ReadFile(video), MuxedFile(VideoBytes(2000000, 40), {{"keep.srt", keep}})));
}

} // namespace
