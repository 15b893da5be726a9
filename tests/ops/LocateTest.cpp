// Where a reader finds the video proper and its attachment in every layout, and in a file
// that an edit in place left unfinished: the copy the record names when its checksum
// matches, else the attachment from before, and a record that does not describe the file is
// none of this program's.

#include "ops/Locate.h"

#include "support/OpsFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ops::kSearchBlock;
using ops::Locate;
using ops::Location;
using testsupport::BundleOf;
using testsupport::ChunkOf;
using testsupport::Entries;
using testsupport::GuardBytes;
using testsupport::MuxedFile;
using testsupport::PaddingToPage;
using testsupport::PatternBytes;
using testsupport::ReadFile;
using testsupport::TrailerOf;
using testsupport::VideoBytes;
using testsupport::WithEarlierEditCopy;
using testsupport::WithPendingEdit;
using testsupport::WriteFile;

struct Found {
    bool found;
    bool pending;
    std::int64_t videoEnd;
    std::int64_t chunkAt;
    std::string bundle; // the bytes BundleStart and BundleLength name
    bool ownsAll;       // OwnEnd is the end of the file
};

Found LocateBytes(const testsupport::TempDir& root, const std::string& bytes)
{
    const std::string path = root / "v.rm";
    WriteFile(path, bytes);
    platform::File file;
    EXPECT_TRUE(file.Open(path, platform::File::Mode::Read).IsOk());
    ops::Location where;
    EXPECT_TRUE(ops::Locate(file, where).IsOk());
    const std::string bundle = where.Found ? bytes.substr(static_cast<std::size_t>(where.BundleStart),
                                                          static_cast<std::size_t>(where.BundleLength))
                                           : "";
    return {where.Found, where.Pending.has_value(),       where.VideoEnd, where.ChunkAt,
            bundle,      where.OwnEnd == where.FileLength};
}

TEST(LocatePendingEdit, TakesTheCopyOnlyWhenItIsWhole)
{
    testsupport::TempDir root;
    const std::string video = VideoBytes(9000, 5);
    const Entries old = {{"a.srt", PatternBytes(300, 6)}};
    const Entries fresh = {{"a.srt", PatternBytes(300, 6)}, {"b.srt", PatternBytes(5000, 7)}};
    const std::string attached = MuxedFile(video, old);
    const std::string oldBundle = testsupport::BundleOf(old);
    const std::string newBundle = testsupport::BundleOf(fresh);
    const auto v = static_cast<std::int64_t>(video.size());

    const std::string whole = WithPendingEdit(attached, video.size(), video.size() + 24, fresh);
    // A byte of the copy that never reached the disk (the copy starts at a page boundary
    // past the old end and the new tail).
    const std::size_t copyAt = testsupport::RoundUpToPage(video.size() + 24 + newBundle.size() + 46);
    std::string torn = whole;
    torn[copyAt + 2000] = '\0';
    const std::string onPlain = WithPendingEdit(video, video.size(), video.size() + 24, fresh);
    std::string tornOnPlain = onPlain;
    tornOnPlain[copyAt + 10] ^= 0x20;
    // A record whose old end is not where the file's old attachment ends.
    std::string misplaced = whole;
    misplaced.replace(misplaced.size() - 64, 64,
                      testsupport::EditRecordOf(video.size(), video.size() + 24, attached.size() - 1, copyAt,
                                                newBundle.size() + 10, 0));

    // Records with sound checksums and a whole copy whose video end is not the file's.
    const std::string videoEnd1000 = WithPendingEdit(attached, 1000, 1024, fresh);
    const std::string videoEnd0 = WithPendingEdit(attached, 0, 0, fresh);
    // The whole copy being put in place: the page that holds the video's end already
    // rewritten (the guard again, the new chunk over the old one and its trailer), the next
    // not yet.
    const std::string newTail = testsupport::GuardBytes() + testsupport::ChunkOf(newBundle);
    const std::size_t page = testsupport::RoundUpToPage(video.size());
    std::string rewriting = whole;
    rewriting.replace(video.size(), page - video.size(), newTail.substr(0, page - video.size()));

    struct Case {
        const char* what;
        std::string bytes;
        Found expected;
    };
    const Case cases[] = {
        {"a whole copy", whole, {true, true, v, v + 24, newBundle, true}},
        {"a whole copy being put in place", rewriting, {true, true, v, v + 24, newBundle, true}},
        {"a whole copy whose record puts the video end at 1000",
         videoEnd1000,
         {true, false, v, v + 24, oldBundle, false}},
        {"a whole copy whose record puts the video end at 0", videoEnd0, {true, false, v, v + 24, oldBundle, false}},
        {"a torn copy", torn, {true, true, v, v + 24, oldBundle, true}},
        {"a whole copy for a plain video", onPlain, {true, true, v, v + 24, newBundle, true}},
        {"a torn copy for a plain video", tornOnPlain, {false, true, v, v, "", true}},
        {"a record that does not describe the file", misplaced, {true, false, v, v + 24, oldBundle, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Found got = LocateBytes(root, c.bytes);
        EXPECT_EQ(got.found, c.expected.found);
        EXPECT_EQ(got.pending, c.expected.pending);
        EXPECT_EQ(got.videoEnd, c.expected.videoEnd);
        if (got.found) {
            EXPECT_EQ(got.chunkAt, c.expected.chunkAt);
        }
        EXPECT_TRUE(got.bundle == c.expected.bundle) << got.bundle.size() << " bytes found";
        EXPECT_EQ(got.ownsAll, c.expected.ownsAll);
    }
}

// A video made of RealMedia chunks from its first byte to its last: the file header, then
// one data chunk holding `payload`.
std::string ChunkedVideo(const std::string& payload)
{
    const std::string header = std::string(".RMF") + testsupport::BigEndian(18, 4) + std::string(10, '\0');
    return header + "DATA" + testsupport::BigEndian(payload.size() + 8, 4) + payload;
}

TEST(LocateChunkedVideo, AnExactWalkOfItsChunksLeavesNothingToSearchFor)
{
    testsupport::TempDir root;
    const Entries entries = {{"a.srt", PatternBytes(400, 8)}};
    // Inside the data: what a chunk written without trailer looks like, reaching the end.
    const std::string lookalike = testsupport::ChunkOf(testsupport::BundleOf(entries));
    const std::string video = ChunkedVideo(PatternBytes(20000, 9) + lookalike);
    const std::string plain = ChunkedVideo(PatternBytes(20000, 9));
    const auto v = static_cast<std::int64_t>(video.size());
    const auto p = static_cast<std::int64_t>(plain.size());
    const std::string bundle = testsupport::BundleOf(entries);

    struct Case {
        const char* what;
        std::string bytes;
        bool found;
        std::int64_t videoEnd;
    };
    const Case cases[] = {
        {"a chunk's lookalike inside the data", video, false, v},
        {"the video muxed", MuxedFile(video, entries), true, v},
        {"an older writer's chunk without trailer after the video", plain + lookalike, true, p},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Found got = LocateBytes(root, c.bytes);
        EXPECT_EQ(got.found, c.found);
        EXPECT_EQ(got.videoEnd, c.videoEnd);
        if (c.found) {
            EXPECT_TRUE(got.bundle == bundle);
        }
    }
}

// A video whose last chunk claims `overshoot` bytes more than the file holds, as FFmpeg's
// RealMedia writer leaves its data chunk (10 bytes, the file ending in 8 zero bytes).
std::string OvershootingVideo(const std::string& payload, std::size_t overshoot, const char* id = "DATA",
                              const std::string& end = std::string(8, '\0'))
{
    const std::string header = std::string(".RMF") + testsupport::BigEndian(18, 4) + std::string(10, '\0');
    return header + id + testsupport::BigEndian(8 + payload.size() + end.size() + overshoot, 4) + payload + end;
}

TEST(LocateChunkedVideo, FfmpegsOvershootingDataChunkEndsTheWalkOnlyAsFfmpegWritesIt)
{
    testsupport::TempDir root;
    const Entries entries = {{"a.srt", PatternBytes(400, 8)}};
    const std::string bundle = testsupport::BundleOf(entries);
    // Inside the data, an attachment's lookalike that the searches take for one: a chunk and
    // its trailer, which the data's closing zeros follow. Its trailer points past the file
    // header and the data chunk's head, 26 bytes.
    const std::string lookalike = MuxedFile(std::string(26, '\0') + PatternBytes(20000, 9), entries).substr(26);
    const std::string ffmpeg = OvershootingVideo(PatternBytes(20000, 9), 10);
    const auto f = static_cast<std::int64_t>(ffmpeg.size());
    const std::string skipped = OvershootingVideo(lookalike, 10);
    // The lookalike's video proper, after the file header and the data chunk's head.
    const std::int64_t inner = 18 + 8 + 20000;

    struct Case {
        const char* what;
        std::string bytes;
        bool found;
        std::int64_t videoEnd;
    };
    const Case cases[] = {
        {"a lookalike inside FFmpeg's data", skipped, false, static_cast<std::int64_t>(skipped.size())},
        {"a claim 9 bytes past the end", OvershootingVideo(lookalike, 9), true, inner},
        {"a claim 11 bytes past the end", OvershootingVideo(lookalike, 11), true, inner},
        {"a chunk other than DATA", OvershootingVideo(lookalike, 10, "INDX"), true, inner},
        {"a last byte that is not zero", OvershootingVideo(lookalike, 10, "DATA", std::string(7, '\0') + "x"), true,
         inner},
        {"the FFmpeg video muxed", MuxedFile(ffmpeg, entries), true, f},
        {"an older writer's chunk without trailer after the FFmpeg video", ffmpeg + testsupport::ChunkOf(bundle), true,
         f},
        {"an attachment after the FFmpeg video, bytes after its trailer", MuxedFile(ffmpeg, entries) + "junk", true, f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Found got = LocateBytes(root, c.bytes);
        EXPECT_EQ(got.found, c.found);
        EXPECT_EQ(got.videoEnd, c.videoEnd);
        if (c.found) {
            EXPECT_TRUE(got.bundle == bundle);
        }
    }
}

// What an edit cut short leaves where the file's new length reached the disk before its
// record did: zeros alone after the attachment.
TEST(LocateZerosAfterATrailer, AreAnEditsAfterAWholeAttachmentOnly)
{
    testsupport::TempDir root;
    const std::string video = VideoBytes(9000, 5);
    const Entries entries = {{"a.srt", PatternBytes(300, 6)}};
    const std::string bundle = testsupport::BundleOf(entries);
    const std::string damaged = bundle + "b.srt" + std::string(1, '\0') + "x" + std::string(1, '\0');
    const std::string zeros(3 << 20, '\0');
    const auto v = static_cast<std::int64_t>(video.size());
    const std::string damagedFile = video + testsupport::GuardBytes() + testsupport::ChunkOf(damaged) +
                                    testsupport::TrailerOf(video.size() + 24) + zeros;
    // More zeros than the search of the last 64 MiB sees past: the trailer is not found.
    const std::string tooMany(std::size_t{64} << 20, '\0');

    struct Case {
        const char* what;
        std::string bytes;
        Found expected;
    };
    const Case cases[] = {
        {"a whole attachment", MuxedFile(video, entries) + zeros, {true, false, v, v + 24, bundle, true}},
        {"a damaged attachment", damagedFile, {true, false, v, v + 24, damaged, false}},
        {"a plain video", video + zeros, {false, false, v + static_cast<std::int64_t>(zeros.size()), 0, "", true}},
        {"more zeros than the search reaches",
         MuxedFile(video, entries) + tooMany,
         {false, false, static_cast<std::int64_t>(MuxedFile(video, entries).size() + tooMany.size()), 0, "", true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Found got = LocateBytes(root, c.bytes);
        EXPECT_EQ(got.found, c.expected.found);
        EXPECT_EQ(got.videoEnd, c.expected.videoEnd);
        if (got.found) {
            EXPECT_EQ(got.chunkAt, c.expected.chunkAt);
        }
        EXPECT_TRUE(got.bundle == c.expected.bundle) << got.bundle.size() << " bytes found";
        EXPECT_EQ(got.ownsAll, c.expected.ownsAll);
    }
}

// Where Locate finds the parts, as the test expects them.
struct Parts {
    bool found;
    std::int64_t videoEnd, chunkAt, bundleStart, bundleLength;
};

class Locating : public testsupport::OpsTest {
protected:
    // Locates the attachment of a file holding `bytes` and compares with `expected`.
    void ExpectParts(const std::string& bytes, const Parts& expected)
    {
        WriteFile(video, bytes);
        platform::File file;
        ASSERT_TRUE(file.Open(video, platform::File::Mode::Read).IsOk());
        Location where;
        where.Found = !expected.found;
        const platform::Status status = Locate(file, where);
        ASSERT_TRUE(status.IsOk()) << status.Message();
        EXPECT_EQ(where.Found, expected.found);
        EXPECT_EQ(where.FileLength, static_cast<std::int64_t>(bytes.size()));
        EXPECT_EQ(where.VideoEnd, expected.videoEnd);
        EXPECT_EQ(where.ChunkAt, expected.chunkAt);
        EXPECT_EQ(where.BundleStart, expected.bundleStart);
        EXPECT_EQ(where.BundleLength, expected.bundleLength);
    }

    const std::string video = root / "src/clip.rmvb";
    const std::string videoBytes = VideoBytes(3000, 8);
    const Entries older = {{"a.srt", "one"}, {"b.ssa", "two"}};
    const Entries newer = {{"a.srt", "one"}, {"c.sub", "three times three"}};
    const std::int64_t olderLength = static_cast<std::int64_t>(BundleOf(older).size());
    const std::int64_t newerLength = static_cast<std::int64_t>(BundleOf(newer).size());
};

TEST_F(Locating, FindsTheVideoProperAndTheChunkOfEveryLayout)
{
    std::string notAGuard = GuardBytes();
    notAGuard[23] = 1;
    const std::string withGuard = MuxedFile(videoBytes, older);
    const std::string withoutGuard = MuxedFile(videoBytes, older, false);
    // A copy complete with its record: the bundle is read from the copy, the places of the
    // video and chunk from the record.
    const std::string edited = WithEarlierEditCopy(withGuard, 3000, 3024, newer);
    const std::int64_t copyBundle = static_cast<std::int64_t>(edited.size()) - newerLength - 36;
    const std::string editedOld = WithEarlierEditCopy(withoutGuard, 3000, 3000, newer);
    const std::string editedNew = WithEarlierEditCopy(videoBytes, 3000, 3024, newer);
    std::string badRecord = edited;
    // A chunk place that is no guard's distance from the video's end.
    badRecord[static_cast<std::size_t>(copyBundle) - 10 - 52 + 47] = '5';
    struct Case {
        const char* what;
        std::string bytes;
        Parts expected;
    };
    const Case cases[] = {
        {"guard and trailer", withGuard, {true, 3000, 3024, 3034, olderLength}},
        {"trailer without a guard", withoutGuard, {true, 3000, 3000, 3010, olderLength}},
        {"24 bytes that are almost a guard",
         videoBytes + notAGuard + ChunkOf(BundleOf(older)) + TrailerOf(3024),
         {true, 3024, 3024, 3034, olderLength}},
        {"bytes after the trailer", withGuard + "appended", {true, 3000, 3024, 3034, olderLength}},
        {"bytes after the trailer holding a trailer that points nowhere",
         withGuard + TrailerOf(3010) + "x",
         {true, 3000, 3024, 3034, olderLength}},
        {"no trailer", videoBytes + ChunkOf(BundleOf(older)), {true, 3000, 3000, 3010, olderLength}},
        {"no trailer, after a guard",
         videoBytes + GuardBytes() + ChunkOf(BundleOf(older)),
         {true, 3000, 3024, 3034, olderLength}},
        {"copy of an edit", edited, {true, 3000, 3024, copyBundle, newerLength}},
        {"copy of an edit of a file without guard",
         editedOld,
         {true, 3000, 3000, static_cast<std::int64_t>(editedOld.size()) - newerLength - 36, newerLength}},
        {"copy of an edit adding the first attachment",
         editedNew,
         {true, 3000, 3024, static_cast<std::int64_t>(editedNew.size()) - newerLength - 36, newerLength}},
        {"copy whose record is inconsistent",
         badRecord,
         {true, copyBundle - 10, copyBundle - 10, copyBundle, newerLength}},
        {"no attachment", videoBytes, {false, 3000, 3000, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectParts(c.bytes, c.expected);
    }
}

TEST_F(Locating, ACopyCutShortAtAnyByteGivesTheOlderAttachment)
{
    const std::string before = MuxedFile(videoBytes, older);
    const std::string edited = WithEarlierEditCopy(before, 3000, 3024, newer);
    ASSERT_GT(edited.size(), before.size() + 52 + newerLength + 36);
    for (std::size_t cut = before.size(); cut < edited.size(); ++cut) {
        SCOPED_TRACE(cut);
        // Once the copy's digits are there, its whole bundle is, and it is read.
        if (cut >= edited.size() - 4)
            ExpectParts(edited.substr(0, cut),
                        {true, 3000, 3024, static_cast<std::int64_t>(edited.size()) - newerLength - 36, newerLength});
        else
            ExpectParts(edited.substr(0, cut), {true, 3000, 3024, 3034, olderLength});
    }
}

TEST_F(Locating, TrailersAreLookedForInTheLast64MebibytesAcrossBlocks)
{
    const std::int64_t span = std::int64_t{64} << 20;
    // Bytes after the trailer: the marker and digits across the blocks read from the end,
    // then at the edge of the 64 MiB searched. The video is padded so that the file's
    // length is a multiple of 4096.
    std::vector<std::pair<std::int64_t, bool>> appended;
    for (std::int64_t after = kSearchBlock - 40; after <= kSearchBlock + 4; ++after) appended.push_back({after, true});
    appended.push_back({span - 36, true});
    appended.push_back({span - 35, false});
    const std::size_t plain = MuxedFile(videoBytes, older).size();
    for (const auto& [after, found] : appended) {
        SCOPED_TRACE(after);
        const std::size_t pad = PaddingToPage(plain + static_cast<std::size_t>(after));
        const std::string muxed = MuxedFile(videoBytes + PatternBytes(pad, 9), older);
        WriteFile(video, muxed);
        fs::resize_file(video, muxed.size() + static_cast<std::uintmax_t>(after));
        platform::File file;
        ASSERT_TRUE(file.Open(video, platform::File::Mode::Read).IsOk());
        Location where;
        ASSERT_TRUE(Locate(file, where).IsOk());
        EXPECT_EQ(where.Found, found);
        EXPECT_EQ(where.BundleStart, found ? static_cast<std::int64_t>(3034 + pad) : 0);
        EXPECT_EQ(where.VideoEnd, found ? static_cast<std::int64_t>(3000 + pad) : where.FileLength);
    }
}

} // namespace
