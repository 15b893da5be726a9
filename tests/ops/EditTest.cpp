/*
 * Edits real files in a temporary folder through AddToVideo and RemoveFromVideo, then compares the
 * whole result byte for byte with a file assembled by the support helpers. A test usually lays its
 * starting file down at path, runs Add or Remove, and hands the status to ExpectDone or
 * ExpectRefused, which also check that the work folder is empty. The layout behind the expected
 * files is the video, a 24-byte guard, the chunk and a trailer built from the chunk's position;
 * older files lack the guard. Starting files range from bare videos to damaged attachments and
 * edits cut short, and the last tests need POSIX locks, pipes and permissions.
 */
#include "ops/Edit.h"
#include "format/Attachment.h"
#include "ops/Extract.h"
#include "ops/Load.h"
#include "ops/Locate.h"
#include "ops/Messages.h"
#include "ops/Mux.h"

#include "support/OpsFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#endif
#include <filesystem>
#include <functional>
#ifndef _WIN32
#include <grp.h>
#endif
#include <string>
#ifndef _WIN32
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <vector>

namespace {

using namespace ops;
using testsupport::BundleEntry;
using testsupport::ChunkOf;
using testsupport::EarlierEditRecordOf;
using testsupport::Entries;
using testsupport::FolderEntries;
using testsupport::MuxedFile;
using testsupport::PatternBytes;
using testsupport::ReadFile;
using testsupport::RecordingReporter;
using testsupport::TrailerOf;
using testsupport::VideoBytes;
using testsupport::WithEarlierEditCopy;
using testsupport::WriteFile;

namespace fs = std::filesystem;

// Holds one video and the steps the tests share. GoogleTest builds a new fixture for each test, so
// no edit carries over from one test to the next, but within a test successive edits work on the
// same file.
class Editing : public testsupport::OpsTest {
protected:
    void SetUp() override
    {
        // This override replaces the base class's SetUp, so that one has to be called by hand, and
        // before root is used below.
        OpsTest::SetUp();
        path = root / "src/clip.rm";
        WriteFile(path, video);
    }

    // A subtitle file in src/ (or another folder) holding `data`.
    std::string Subtitle(const std::string& name, const std::string& data, const std::string& folder = "src")
    {
        const std::string at = root / (folder + "/" + name);
        WriteFile(at, data);
        // Callers pass this full path to Add, but the entry is named by the last component alone.
        // Files in two folders can therefore clash.
        return at;
    }

    // Expects a run that succeeded without a message and left no working file behind.
    void ExpectDone(const platform::Status& status)
    {
        // A failed expectation doesn't stop the test, so the caller's comparison of the bytes
        // still runs and shows what the failed edit left in the file.
        EXPECT_TRUE(status.IsOk()) << status.Message();
        EXPECT_TRUE(FolderEntries(places.Work).empty());
    }

    // Expects a refusal with a message mentioning each of `mentions`, with the file as it was.
    void ExpectRefused(const platform::Status& status, const std::string& before,
                       const std::vector<std::string>& mentions)
    {
        EXPECT_FALSE(status.IsOk());
        EXPECT_FALSE(status.Message().empty());
        for (const std::string& text : mentions)
            EXPECT_NE(status.Message().find(text), std::string::npos) << status.Message() << " lacks " << text;
        // Checking the status alone would miss an edit that wrote something first and was refused
        // afterwards.
        EXPECT_EQ(ReadFile(path), before);
        EXPECT_TRUE(FolderEntries(places.Work).empty());
    }

    // Leaves both waits at their defaults. A test that needs a short wait calls AddToVideo itself.
    platform::Status Add(const std::vector<std::string>& subtitles, RecordingReporter& report)
    {
        return AddToVideo(path, subtitles, places, report);
    }

    // With all set, the tests pass no names and the whole attachment goes. No names without all is
    // a refusal, not a request to do nothing.
    platform::Status Remove(const std::vector<std::string>& names, bool all)
    {
        return RemoveFromVideo(path, names, all, places);
    }

    std::string path;
    const std::string video = VideoBytes(3000, 7);
};

TEST_F(Editing, AddsToAVideoWithoutAttachmentBehindAGuard)
{
    RecordingReporter report;
    // An empty subtitle file is accepted and becomes an entry of 0 bytes.
    ExpectDone(Add({Subtitle("a.srt", "xyz"), Subtitle("b.ssa", "")}, report));
    EXPECT_EQ(ReadFile(path), MuxedFile(video, {{"a.srt", "xyz"}, {"b.ssa", ""}}));
    // The whole list is compared, so a further progress line, or the same one twice, would fail
    // too.
    EXPECT_EQ(report.progress, std::vector<std::string>{"100 %"});
}

TEST_F(Editing, AddsAfterTheEntriesThereAndReplacesByNameInPlace)
{
    struct Case {
        const char* what;
        Entries before;
        Entries added;
        Entries after;
    };
    // In the second case B.SSA takes the second place from b.ssa, while d.srt has no namesake and
    // goes last. In the third the bundle falls from 510 bytes (6 for the name, 4 for the size, 500
    // of data) to 9, so the file must also be cut, or old bytes would remain behind the new
    // trailer.
    const std::vector<Case> cases = {
        {"appends", {{"a.srt", "one"}}, {{"b.ssa", "two"}}, {{"a.srt", "one"}, {"b.ssa", "two"}}},
        // The new file keeps the old entry's place and brings its own letters.
        {"replaces",
         {{"a.srt", "one"}, {"b.ssa", "two"}, {"c.sub", "three"}},
         {{"B.SSA", "a longer second entry"}, {"d.srt", "four"}},
         {{"a.srt", "one"}, {"B.SSA", "a longer second entry"}, {"c.sub", "three"}, {"d.srt", "four"}}},
        {"shrinks", {{"a.srt", PatternBytes(500, 3)}}, {{"A.srt", "x"}}, {{"A.srt", "x"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a newly written file, so a failure in one doesn't spoil the next.
        WriteFile(path, MuxedFile(video, c.before));
        std::vector<std::string> subtitles;
        for (const auto& [name, data] : c.added) subtitles.push_back(Subtitle(name, data));
        RecordingReporter report;
        ExpectDone(Add(subtitles, report));
        EXPECT_EQ(ReadFile(path), MuxedFile(video, c.after));
    }
}

TEST_F(Editing, RemovesNamedEntriesAndGivesBackTheVideoWhenNoneIsLeft)
{
    const Entries three = {{"a.srt", "one"}, {"b.ssa", "two"}, {"c.sub", "three"}};
    struct Case {
        const char* what;
        std::vector<std::string> names;
        bool all;
        std::string after;
    };
    // Names may come in another order than the entries, as in the second case. The last two reach
    // the bare video by different routes, by naming each entry and by all, and in both the guard
    // has to go along with the chunk.
    const std::vector<Case> cases = {
        {"one, by the lookup's comparison", {"B.SSA"}, false, MuxedFile(video, {{"a.srt", "one"}, {"c.sub", "three"}})},
        {"two", {"c.sub", "a.srt"}, false, MuxedFile(video, {{"b.ssa", "two"}})},
        {"every entry by name", {"a.srt", "b.ssa", "c.sub"}, false, video},
        {"all", {}, true, video},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(path, MuxedFile(video, three));
        RecordingReporter report;
        ExpectDone(Remove(c.names, c.all));
        EXPECT_EQ(ReadFile(path), c.after);
    }
}

// Removal differs here from adding, where a new file takes the place of just one entry of its name
// and further twins stay.
TEST_F(Editing, EveryEntryOfARemovedNameGoes)
{
    WriteFile(path, MuxedFile(video, {{"a.srt", "one"}, {"b.ssa", "two"}, {"A.SRT", "old twin"}}));
    RecordingReporter report;
    ExpectDone(Remove({"a.srt"}, false));
    EXPECT_EQ(ReadFile(path), MuxedFile(video, {{"b.ssa", "two"}}));
}

TEST_F(Editing, OlderFilesWithoutGuardKeepTheirChunkWhereItIs)
{
    // The last argument leaves the guard out, so the chunk starts right at the video's end. The
    // three edits below build on each other's results.
    WriteFile(path, MuxedFile(video, {{"a.srt", "one"}}, false));
    RecordingReporter report;
    ExpectDone(Add({Subtitle("b.ssa", "two")}, report));
    // No guard is put in later: that would push the chunk 24 bytes on.
    EXPECT_EQ(ReadFile(path), MuxedFile(video, {{"a.srt", "one"}, {"b.ssa", "two"}}, false));
    ExpectDone(Remove({"a.srt"}, false));
    EXPECT_EQ(ReadFile(path), MuxedFile(video, {{"b.ssa", "two"}}, false));
    ExpectDone(Remove({}, true));
    EXPECT_EQ(ReadFile(path), video);
}

TEST_F(Editing, OnlyAnExactGuardGoesWithTheAttachment)
{
    // 24 bytes before the chunk that differ from the guard in one byte belong to the video.
    std::string nearGuard = testsupport::GuardBytes();
    // One changed byte is enough to make these 24 bytes video data. A removal that cut 24 bytes by
    // position alone would shorten the video.
    nearGuard[7] = 0x15;
    const std::string longer = video + nearGuard;
    WriteFile(path, MuxedFile(longer, {{"a.srt", "one"}}, false));
    RecordingReporter report;
    ExpectDone(Remove({}, true));
    EXPECT_EQ(ReadFile(path), longer);
}

TEST_F(Editing, TailsLargerThanOnePieceMoveWhole)
{
    // The entry is far larger than the others here, so that moving the tail takes more than one
    // read and write.
    const std::string big = PatternBytes(2500000, 11);
    WriteFile(path, MuxedFile(video, {{"a.srt", "one"}}));
    RecordingReporter report;
    ExpectDone(Add({Subtitle("big.srt", big)}, report));
    EXPECT_EQ(ReadFile(path), MuxedFile(video, {{"a.srt", "one"}, {"big.srt", big}}));
    // Removing a.srt takes out 11 bytes ahead of the big entry (6 for the name, 2 for the size, 3
    // of data). Its 2,500,000 bytes thus move to a place that overlaps their old one, and a piece
    // written over bytes not yet read would show in the comparison.
    ExpectDone(Remove({"a.srt"}, false));
    EXPECT_EQ(ReadFile(path), MuxedFile(video, {{"big.srt", big}}));
}

// The states an edit cut short leaves behind, and what the next add makes of them.
TEST_F(Editing, TheNextAddFinishesAnEditCutShort)
{
    const std::string before = MuxedFile(video, {{"a.srt", "one"}});
    const std::uint64_t videoEnd = video.size();
    // The final place of the chunk, past the 24 bytes of the guard.
    const std::uint64_t chunkAt = video.size() + 24;
    const Entries edited = {{"a.srt", "one"}, {"b.ssa", PatternBytes(200, 5)}};
    // The file as it was, followed by a copy of the edited attachment that waits to be moved to
    // chunkAt.
    const std::string copied = WithEarlierEditCopy(before, videoEnd, chunkAt, edited);
    // The tail as it must stand once moved: its trailer is built from chunkAt, not from where the
    // copy lies.
    const std::string newTail = ChunkOf(testsupport::BundleOf(edited)) + TrailerOf(chunkAt);

    // A video that had no attachment: the copy stands after the video's own end, and the
    // guard is not there yet.
    const std::string bareChunk = ChunkOf(testsupport::BundleOf({{"b.ssa", "two"}}));
    std::string bare = video;
    // The zeros leave room at chunkAt for the chunk and 36 bytes more, so that the copy lies clear
    // of the place it will move to.
    bare.resize(chunkAt + bareChunk.size() + 36, '\0');
    // The right side is worked out before anything is appended, so bare.size() is still the padded
    // length. The trailer therefore gives the copied chunk's position, 52 bytes past the padding,
    // behind the record.
    bare += EarlierEditRecordOf(videoEnd, chunkAt) + bareChunk + TrailerOf(bare.size() + 52);

    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> listed; // what a reader finds
        Entries after;                   // after adding c.sub
    };
    // Without its last 50 bytes the copy is incomplete and doesn't count. The old attachment is
    // still whole, so readers find a.srt alone and b.ssa never appears.
    std::string partCopy = copied.substr(0, copied.size() - 50);
    std::string partMove = copied;
    // Puts 40 bytes in place of 40, so nothing behind them shifts. The old chunk is now spoilt at
    // its start, and the entries can only come from the copy.
    partMove.replace(chunkAt, 40, newTail.substr(0, 40));
    // The turning point is the complete copy: before it the old entries hold, from then on the
    // edited ones do, however far the move got.
    const std::vector<Case> cases = {
        {"copy partly written", partCopy, {"a.srt"}, {{"a.srt", "one"}, {"c.sub", "new"}}},
        {"copy written",
         copied,
         {"a.srt", "b.ssa"},
         {{"a.srt", "one"}, {"b.ssa", PatternBytes(200, 5)}, {"c.sub", "new"}}},
        {"moved in part",
         partMove,
         {"a.srt", "b.ssa"},
         {{"a.srt", "one"}, {"b.ssa", PatternBytes(200, 5)}, {"c.sub", "new"}}},
        {"moved, not yet cut",
         copied.substr(0, chunkAt) + newTail + copied.substr(chunkAt + newTail.size()),
         {"a.srt", "b.ssa"},
         {{"a.srt", "one"}, {"b.ssa", PatternBytes(200, 5)}, {"c.sub", "new"}}},
        {"first attachment, copy written", bare, {"b.ssa"}, {{"b.ssa", "two"}, {"c.sub", "new"}}},
    };
    const std::string added = Subtitle("c.sub", "new");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(path, c.file);
        {
            // Reading comes first, in a block of its own, to show that a reader sees a whole
            // attachment even before any edit has tidied the file. What was loaded is gone before
            // the add begins.
            LoadedAttachment loaded;
            RecordingReporter report;
            ASSERT_TRUE(ops::Load(path, loaded, places).IsOk());
            EXPECT_EQ(loaded.Names, c.listed);
            EXPECT_FALSE(loaded.Damaged);
        }
        RecordingReporter report;
        ExpectDone(Add({added}, report));
        // One add does both jobs: it settles the earlier edit and attaches c.sub behind the
        // result, with no trace of the copy left.
        EXPECT_EQ(ReadFile(path), MuxedFile(video, c.after));
    }
}

TEST_F(Editing, RefusalsChangeNothing)
{
    const std::string muxed = MuxedFile(video, {{"a.srt", "one"}, {"b.ssa", "two"}});
    const std::string twin1 = Subtitle("new.srt", "1");
    // Lies in another folder, so the two paths differ and only the names, compared without regard
    // to case, collide.
    const std::string twin2 = Subtitle("NEW.srt", "2", "other");
    struct Case {
        const char* what;
        std::string file;
        // A function rather than a status, because the edit must run after the loop has written
        // the case's file.
        std::function<platform::Status(RecordingReporter&)> run;
        std::vector<std::string> mentions;
    };
    // Several cases mix a good request with a bad one, such as a.srt, which is attached, with
    // zz.sub, which isn't. The good half must not be carried out either. Removing from a video
    // without attachment is also refused, not taken as already done.
    const std::vector<Case> cases = {
        {"two new files of one name",
         muxed,
         [&](RecordingReporter& r) {
             return Add({twin1, twin2}, r);
         },
         {"Can't attach both \"" + twin1 + "\" and \"" + twin2 + "\": they would have the same name \"new.srt\""}},
        {"a subtitle that is missing",
         muxed,
         [&](RecordingReporter& r) {
             return Add({Subtitle("c.sub", "3"), root / "src/gone.srt"}, r);
         },
         {"Can't add the subtitle \"" + root / "src/gone.srt" + "\""}},
        {"a name that is not there",
         muxed,
         [&](RecordingReporter&) {
             return Remove({"a.srt", "zz.sub"}, false);
         },
         {"Can't remove \"zz.sub\" from \"" + path + "\": no subtitle of that name is attached"}},
        {"no name", muxed, [&](RecordingReporter&) { return Remove({}, false); }, {path}},
        {"no subtitle", muxed, [&](RecordingReporter& r) { return Add({}, r); }, {kNoSubtitleMessage}},
        {"removing from a video without attachment",
         video,
         [&](RecordingReporter&) { return Remove({"a.srt"}, false); },
         {kNotFoundMessage}},
        {"removing all from a video without attachment",
         video,
         [&](RecordingReporter&) { return Remove({}, true); },
         {kNotFoundMessage}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(path, c.file);
        RecordingReporter report;
        ExpectRefused(c.run(report), c.file, c.mentions);
    }
}

TEST_F(Editing, ADamagedAttachmentCanOnlyBeStripped)
{
    // The second entry claims more data than the bundle holds.
    const std::string bundle = BundleEntry("a.srt", "one") + std::string("b.ssa\0"
                                                                         "99\0"
                                                                         "xy",
                                                                         11);
    // Put together by hand because the bundle is malformed: b.ssa announces 99 bytes and only 2
    // follow. Guard, chunk and trailer are in order, so the attachment is still found.
    const std::string damaged = video + testsupport::GuardBytes() + ChunkOf(bundle) + TrailerOf(video.size() + 24);
    // The count is of entries that could be read before the damage, here a.srt alone.
    const std::string damage = "The attachment of \"" + path + "\" is damaged after 1 entry";
    const std::string fresh = Subtitle("c.sub", "3");
    WriteFile(path, damaged);
    {
        RecordingReporter report;
        ExpectRefused(Add({fresh}, report), damaged, {damage});
    }
    {
        RecordingReporter report;
        // The entry named is itself readable, but keeping the rest would mean rewriting entries
        // that can't be read.
        ExpectRefused(Remove({"a.srt"}, false), damaged, {damage});
    }
    RecordingReporter report;
    // Stripping keeps no entry, so the damage doesn't stand in its way.
    ExpectDone(Remove({}, true));
    EXPECT_EQ(ReadFile(path), video);
}

#ifndef _WIN32
// POSIX only: named pipes, permission bits and a child that becomes another user, flock.
// As for a mux: only a RealMedia video, and no media file as a subtitle.
TEST_F(Editing, RefusesAnythingButARealMediaVideoAndSubtitlesThatAreMedia)
{
    const std::string subtitle = Subtitle("a.srt", "one");
    // The content begins with OggS, the mark that opens an Ogg page, and the refusal below names
    // that format.
    const std::string ogg = Subtitle("song.ogg", "OggS" + PatternBytes(300));
    WriteFile(path, "plain text, not a video");
    RecordingReporter report;
    ExpectRefused(Add({subtitle}, report), "plain text, not a video", {"\"" + path + "\" is not a RealMedia file"});
    WriteFile(path, video);
    // The good subtitle comes first, yet it isn't attached when a later one is refused.
    ExpectRefused(Add({subtitle, ogg}, report), video, {"\"" + ogg + "\": it is an Ogg file, not a subtitle file"});
}

// Bytes inside a video that merely look like the attachment's parts change nothing: an add
// attaches after them, and removing everything gives the video back byte for byte.
TEST_F(Editing, LookalikesInsideTheVideoNeverChangeAResult)
{
    const std::string guard = testsupport::GuardBytes();
    // Strings with zero bytes inside need an explicit length, or they would end at the first zero.
    const std::string lookalikes[] = {
        ".SUB",
        ".SUB" + std::string("\0\0\0\x0A\0\0", 6),
        testsupport::TrailerOf(0),
        testsupport::TrailerOf(4),
        "SUBTITLE",
        "INDX",
        guard,
        testsupport::EarlierEditRecordOf(0, 24),
    };
    const std::string subtitle = Subtitle("a.srt", "one");
    for (const std::string& lookalike : lookalikes) {
        // Each lookalike is tried at the very end of the video, right before the place where the
        // real attachment begins, and again in the middle.
        for (const std::string& original :
             {VideoBytes(2000, 3) + lookalike, VideoBytes(1000, 4) + lookalike + VideoBytes(1000, 5)}) {
            SCOPED_TRACE(testing::PrintToString(lookalike));
            WriteFile(path, original);
            RecordingReporter report;
            ASSERT_TRUE(Add({subtitle}, report).IsOk());
            // Comparing inside EXPECT_TRUE keeps thousands of binary bytes out of a failure's
            // output.
            EXPECT_TRUE(ReadFile(path) == testsupport::MuxedFile(original, {{"a.srt", "one"}}));
            // When the video itself ends in guard bytes, two guards stand in a row after the add.
            // Only the second may go: 24 bytes, not 48.
            ASSERT_TRUE(Remove({}, true).IsOk());
            EXPECT_TRUE(ReadFile(path) == original) << "remove --all did not give the video back";
        }
    }
}

TEST_F(Editing, RefusesWhatIsNoWritableRegularFile)
{
    const std::string fifo = root / "src/pipe.rm";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = root / "src/folder.rm";
    fs::create_directory(folder);
    const std::string subtitle = Subtitle("a.srt", "one");
    for (const std::string& target : {fifo, folder}) {
        SCOPED_TRACE(target);
        RecordingReporter report;
        const platform::Status added = AddToVideo(target, {subtitle}, places, report);
        // Run on the same target so that both kinds of edit can be held to the same message.
        const platform::Status removed = RemoveFromVideo(target, {}, true, places);
        EXPECT_FALSE(added.IsOk());
        EXPECT_FALSE(removed.IsOk());
        const std::string cause = target == fifo ? "not a regular file" : "Is a directory";
        EXPECT_EQ(added.Message(), "Can't edit \"" + target + "\": " + cause);
        EXPECT_EQ(removed.Message(), added.Message());
    }
    // A refusal must also leave the target what it was: still a pipe, not replaced by a file, and
    // a folder with nothing put into it.
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(Editing, RefusesAFileItMayNotWrite)
{
    const std::string muxed = MuxedFile(video, {{"a.srt", "one"}});
    WriteFile(path, muxed);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const std::string subtitle = Subtitle("b.ssa", "two");
    // Returns a bool instead of using EXPECT, since a failure recorded in the forked child would
    // stay in that process. The parent learns the result from the exit code.
    auto attempt = [&](RecordingReporter& report) {
        const platform::Status status = Add({subtitle}, report);
        return !status.IsOk() && status.Message() == "Can't edit \"" + path + "\": " + platform::ErrorText(EACCES);
    };
    if (::geteuid() != 0) {
        RecordingReporter report;
        EXPECT_TRUE(attempt(report));
    } else {
        // Root writes any file: the refusal is tried by an ordinary user in a child.
        for (const std::string& folder : {root.Path(), root / "src"}) ::chmod(folder.c_str(), 0755);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The groups go first: once the user ID is given up, the process may no longer change
            // them. The child leaves by _exit, which skips destructors, so it can't delete the
            // temporary folder the parent still uses.
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
            RecordingReporter report;
            ::_exit(attempt(report) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child ended by a signal has no exit code to read.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not become an ordinary user, 1: not refused as expected";
    }
    EXPECT_EQ(ReadFile(path), muxed);
}

TEST_F(Editing, RefusesAVideoThatAnotherRunIsEditing)
{
    const std::string muxed = MuxedFile(video, {{"a.srt", "one"}});
    WriteFile(path, muxed);
    // A flock belongs to the open file, not to the process, so this second open stands in for
    // another run. Opening for reading is enough to take an exclusive one.
    const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    const std::string busy = "Can't edit \"" + path + "\": another run is editing it";
    // After its wait for the other edit, short here.
    {
        RecordingReporter report;
        // The wait for readers is passed at its usual value only to reach the last argument, the
        // wait for another edit.
        ExpectRefused(AddToVideo(path, {Subtitle("b.ssa", "two")}, places, report, ops::kReaderWait,
                                 std::chrono::milliseconds{100}),
                      muxed, {busy});
    }
    {
        RecordingReporter report;
        ExpectRefused(RemoveFromVideo(path, {}, true, places, ops::kReaderWait, std::chrono::milliseconds{100}), muxed,
                      {busy});
    }
    ::close(other);
    RecordingReporter report;
    // Closing the other open released its lock. The same removal now succeeds, which shows that
    // the lock alone was the cause of the refusal.
    ExpectDone(Remove({}, true));
    EXPECT_EQ(ReadFile(path), video);
}
#endif

} // namespace
