// Readers and an edit in place of the same video: an edit waits for the readers there are,
// gives up after the wait it is given, and readers who come while it waits queue behind
// it. The readers here are second opens of the video in this process, which meet the edit
// as other programs would: the locks belong to the open file, not to the process.

#include "format/Bundle.h"
#include "ops/Edit.h"
#include "ops/Locate.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

using namespace std::chrono_literals;
using testsupport::MuxedFile;
using testsupport::PatternBytes;
using testsupport::ReadFile;
using testsupport::VideoBytes;
using testsupport::WriteFile;

class EditLocks : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* folder : {"prog", "work", "tmp"}) std::filesystem::create_directory(root / folder);
        places.Program = root / "prog";
        places.Work = root / "work";
        places.Temp = root / "tmp" + "/";
        WriteFile(path, before);
        WriteFile(sub, subData);
    }

    platform::Status Add(std::chrono::milliseconds wait = ops::kReaderWait)
    {
        testsupport::RecordingReporter report;
        return ops::AddToVideo(path, {sub}, places, report, wait);
    }

    // How many entries a reader that opens the video now finds.
    std::size_t EntriesSeen() const
    {
        platform::File reader;
        EXPECT_TRUE(reader.Open(path, platform::File::Mode::Read).IsOk());
        EXPECT_TRUE(reader.LockForReading().IsOk());
        ops::Location where;
        EXPECT_TRUE(ops::Locate(reader, where).IsOk());
        std::vector<bundle::Entry> entries;
        bundle::ReadEntries(reader, where.BundleStart, where.BundleLength, entries);
        return entries.size();
    }

    testsupport::TempDir root;
    platform::Places places;
    const std::string path = root / "clip.rm";
    const std::string sub = root / "b.srt";
    const std::string video = VideoBytes(5000, 3);
    const std::string subData = PatternBytes(700, 4);
    const std::string before = MuxedFile(video, {{"a.srt", "first"}});
    const std::string after = MuxedFile(video, {{"a.srt", "first"}, {"b.srt", subData}});
};

TEST_F(EditLocks, AnEditWaitsForAReaderAndWritesOnceItIsDone)
{
    platform::File reader;
    ASSERT_TRUE(reader.Open(path, platform::File::Mode::Read).IsOk());
    ASSERT_TRUE(reader.LockForReading().IsOk());

    std::atomic<bool> done{false};
    platform::Status result = platform::Status::Fail("not run");
    std::thread edit([&] {
        result = Add();
        done = true;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(done) << "the edit did not wait: " << result.Message();
    EXPECT_EQ(ReadFile(path), before) << "the edit wrote while a reader read";
    reader.Close();
    edit.join();
    ASSERT_TRUE(result.IsOk()) << result.Message();
    EXPECT_EQ(ReadFile(path), after);
}

// Each kind of edit waits the time it is given, no less and not the fronts' wait, then gives
// up with the file as it was.
TEST_F(EditLocks, AnEditGivesUpOnAReaderThatStaysAndChangesNothing)
{
    platform::File reader;
    ASSERT_TRUE(reader.Open(path, platform::File::Mode::Read).IsOk());
    ASSERT_TRUE(reader.LockForReading().IsOk());
    constexpr auto wait = 100ms;
    const std::pair<const char*, std::function<platform::Status()>> edits[] = {
        {"add", [&] { return Add(wait); }},
        {"remove one", [&] { return ops::RemoveFromVideo(path, {"a.srt"}, false, places, wait); }},
        {"remove all", [&] { return ops::RemoveFromVideo(path, {}, true, places, wait); }},
    };
    for (const auto& [what, edit] : edits) {
        SCOPED_TRACE(what);
        const auto start = std::chrono::steady_clock::now();
        const platform::Status result = edit();
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(result.Message(), "Can't edit \"" + path + "\": other programs are reading it");
        EXPECT_GE(waited, wait);
        EXPECT_LT(waited, ops::kReaderWait);
        EXPECT_EQ(ReadFile(path), before);
    }
}

// An edit that finds another waits for it up to the wait it is given, then gives up with
// the message of an edit refused at once; a wait of 0 refuses at once.
TEST_F(EditLocks, AnEditWaitsForAnotherEditThenGivesUp)
{
    platform::File other;
    ASSERT_TRUE(other.OpenForEdit(path, 0).IsOk());
    for (const auto wait : {0ms, 150ms}) {
        platform::File file;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(file.OpenForEdit(path, 0, static_cast<int>(wait.count())).Message(), "another run is editing it");
        EXPECT_GE(std::chrono::steady_clock::now() - start, wait);
    }
    // It gets through once the other is done within its wait.
    platform::Status result = platform::Status::Fail("not run");
    std::thread edit([&] { result = Add(); });
    std::this_thread::sleep_for(100ms);
    other.Close();
    edit.join();
    EXPECT_TRUE(result.IsOk()) << result.Message();
    EXPECT_EQ(ReadFile(path), after);
}

#ifdef TARNWICK_HAVE_OFD_LOCKS
// True once some open of the file holds the byte at `at` for writing.
bool HeldForWriting(const std::string& path, off_t at)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock probe {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = at;
    probe.l_len = 1;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type == F_WRLCK;
    ::close(fd);
    return held;
}

// True once some open of the file holds a lock on the byte at `at`, for reading or writing.
bool Held(const std::string& path, off_t at)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = at;
    probe.l_len = 1;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

TEST_F(EditLocks, ReadersWhoComeWhileAnEditWaitsQueueBehindIt)
{
    platform::File first;
    ASSERT_TRUE(first.Open(path, platform::File::Mode::Read).IsOk());
    ASSERT_TRUE(first.LockForReading().IsOk());

    platform::Status result = platform::Status::Fail("not run");
    std::thread edit([&] { result = Add(); });
    // The edit holds the turnstile while it waits for the first reader.
    const off_t turnstile = off_t{1} << 62;
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!HeldForWriting(path, turnstile) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(HeldForWriting(path, turnstile)) << "the edit never began to wait";

    std::size_t seen = 0;
    std::thread second([&] { seen = EntriesSeen(); });
    std::this_thread::sleep_for(200ms);
    first.Close();
    edit.join();
    second.join();
    ASSERT_TRUE(result.IsOk()) << result.Message();
    EXPECT_EQ(seen, 2u) << "the later reader went ahead of the edit";
}

// Edits that wait for another take their turns in the order they came: each holds a ticket
// past the readers' locks, and the later one waits behind the earlier one even when the lock
// is free for a moment.
TEST_F(EditLocks, EditsWaitTheirTurnInTheOrderTheyCame)
{
    platform::File holder;
    ASSERT_TRUE(holder.OpenForEdit(path, 0).IsOk());
    std::mutex guard;
    std::vector<std::string> order;
    auto edit = [&](std::string who) {
        platform::File file;
        const platform::Status opened = file.OpenForEdit(path, 0, 5000);
        {
            const std::lock_guard<std::mutex> hold(guard);
            order.push_back(opened ? who : who + ": " + opened.Message());
        }
        std::this_thread::sleep_for(50ms);
    };
    const off_t tickets = (off_t{1} << 62) + 16;
    auto waitFor = [&](off_t at) {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (!Held(path, at) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);
        return Held(path, at);
    };
    std::thread first(edit, "first");
    ASSERT_TRUE(waitFor(tickets)) << "the first never took its ticket";
    std::thread second(edit, "second");
    const bool queued = waitFor(tickets + 1);
    holder.Close();
    first.join();
    second.join();
    ASSERT_TRUE(queued) << "the second never took its ticket";
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
}
#elif !defined(_WIN32)
// Without locks of a range there is no turnstile: a reader who comes while an edit waits for
// the first goes ahead of it and reads the attachment as it was, and the edit gets through
// once both are done.
TEST_F(EditLocks, ReadersWhoComeWhileAnEditWaitsGoAheadOfIt)
{
    platform::File first;
    ASSERT_TRUE(first.Open(path, platform::File::Mode::Read).IsOk());
    ASSERT_TRUE(first.LockForReading().IsOk());

    std::atomic<bool> done{false};
    platform::Status result = platform::Status::Fail("not run");
    std::thread edit([&] {
        result = Add();
        done = true;
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(EntriesSeen(), 1u) << "the later reader did not go ahead of the edit";
    EXPECT_FALSE(done) << "the edit did not wait for the first reader: " << result.Message();
    first.Close();
    edit.join();
    ASSERT_TRUE(result.IsOk()) << result.Message();
    EXPECT_EQ(EntriesSeen(), 2u);
}
#endif

} // namespace
