/*
 * Runs ops::Mux on small made-up videos in the fixture's folders and compares the output byte for
 * byte with what MuxedFile and the other helpers build on their own. A run takes the subtitle
 * paths, the source, the output, the places and a reporter, and in some tests a list of entries to
 * leave out. The reporter records the percentages and yields, so a test can tell how far a run
 * got, or stop it or change its source midway. Refused, failed and stopped runs are held to one
 * rule: an older output keeps its bytes and the work folder gains nothing. The last test checks
 * how MuxedName derives the output's name from the source's.
 */
#include "ops/Mux.h"
#include "format/Attachment.h"
#include "ops/BundlePlan.h"
#include "ops/Edit.h"
#include "ops/Extract.h"
#include "ops/Load.h"
#include "ops/Locate.h"
#include "ops/Messages.h"

#include "support/OpsFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#ifndef _WIN32
#include <csignal>
#endif
#include <cstring>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <vector>

namespace {

using namespace ops;
using testsupport::BundleEntry;
using testsupport::BundleOf;
using testsupport::Bytes;
using testsupport::ChunkOf;
using testsupport::Entries;
using testsupport::Exists;
using testsupport::GuardBytes;
using testsupport::MuxedFile;
using testsupport::PatternBytes;
using testsupport::ReadFile;
using testsupport::RecordingReporter;
using testsupport::TrailerOf;
using testsupport::VideoBytes;
using testsupport::WithEarlierEditCopy;
using testsupport::WriteFile;

namespace fs = std::filesystem;

// Gives the bare names in one folder, without descending into subfolders. The set sorts them, so a
// comparison does not hang on the order in which the file system lists them. A folder that does
// not exist makes directory_iterator throw, which fails the test.
std::set<std::string> Listing(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Holds the paths the tests share. SetUp writes only the subtitle; the source and the output are
// just names until a test writes them, so a test that needs an older output must create it first.
class Muxing : public testsupport::OpsTest {
protected:
    void SetUp() override
    {
        OpsTest::SetUp();
        input = root / "src/clip.rm";
        output = root / "out/clip_muxed.rmvb";
        subtitle = root / "src/a.srt";
        WriteFile(subtitle, "hello");
    }

    // Expects a failed run whose returned text, for the caller to show, contains `mentions`.
    void ExpectFailure(const platform::Status& status, const RecordingReporter&, const std::string& mentions)
    {
        // Both checks are EXPECTs, so a caller's later checks on the files still run when the
        // status is not the one hoped for.
        EXPECT_FALSE(status.IsOk());
        EXPECT_NE(status.Message().find(mentions), std::string::npos) << status.Message();
    }

    // The work folder holds nothing once a run is over: its bundle was the run's own.
    void ExpectNoWorkFiles() const { EXPECT_TRUE(Listing(places.Work).empty()); }

    std::string input, output, subtitle;
};

TEST_F(Muxing, CopiesTheVideoInWholePiecesWithTheirProgress)
{
    struct Case {
        std::size_t length;
        std::vector<std::string> progress;
    };
    // The copy goes in pieces of 2097152 bytes. A video that fits in one piece reports 100 %
    // alone; a longer one reports the percentage at the start of each whole piece and 100 % at the
    // end. 6291457 bytes are three pieces and one byte: 0, 33 and 66 for the pieces, then 100,
    // with no 99 % for the byte left over.
    const Case cases[] = {
        {4, {"100 %"}},
        {5, {"100 %"}},
        {2097152, {"100 %"}},
        {2097153, {"0 %", "100 %"}},
        {4194304, {"0 %", "50 %", "100 %"}},
        {6291457, {"0 %", "33 %", "66 %", "100 %"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string video = VideoBytes(c.length, static_cast<std::uint32_t>(c.length));
        WriteFile(input, video);
        RecordingReporter report;
        const platform::Status status = Mux({subtitle}, input, output, places, report);
        ASSERT_TRUE(status.IsOk()) << status.Message();
        EXPECT_EQ(report.progress, c.progress);
        // A yield follows each report but the last, so a video of one piece is copied without
        // giving the reporter a chance to stop it.
        EXPECT_EQ(report.yields, static_cast<int>(c.progress.size()) - 1);

        const std::string written = ReadFile(output);
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes of binary data on a
        // mismatch.
        EXPECT_TRUE(written == MuxedFile(video, {{"a.srt", "hello"}}))
            << "output of " << written.size() << " bytes differs";
        // The chunk's size field lies 4 bytes into the chunk, which starts after the 24-byte
        // guard. It is big-endian and counts the chunk's own 10-byte head: 10 + 6 for "a.srt" and
        // its zero + 2 for "5" and its zero + 5 for "hello" = 23 = 0x17.
        EXPECT_EQ(written.substr(c.length + 24 + 4, 4), Bytes({0, 0, 0, 0x17}));
        EXPECT_EQ(ReadFile(input), video);
        ExpectNoWorkFiles();
    }
    // Six runs wrote to the same name, so anything more in the folder would be a temporary file
    // left behind.
    EXPECT_EQ(Listing(root / "out"), std::set<std::string>{"clip_muxed.rmvb"});
}

TEST_F(Muxing, WritesTheDocumentedExample)
{
    WriteFile(input, Bytes({0x2E, 0x52, 0x4D, 0x46, 0x00, 0x00}));
    WriteFile(root / "src/a.srt", "xyz");
    WriteFile(root / "src/b.ssa", "");
    RecordingReporter report;
    ASSERT_TRUE(Mux({root / "src/a.srt", root / "src/b.ssa"}, input, output, places, report).IsOk());
    // Spelled out in bytes so that the format is pinned without the helpers, which could share a
    // mistake with the code. The 6 video bytes and the 24-byte guard put the chunk at 30, the 0x1E
    // in the trailer's 16 hex digits. The bundle is 11 bytes for a.srt and 8 for the empty b.ssa,
    // so the chunk's size is 10 + 19 = 29 = 0x1D.
    EXPECT_EQ(ReadFile(output),
              Bytes({0x2E, 0x52, 0x4D, 0x46, 0x00, 0x00, 0x49, 0x4E, 0x44, 0x58, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00,
                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2E, 0x53,
                     0x55, 0x42, 0x00, 0x00, 0x00, 0x1D, 0x00, 0x00, 0x61, 0x2E, 0x73, 0x72, 0x74, 0x00, 0x33, 0x00,
                     0x78, 0x79, 0x7A, 0x62, 0x2E, 0x73, 0x73, 0x61, 0x00, 0x30, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x53,
                     0x55, 0x42, 0x54, 0x49, 0x54, 0x4C, 0x45, 0xFF, 0xFF, 0xFF, 0xFF, 0x30, 0x30, 0x30, 0x30, 0x30,
                     0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x31, 0x45, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(Muxing, PacksEverySubtitleInListOrderByFileName)
{
    fs::create_directory(root / "other");
    const std::string second = root / "other/c.srt";
    const std::string third = root / "src/b.ssa";
    WriteFile(second, "second");
    WriteFile(third, "");
    // The fixed name older versions used is neither read nor replaced.
    WriteFile(places.Work + "/" + kBundleName, BundleEntry("old.srt", "old"));
    const std::string video = VideoBytes(1000);
    WriteFile(input, video);

    RecordingReporter report;
    ASSERT_TRUE(Mux({subtitle, second, third}, input, output, places, report).IsOk());
    // The order a, c, b is the list's and not the alphabet's, the folders are gone from the names,
    // and the empty b.ssa is still an entry, with length 0.
    EXPECT_EQ(ReadFile(output), MuxedFile(video, {{"a.srt", "hello"}, {"c.srt", "second"}, {"b.ssa", ""}}));
    EXPECT_EQ(Listing(places.Work), std::set<std::string>{kBundleName});
    EXPECT_EQ(ReadFile(places.Work + "/" + kBundleName), BundleEntry("old.srt", "old"));
}

TEST_F(Muxing, TwoSubtitlesOfTheSameNameAreRefusedBeforeAnythingIsWritten)
{
    fs::create_directory(root / "other");
    // Differs from a.srt in case and folder only, and stands in the list with b.ssa between the
    // two. Names must therefore be compared without regard to case and across the whole list, not
    // just between neighbours.
    const std::string same = root / "other/A.Srt";
    WriteFile(same, "other");
    WriteFile(root / "src/b.ssa", "");
    // Longer than one piece, so a run that began to copy would have reported 0 %; the empty
    // progress below shows that the refusal came first.
    WriteFile(input, VideoBytes(3000000));
    WriteFile(output, "older");
    RecordingReporter report;
    const platform::Status status = Mux({subtitle, root / "src/b.ssa", same}, input, output, places, report);
    ExpectFailure(status, report, "\"" + subtitle + "\"");
    EXPECT_NE(status.Message().find("\"" + same + "\""), std::string::npos) << status.Message();
    EXPECT_TRUE(report.progress.empty());
    EXPECT_EQ(ReadFile(output), "older");
    EXPECT_EQ(Listing(root / "out"), std::set<std::string>{"clip_muxed.rmvb"});
    ExpectNoWorkFiles();
}

// A source that already carries an attachment gives its video proper only; its entries
// come first, a new file of the same name takes its entry's place and name.
TEST_F(Muxing, ReMuxKeepsTheSourceEntries)
{
    const std::string video = VideoBytes(2 * 2097152, 6);
    const Entries earlier = {{"a.srt", "old a"}, {"c.sub", "cc"}};
    struct Case {
        const char* what;
        std::string source;
    };
    // Each source carries the same video and the same two entries, so one expected output serves
    // all four. In the last, the attachment in front holds only a stale c.sub and the edit's
    // complete copy holds the real entries; "stale" in the output would mean that the wrong one
    // was read.
    const Case cases[] = {
        {"with a guard", MuxedFile(video, earlier)},
        {"without a guard", MuxedFile(video, earlier, false)},
        {"without a trailer", video + ChunkOf(BundleOf(earlier))},
        {"in an edit cut short",
         WithEarlierEditCopy(MuxedFile(video, {{"c.sub", "stale"}}), video.size(), video.size() + 24, earlier)},
    };
    fs::create_directory(root / "new");
    WriteFile(root / "new/A.SRT", "new a");
    WriteFile(root / "new/b.ssa", "bee");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(input, c.source);
        RecordingReporter report;
        const platform::Status status = Mux({root / "new/A.SRT", root / "new/b.ssa"}, input, output, places, report);
        ASSERT_TRUE(status.IsOk()) << status.Message();
        // A.SRT replaces a.srt where it stood, ahead of c.sub, and brings its own spelling; b.ssa
        // matches no entry and goes to the end.
        EXPECT_TRUE(ReadFile(output) == MuxedFile(video, {{"A.SRT", "new a"}, {"c.sub", "cc"}, {"b.ssa", "bee"}}));
        // The percentage counts the video proper, not the old attachment.
        EXPECT_EQ(report.progress, (std::vector<std::string>{"0 %", "50 %", "100 %"}));
        EXPECT_EQ(ReadFile(input), c.source);
        ExpectNoWorkFiles();
    }
}

// Entries left out go from the output, every one of the name; a file of that name then
// comes after the kept entries. A name the source does not hold, or an output left without
// any entry, is refused before anything is written.
TEST_F(Muxing, ReMuxLeavesOutTheNamedEntries)
{
    const std::string video = VideoBytes(3000, 7);
    WriteFile(input, MuxedFile(video, {{"a.srt", "old a"}, {"b.ssa", "bb"}, {"A.SRT", "other a"}, {"c.sub", "cc"}}));
    fs::create_directory(root / "new");
    WriteFile(root / "new/b.ssa", "new b");
    RecordingReporter report;
    platform::Status status = Mux({root / "new/b.ssa"}, input, output, places, report, {"a.srt", "b.ssa"});
    ASSERT_TRUE(status.IsOk()) << status.Message();
    // Leaving out "a.srt" drops A.SRT too, since names match without regard to case. The source's
    // b.ssa is dropped before the new one is added, so the new one follows c.sub instead of taking
    // the old place.
    EXPECT_TRUE(ReadFile(output) == MuxedFile(video, {{"c.sub", "cc"}, {"b.ssa", "new b"}}));

    // Nothing new and nothing left out: the source's entries as they are.
    status = Mux({}, input, root / "out/copy.rmvb", places, report);
    ASSERT_TRUE(status.IsOk()) << status.Message();
    EXPECT_TRUE(ReadFile(root / "out/copy.rmvb") == ReadFile(input));

    WriteFile(output, "older");
    // In the first case c.sub is present, yet the one unknown name refuses the whole run. In the
    // second, a.srt also covers A.SRT, so the three names remove all four entries.
    const struct {
        std::vector<std::string> leaveOut;
        std::string mentions;
    } refused[] = {
        {{"c.sub", "gone.srt"}, "\"gone.srt\""},
        {{"a.srt", "b.ssa", "c.sub"}, kNoSubtitleMessage},
    };
    for (const auto& r : refused) {
        RecordingReporter quiet;
        ExpectFailure(Mux({}, input, output, places, quiet, r.leaveOut), quiet, r.mentions);
        EXPECT_EQ(ReadFile(output), "older");
        EXPECT_TRUE(quiet.progress.empty());
        ExpectNoWorkFiles();
    }
}

TEST_F(Muxing, DamagedSourceAttachmentIsRefused)
{
    const std::string video = VideoBytes(1000);
    // One whole entry, then one whose length is "-5". The zeros are appended as characters because
    // a zero inside a plain literal would end the string there.
    const std::string damaged = BundleEntry("a.srt", "xyz") + "b.ssa" + '\0' + "-5" + '\0';
    // The chunk's size and the trailer's offset are both right, so the attachment is found and
    // only reading its entries fails. The run must refuse then: going on would drop what could not
    // be read.
    const std::string source = video + GuardBytes() + ChunkOf(damaged) + TrailerOf(video.size() + 24);
    WriteFile(input, source);
    WriteFile(output, "older");
    RecordingReporter report;
    const platform::Status status = Mux({subtitle}, input, output, places, report);
    ExpectFailure(status, report, "\"" + input + "\"");
    EXPECT_EQ(status.Message(), "Can't mux \"" + input + "\": its attachment is damaged after 1 entry");
    EXPECT_EQ(ReadFile(output), "older");
    EXPECT_EQ(ReadFile(input), source);
    ExpectNoWorkFiles();
}

TEST_F(Muxing, ReplacesAnOlderOutputWhole)
{
    // Far longer than the new output of 10 + 24 + 23 + 36 = 93 bytes, so any of the old bytes left
    // after the new end would show in the comparison.
    WriteFile(output, PatternBytes(3000000, 9));
    const std::string video = VideoBytes(10);
    WriteFile(input, video);
    RecordingReporter report;
    ASSERT_TRUE(Mux({subtitle}, input, output, places, report).IsOk());
    EXPECT_EQ(ReadFile(output), MuxedFile(video, {{"a.srt", "hello"}}));
}

#ifndef _WIN32
// An output the user names again keeps what the user set: its permission bits, its owner
// where this user may give it, and a link that leads to it.
TEST_F(Muxing, ReplacingAnOutputKeepsItsModeOwnerAndLink)
{
    const std::string video = VideoBytes(3000);
    WriteFile(input, video);
    const std::string muxed = MuxedFile(video, {{"a.srt", "hello"}});

    WriteFile(output, "older");
    ASSERT_EQ(::chmod(output.c_str(), 0640), 0);
    // Giving a file to another owner takes root's rights, so the owner is checked only when the
    // tests run as root; the mode is checked for any user.
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        ASSERT_EQ(::chown(output.c_str(), 65534, 65534), 0);
    }
    RecordingReporter report;
    ASSERT_TRUE(Mux({subtitle}, input, output, places, report).IsOk());
    EXPECT_EQ(ReadFile(output), muxed);
    EXPECT_EQ(testsupport::ModeOf(output), 0640u);
    if (asRoot) {
        struct stat st {};
        ASSERT_EQ(::stat(output.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }

    // Through a link, also one that leads to a file not there yet, and a chain of two.
    const std::string real = root / "out/real.rmvb";
    const std::string link = root / "out/link.rmvb";
    const std::string chain = root / "out/chain.rmvb";
    // The targets are relative, so they are resolved from the folder that holds the link and not
    // from the current one. The chain leads through link.rmvb to real.rmvb.
    fs::create_symlink("real.rmvb", link);
    fs::create_symlink("link.rmvb", chain);
    for (const std::string& named : {link, chain}) {
        SCOPED_TRACE(named);
        // With its target gone the link dangles, so the first run has to create the file the link
        // leads to. The second run finds that file there and has to keep its mode.
        fs::remove(real);
        ASSERT_TRUE(Mux({subtitle}, input, named, places, report).IsOk());
        EXPECT_TRUE(fs::is_symlink(named));
        EXPECT_EQ(ReadFile(real), muxed);
        WriteFile(real, "older");
        ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
        ASSERT_TRUE(Mux({subtitle}, input, named, places, report).IsOk());
        EXPECT_TRUE(fs::is_symlink(named));
        EXPECT_EQ(ReadFile(real), muxed);
        EXPECT_EQ(testsupport::ModeOf(real), 0600u);
    }
    EXPECT_EQ(Listing(root / "out"),
              (std::set<std::string>{"chain.rmvb", "clip_muxed.rmvb", "link.rmvb", "real.rmvb"}));
}
#endif

TEST_F(Muxing, EmptyListTouchesNothing)
{
    WriteFile(input, ".RMF video");
    WriteFile(output, "older");
    RecordingReporter report;
    // The source has no entries of its own, so an empty list leaves nothing to attach. With a
    // source that has some, the same call succeeds and copies them, as
    // ReMuxLeavesOutTheNamedEntries shows.
    const platform::Status status = Mux({}, input, output, places, report);
    ExpectFailure(status, report, kNoSubtitleMessage);
    EXPECT_EQ(status.Message(), kNoSubtitleMessage);
    EXPECT_EQ(ReadFile(output), "older");
    ExpectNoWorkFiles();
    EXPECT_TRUE(report.progress.empty());
}

#ifndef _WIN32
// POSIX only: hard and symbolic links, named pipes, permission bits, file-size limits (setrlimit in a forked child),
// /dev/shm.
TEST_F(Muxing, RefusesToWriteOverTheInputByAnyName)
{
    const std::string video = VideoBytes(5000);
    WriteFile(input, video);
    fs::create_hard_link(input, root / "out/hard.rm");
    fs::create_symlink(input, root / "out/soft.rm");
    fs::create_directory(root / "src/deeper");
    // Comparing the paths as text would catch only the first. Tidying them up catches the last
    // three, and following links the soft one, but a hard link is a separate name in its own right
    // and is recognised only by the identity of the file.
    const std::string spellings[] = {
        input,
        root / "out/hard.rm",
        root / "out/soft.rm",
        root / "src/./clip.rm",
        root / "src/deeper/../clip.rm",
        root.Path() + "//src/clip.rm",
    };
    for (const std::string& same : spellings) {
        SCOPED_TRACE(same);
        RecordingReporter report;
        const platform::Status status = Mux({subtitle}, input, same, places, report);
        ExpectFailure(status, report, kSameFileMessage);
        EXPECT_EQ(status.Message(), kSameFileMessage);
        EXPECT_EQ(ReadFile(input), video);
        ExpectNoWorkFiles();
    }
    // The link was not replaced by a regular file on the way to the refusal.
    EXPECT_TRUE(fs::is_symlink(root / "out/soft.rm"));
}

TEST_F(Muxing, MissingInputIsNamedAndChangesNothing)
{
    WriteFile(output, "older");
    const std::string missing = root / "src/missing.rm";
    // A named pipe without a writer must be refused, not waited on.
    const std::string pipe = root / "src/pipe.rm";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& bad : {missing, std::string(root / "src"), pipe}) {
        SCOPED_TRACE(bad);
        RecordingReporter report;
        ExpectFailure(Mux({subtitle}, bad, output, places, report), report, "\"" + bad + "\"");
        EXPECT_EQ(ReadFile(output), "older");
        ExpectNoWorkFiles();
    }
}

TEST_F(Muxing, BadSubtitleStopsBeforeTheOutputIsTouched)
{
    // Again more than one piece, so that a copy begun too early would show in the progress. The
    // good subtitle comes first in each list below: one readable file must not be enough to start
    // writing.
    const std::string video = VideoBytes(3000000);
    WriteFile(input, video);
    WriteFile(output, "older");
    const std::string pipe = root / "src/pipe.srt";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::vector<std::string> bad = {"", root / "src/missing.srt", root / "src", pipe};
    if (::geteuid() != 0) {
        // Permissions don't stop root, so this case only means something for a user.
        const std::string locked = root / "src/locked.srt";
        WriteFile(locked, "x");
        fs::permissions(locked, fs::perms::none);
        bad.push_back(locked);
    }
    for (const std::string& path : bad) {
        SCOPED_TRACE(path);
        RecordingReporter report;
        ExpectFailure(Mux({subtitle, path}, input, output, places, report), report, "\"" + path + "\"");
        EXPECT_TRUE(report.progress.empty());
        EXPECT_EQ(ReadFile(output), "older");
        EXPECT_EQ(Listing(root / "out"), std::set<std::string>{"clip_muxed.rmvb"});
        ExpectNoWorkFiles();
    }
}
#endif

// Only a RealMedia video is muxed, and no video or sound file goes in as a subtitle; a VobSub
// .sub (an MPEG program stream) does.
TEST_F(Muxing, MediaFilesAreRefusedBeforeAnythingIsWritten)
{
    WriteFile(output, "older");
    const std::string text = root / "src/notes.txt";
    WriteFile(text, "not a video at all");
    const std::string mkv = root / "src/film.mkv";
    WriteFile(mkv, "\x1A\x45\xDF\xA3" + PatternBytes(500));
    WriteFile(input, VideoBytes(3000));
    struct Case {
        std::string video;
        std::vector<std::string> subtitles;
        std::string message;
    };
    // The kind is told from the first bytes and not from the name. The good subtitle ahead of the
    // .mkv shows that later items are checked too, and the last case offers the source itself as a
    // subtitle.
    const Case cases[] = {
        {text, {subtitle}, "\"" + text + "\" is not a RealMedia file"},
        {input,
         {subtitle, mkv},
         "Can't add the subtitle \"" + mkv + "\": it is a Matroska or WebM file, not a subtitle file"},
        {input, {input}, "Can't add the subtitle \"" + input + "\": it is a RealMedia file, not a subtitle file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        RecordingReporter report;
        const platform::Status status = Mux(c.subtitles, c.video, output, places, report);
        EXPECT_EQ(status.Message(), c.message);
        EXPECT_TRUE(report.progress.empty());
        EXPECT_EQ(ReadFile(output), "older");
        ExpectNoWorkFiles();
    }

    const std::string vobsub = root / "src/film.sub";
    // The length 4 is given because the literal begins with zero bytes; without it the string
    // would be empty.
    WriteFile(vobsub, std::string("\0\0\x01\xBA", 4) + PatternBytes(2000));
    RecordingReporter report;
    ASSERT_TRUE(Mux({vobsub}, input, output, places, report).IsOk());
    EXPECT_TRUE(ReadFile(output) == MuxedFile(ReadFile(input), {{"film.sub", ReadFile(vobsub)}}));
}

// A source followed by bytes that are not its attachment's (another file joined after it):
// a mux would lose them, so it refuses, naming where they begin and how many there are.
TEST_F(Muxing, SourceWithOtherBytesAfterItsAttachmentIsRefused)
{
    const std::string muxed = MuxedFile(VideoBytes(3000), {{"a.srt", "old"}});
    // The last case joins the muxed file to itself. It is 3000 + 24 + 10 + 11 + 36 = 3081 bytes,
    // and the trailer at the very end says 3024, counted from the start of its own half; in the
    // joined file the first half's chunk lies there. The expected answer is still 3081 bytes from
    // offset 3081 on, not an attachment that reaches the end.
    for (const std::string& after : {std::string("appended"), VideoBytes(5000, 4), muxed}) {
        WriteFile(input, muxed + after);
        WriteFile(output, "older");
        RecordingReporter report;
        const platform::Status status = Mux({subtitle}, input, output, places, report);
        EXPECT_EQ(status.Message(), "Can't mux \"" + input + "\": " + std::to_string(after.size()) +
                                        " bytes from offset " + std::to_string(muxed.size()) +
                                        " on follow its attachment and are not part of it; nothing was changed");
        EXPECT_EQ(ReadFile(output), "older");
        ExpectNoWorkFiles();
    }
}

TEST_F(Muxing, StoppedRunLeavesNoOutputAndKeepsAnOlderOne)
{
    WriteFile(input, VideoBytes(4194304));
    for (bool older : {false, true}) {
        SCOPED_TRACE(older);
        if (older) WriteFile(output, "older");
        RecordingReporter report;
        // The video is exactly two pieces, so the run reports 0 %, copies the first and is stopped
        // at the yield, with part of the output already written.
        report.stopAfterYields = 1;
        const platform::Status status = Mux({subtitle}, input, output, places, report);
        ExpectFailure(status, report, "\"" + output + "\"");
        EXPECT_EQ(status.Message(), "Mux of \"" + output + "\" stopped");
        EXPECT_EQ(report.progress, std::vector<std::string>{"0 %"});
        if (older) {
            EXPECT_EQ(ReadFile(output), "older");
            EXPECT_EQ(Listing(root / "out"), std::set<std::string>{"clip_muxed.rmvb"});
        } else {
            EXPECT_TRUE(Listing(root / "out").empty());
        }
        ExpectNoWorkFiles();
    }
}

// Shrinks the input while the run yields after its first piece.
class ShrinkingReporter : public RecordingReporter {
public:
    explicit ShrinkingReporter(std::string path) : path_(std::move(path)) {}
    // The file is cut before the base class answers, so the change is in place when the copy goes
    // on. The first piece was read whole; the second finds 10 bytes where it expects 2097152.
    // Later yields would set the same length again, and the base class still counts them.
    bool Yield() override
    {
        fs::resize_file(path_, 2097152 + 10);
        return RecordingReporter::Yield();
    }

private:
    std::string path_;
};

TEST_F(Muxing, InputThatShrinksDuringTheCopyIsAnError)
{
    WriteFile(input, VideoBytes(3 * 2097152 + 5));
    WriteFile(output, "older");
    ShrinkingReporter report(input);
    ExpectFailure(Mux({subtitle}, input, output, places, report), report, "\"" + input + "\"");
    EXPECT_EQ(ReadFile(output), "older");
    EXPECT_EQ(Listing(root / "out"), std::set<std::string>{"clip_muxed.rmvb"});
}

TEST_F(Muxing, MissingFoldersAreNamed)
{
    WriteFile(input, ".RMF video");
    const std::string nowhere = root / "absent/x.rmvb";
    RecordingReporter report;
    ExpectFailure(Mux({subtitle}, input, nowhere, places, report), report, "\"" + nowhere + "\"");
    // The missing folder is reported, not created.
    EXPECT_FALSE(Exists(root / "absent"));

    WriteFile(output, "older");
    platform::Places noWork = places;
    noWork.Work = root / "absent";
    RecordingReporter workReport;
    // The message names kBundleName in the work folder, although a run leaves a file of that name
    // alone, as PacksEverySubtitleInListOrderByFileName checks.
    ExpectFailure(Mux({subtitle}, input, output, noWork, workReport), workReport,
                  "\"" + noWork.Work + testsupport::kSep + kBundleName + "\"");
    EXPECT_EQ(ReadFile(output), "older");
}

#ifndef _WIN32
// POSIX only: hard and symbolic links, named pipes, permission bits, file-size limits (setrlimit in a forked child),
// /dev/shm.
TEST_F(Muxing, OutputThatIsNoRegularFileIsLeftAlone)
{
    WriteFile(input, ".RMF video");
    // Opening a pipe for writing waits until someone reads from it, so a run that did not look at
    // the target's type first could hang here. Moving a finished file over it would instead
    // replace the pipe, which the is_fifo check below would catch.
    const std::string fifo = root / "out/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = root / "out/folder";
    fs::create_directory(folder);
    for (const std::string& target : {fifo, folder}) {
        SCOPED_TRACE(target);
        RecordingReporter report;
        ExpectFailure(Mux({subtitle}, input, target, places, report), report, "\"" + target + "\"");
        ExpectNoWorkFiles();
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(Listing(root / "out"), (std::set<std::string>{"folder", "pipe"}));
}

// Runs a mux in a child process whose file-size limit is `limit` bytes, as a full disk
// would stop it; returns the child's message.
std::string MuxUnderSizeLimit(const std::vector<std::string>& subtitles, const std::string& input,
                              const std::string& output, const platform::Places& places, rlim_t limit)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return "no pipe";
    // The limit holds for a whole process, and an ordinary user can't raise the hard limit again,
    // so it is set in a child and the test process keeps its own. The child reports through the
    // pipe as text because a gtest failure recorded there would be lost with it. It leaves by
    // _exit so that the exit handlers and unflushed output copied from the parent don't run twice.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        // By default SIGXFSZ kills a process that writes past the limit; ignored, as above, the
        // write fails with EFBIG and the run can report it. The limit applies to files and not to
        // pipes, so the message still gets out.
        const rlimit size{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &size);
        RecordingReporter report;
        const platform::Status status = Mux(subtitles, input, output, places, report);
        const std::string said = status.IsOk() ? "succeeded" : status.Message();
        // The child sends some text whatever happens, so an empty answer means that it ended
        // before it could report.
        const std::string line = status.IsOk() || !said.empty() ? said : "failed without a message";
        (void)!::write(pipeEnds[1], line.data(), line.size());
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string said;
    char buffer[512];
    // Reads until the pipe closes, which needs the parent's own write end closed first, or the
    // loop would wait for ever. Reading comes before waitpid so that the child can't block on a
    // full pipe while the parent waits for it.
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return said;
}

TEST_F(Muxing, WriteFailureNamesTheOutputAndKeepsTheOlderOne)
{
    WriteFile(input, VideoBytes(2 * 2097152 + 100));
    WriteFile(output, "older");
    // Limits below the video's end and inside the chunk: the run stops when it reserves the
    // output's size, or where the file system can't reserve, while writing.
    for (rlim_t limit : {rlim_t{3000000}, rlim_t{2 * 2097152 + 105}}) {
        SCOPED_TRACE(limit);
        EXPECT_EQ(MuxUnderSizeLimit({subtitle}, input, output, places, limit),
                  "Can't write \"" + output + "\": " + std::strerror(EFBIG));
        EXPECT_EQ(ReadFile(output), "older");
        EXPECT_EQ(Listing(root / "out"), std::set<std::string>{"clip_muxed.rmvb"});
    }
}

// A source on another file system makes the kernel refuse the in-kernel copy; the run then
// goes on through user memory and must write the same bytes.
TEST_F(Muxing, CopiesAcrossFileSystems)
{
    char pattern[] = "/dev/shm/tarnwick-mux-XXXXXX";
    // mkstemp creates the file under a free name, so runs side by side don't collide. The
    // descriptor is not needed, as WriteFile opens the file again by its path.
    const int fd = ::mkstemp(pattern);
    if (fd < 0) GTEST_SKIP() << "no /dev/shm here";
    ::close(fd);
    const std::string shmInput = pattern;
    const std::string video = VideoBytes(2 * 2097152 + 77, 5);
    WriteFile(shmInput, video);
    RecordingReporter report;
    const platform::Status status = Mux({subtitle}, shmInput, output, places, report);
    ::unlink(shmInput.c_str());
    // The source is removed before this check because a failing ASSERT returns at once and would
    // leave the file in /dev/shm.
    ASSERT_TRUE(status.IsOk()) << status.Message();
    // Percentages are rounded down: 2097152 of 4194381 bytes is just under half, hence 49.
    EXPECT_EQ(report.progress, (std::vector<std::string>{"0 %", "49 %", "100 %"}));
    EXPECT_TRUE(ReadFile(output) == MuxedFile(video, {{"a.srt", "hello"}}));
}
#endif

} // namespace

TEST(MuxedName, CutsAtTheLastDotOfTheFileNameOnly)
{
    // Only a dot after the last slash starts an extension: in "/v.1/clip" the dot belongs to the
    // folder, so the suffix is simply appended. In "clip.part.rm" only ".rm" goes. The result ends
    // in .rmvb whatever the source's extension was, and an empty path stays empty instead of
    // becoming "_muxed.rmvb".
    const std::pair<std::string, std::string> cases[] = {
        {"/d/clip.rmvb", "/d/clip_muxed.rmvb"},
        {"/d/clip.part.rm", "/d/clip.part_muxed.rmvb"},
        {"/v.1/clip", "/v.1/clip_muxed.rmvb"},
        {"/d/clip", "/d/clip_muxed.rmvb"},
        {"clip.rm", "clip_muxed.rmvb"},
        {"clip", "clip_muxed.rmvb"},
        {"", ""},
    };
    for (const auto& [source, expected] : cases) EXPECT_EQ(ops::MuxedName(source), expected) << source;
}
