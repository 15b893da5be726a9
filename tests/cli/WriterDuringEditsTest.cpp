// Edits of a video that another program is still writing (a download appending to it): the
// edit refuses, or it gets through; either way nothing that program wrote is lost.

#include "CliHarness.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using clitest::Describe;
using clitest::Sandbox;
using testsupport::PatternBytes;
using testsupport::ReadFile;
using testsupport::VideoBytes;
using testsupport::WriteFile;

constexpr std::size_t kBlock = 64 * 1024;

// Block `n` of the writer: its number, then a pattern of its own.
std::string Block(int n)
{
    char head[16];
    std::snprintf(head, sizeof head, "BLOCK%08d", n);
    return std::string(head) + PatternBytes(kBlock - 13, static_cast<unsigned>(100 + n % 50));
}

// Appends a block every 2 ms with O_APPEND until told to stop, holding the file open all the
// while (a download) or opening it for each block (a logger); returns how many it wrote.
class AppendingWriter {
public:
    AppendingWriter(const std::string& path, bool holdOpen) : thread_([this, path, holdOpen] { Run(path, holdOpen); })
    {
    }
    int Stop()
    {
        stop_ = true;
        thread_.join();
        return written_;
    }
    const std::string& Failure() const { return failure_; }

private:
    void Run(const std::string& path, bool holdOpen)
    {
        int fd = -1;
        while (!stop_) {
            if (fd < 0) fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            const std::string block = Block(written_);
            if (fd < 0 || ::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
                failure_ = "the writer could not append block " + std::to_string(written_);
                break;
            }
            ++written_;
            if (!holdOpen) {
                ::close(fd);
                fd = -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (fd >= 0) ::close(fd);
    }

    std::atomic<bool> stop_{false};
    int written_ = 0;
    std::string failure_;
    std::thread thread_;
};

// Each trial edits a plain video once while the writer appends: an edit that goes through
// takes what was appended before it read the video as part of the video.
TEST(CliWriterDuringEdits, NothingTheWriterAppendedIsLost)
{
    for (const bool holdOpen : {true, false}) {
        SCOPED_TRACE(holdOpen ? "the writer holds the video open" : "the writer opens it for each block");
        int refused = 0;
        for (int trial = 0; trial < 5; ++trial) {
            Sandbox box;
            const std::string video = box.Out("v.rm");
            const std::string proper = VideoBytes(3000000, 60);
            WriteFile(video, proper);
            WriteFile(box.In("a.srt"), PatternBytes(300000, 61));

            AppendingWriter writer(video, holdOpen);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const auto r = box.Run({"add", "-q", video, box.In("a.srt")});
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const int blocks = writer.Stop();
            EXPECT_EQ(writer.Failure(), "");
            if (r.ExitCode != 0) {
                ++refused;
                clitest::ExpectOneMessage(r, video, "another program is writing to it");
            }

            // The video proper first, then every block whole and in order, whatever the edit
            // put between them.
            const std::string after = ReadFile(video);
            ASSERT_EQ(after.compare(0, proper.size(), proper), 0);
            std::size_t from = proper.size();
            for (int n = 0; n < blocks; ++n) {
                const std::size_t at = after.find(Block(n), from);
                ASSERT_NE(at, std::string::npos) << "block " << n << " of " << blocks << " is lost; " << Describe(r);
                from = at + kBlock;
            }
        }
#ifdef TARNWICK_HAVE_LEASES
        // The lease sees a writer that holds the video open before anything is written.
        if (holdOpen) {
            EXPECT_EQ(refused, 5);
        }
#endif
    }
}

// A program that has the video open for writing but writes nothing while the edit runs: only
// the lease sees it, before anything is written.
TEST(CliWriterDuringEdits, AVideoOpenForWritingElsewhereIsRefusedAtOnceWhereTheSystemHasLeases)
{
    Sandbox box;
    const std::string video = box.Out("v.rm");
    const std::string proper = VideoBytes(100000, 62);
    WriteFile(video, proper);
    WriteFile(box.In("a.srt"), "sub");
    const int writer = ::open(video.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const auto r = box.Run({"add", "-q", video, box.In("a.srt")});
    ::close(writer);
#ifdef TARNWICK_HAVE_LEASES
    clitest::ExpectOneMessage(r, video, "another program is writing to it");
    EXPECT_TRUE(clitest::SameBytes(ReadFile(video), proper));
#else
    EXPECT_EQ(r.ExitCode, 0) << Describe(r);
#endif
    // Once it is closed the edit goes ahead.
    const auto after = box.Run({"add", "-q", video, box.In("a.srt")});
    EXPECT_EQ(after.ExitCode, 0) << Describe(after);
}

} // namespace
