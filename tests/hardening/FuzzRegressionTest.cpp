// Replays the fuzz targets' seed corpus and every input kept from a finding through the
// invariants the fuzzers check, so a fault they found once stays fixed.
#include "FuzzChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The inputs of one target: its seeds and its kept findings, in a stable order.
std::vector<fs::path> Inputs(const std::string& target)
{
    std::vector<fs::path> files;
    for (const char* kind : {"corpus", "regressions"}) {
        // A folder that does not exist sets `ec`, so the loop body never runs and that kind adds
        // nothing; a target with seeds but no kept findings still replays its seeds. An error
        // while stepping also ends the loop without a word, keeping the files listed so far.
        const fs::path folder = fs::path(TARNWICK_FUZZ_DIR) / kind / target;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file()) files.push_back(it->path());
    }
    // Directory iteration has no defined order. Sorting whole paths fixes it and puts a target's
    // corpus files ahead of its regressions.
    std::sort(files.begin(), files.end());
    return files;
}

// `check` takes a file's bytes and a scratch folder and returns an empty string when the
// invariants hold, so a failure prints the returned text next to the file's path. EXPECT_EQ lets
// the remaining files run after a failure.
template <typename Check>
void Replay(const std::string& target, Check check)
{
    const std::vector<fs::path> files = Inputs(target);
    // Inputs gives an empty list for a misspelt target or an absent folder; without this line the
    // test would pass having checked nothing.
    ASSERT_FALSE(files.empty()) << "no inputs for " << target;
    fuzzcheck::Scratch scratch;
    ASSERT_FALSE(scratch.Path().empty());
    for (const fs::path& file : files)
        EXPECT_EQ(check(testsupport::ReadFile(file.string()), scratch.Path()), "") << file;
}

TEST(FuzzRegression, BundleInputsKeepTheirInvariants) { Replay("fuzz_bundle", fuzzcheck::CheckBundle); }

TEST(FuzzRegression, LoadInputsKeepTheirInvariants) { Replay("fuzz_load", fuzzcheck::CheckLoad); }

TEST(FuzzRegression, EditInputsKeepTheirInvariants) { Replay("fuzz_edit", fuzzcheck::CheckEdit); }

// The checks are only as good as their own reading of the format and as the layout
// builders their expected bytes come from.
TEST(FuzzRegression, ChecksReadTheFormatAsWritten)
{
    // The literal is cut after "a.srt\0" because "\0" followed by the digit 3 would be read as one
    // octal escape. The `s` suffix keeps the embedded zero bytes. The result is 19 bytes: 6 + 2 +
    // 3 for the first entry, 6 + 2 for the empty second one.
    const std::string bundle = "a.srt\0"
                               "3\0xyzb.ssa\0"
                               "0\0"s;
    const fuzzcheck::Walk walked = fuzzcheck::WalkBundle(bundle);
    EXPECT_TRUE(walked.Complete);
    EXPECT_EQ(walked.Names, (std::vector<std::string>{"a.srt", "b.ssa"}));
    // Lookup ignores case, and a name that is absent gives nullopt rather than an empty string.
    EXPECT_EQ(fuzzcheck::EntryData(bundle, walked, "A.SRT"), "xyz");
    EXPECT_EQ(fuzzcheck::EntryData(bundle, walked, "c.srt"), std::nullopt);
    EXPECT_TRUE(fuzzcheck::ReadsCleanly(bundle));
    EXPECT_FALSE(fuzzcheck::ReadsCleanly(bundle + "x"));

    // The size is written with 21 digits but its value is 1, so a reading that limits the digit
    // count instead of the value would fail here.
    const std::string padded = "a\0"s + std::string(20, '0') + "1\0x"s;
    EXPECT_EQ(fuzzcheck::EntryData(padded, fuzzcheck::WalkBundle(padded), "a"), "x");

    // The second entry's size is "-1". The walk stops there as incomplete, yet still lists "b",
    // whose name was read before its size.
    const fuzzcheck::Walk damaged = fuzzcheck::WalkBundle("a\0"
                                                          "1\0xb\0-1\0"s);
    EXPECT_FALSE(damaged.Complete);
    EXPECT_EQ(damaged.Names, (std::vector<std::string>{"a", "b"}));

    // The size 0x1d is 29: the 10 bytes ahead of the bundle plus its 19.
    const std::string chunk = ".SUB\0\0\0\x1d\0\0"s + bundle;
    // The digits start a new literal because a hex escape takes in every hex digit after it. The
    // whole trailer is 36 bytes: 4 + 8 + 4 + 16 + 4.
    const std::string trailer = "\xFF\xFF\xFF\xFFSUBTITLE\xFF\xFF\xFF\xFF"
                                "0000000000000004\xFF\xFF\xFF\xFF"s;
    EXPECT_EQ(testsupport::ChunkOf(bundle), chunk);
    EXPECT_EQ(testsupport::TrailerOf(4), trailer);
    // The guard is 24 bytes long, though its size field says 20. The next test's offsets rest on
    // the 24.
    EXPECT_EQ(testsupport::GuardBytes(), "INDX\0\0\0\x14"s + std::string(16, '\0'));
    // The two numbers appear as 16 uppercase hex digits each; 0x57 - 0x3F is 24, the length of a
    // guard.
    EXPECT_EQ(testsupport::EarlierEditRecordOf(0x3F, 0x57), "\xFF\xFF\xFF\xFFSUBVIDEO\xFF\xFF\xFF\xFF"
                                                            "000000000000003F"
                                                            "0000000000000057\xFF\xFF\xFF\xFF"s);
}

// What the independent reading finds in each layout, against the support builder's bytes.
TEST(FuzzRegression, ChecksFindTheAttachmentAsTheRulesSay)
{
    using fuzzcheck::Road;
    using testsupport::ChunkOf;
    using testsupport::GuardBytes;
    using testsupport::TrailerOf;
    const std::string video = testsupport::VideoBytes(50, 4);
    const testsupport::Entries entries{{"a.srt", "xyz"}, {"b.ssa", ""}};
    const std::string bundle = testsupport::BundleOf(entries);
    const std::string guarded = testsupport::MuxedFile(video, entries);
    const testsupport::Entries grown{{"a.srt", "xyz"}, {"b.ssa", ""}, {"c.sub", "{1}{2}c"}};
    // The numbers are the video's end and the chunk's start in `guarded`: 50, and 50 + 24 = 74.
    const std::string copied = testsupport::WithEarlierEditCopy(guarded, 50, 74, grown);

    struct Case {
        std::string what;
        std::string bytes;
        Road road;
        std::string bundle;
        std::uint64_t videoEnd, chunkAt;
        bool byRecord;
    };
    // An intact guard keeps the video's end at 50 with the chunk at 74; with its first byte
    // changed, its 24 bytes count as video and both are 74. The whole copy yields the grown bundle
    // while ChunkAt stays 74, and cutting 40 bytes off leads back to the old bundle. When nothing
    // is found, both offsets equal the file's size.
    const std::vector<Case> cases{
        {"the trailer at the end", video + ChunkOf(bundle) + TrailerOf(50), Road::Trailer, bundle, 50, 50, false},
        {"bytes after the trailer", video + ChunkOf(bundle) + TrailerOf(50) + "more", Road::InnerTrailer, bundle, 50,
         50, false},
        {"a trailer without its last four bytes", video + ChunkOf(bundle) + TrailerOf(50).substr(0, 32),
         Road::InnerTrailer, bundle, 50, 50, false},
        {"no trailer", video + ChunkOf(bundle), Road::ChunkAtTheEnd, bundle, 50, 50, false},
        {"a guard", guarded, Road::Trailer, bundle, 50, 74, false},
        {"a guard with one byte changed", video + "J" + GuardBytes().substr(1) + ChunkOf(bundle) + TrailerOf(74),
         Road::Trailer, bundle, 74, 74, false},
        {"an edit's whole copy", copied, Road::Trailer, testsupport::BundleOf(grown), 50, 74, true},
        {"an edit's copy cut short", copied.substr(0, copied.size() - 40), Road::InnerTrailer, bundle, 50, 74, false},
        {"nothing", video + ChunkOf(bundle) + "x", Road::None, "", 51 + ChunkOf(bundle).size(),
         51 + ChunkOf(bundle).size(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fuzzcheck::Attachment found = fuzzcheck::FindAttachment(c.bytes);
        EXPECT_EQ(found.Found, c.road);
        EXPECT_EQ(found.Bundle, c.bundle);
        EXPECT_EQ(found.VideoEnd, c.videoEnd);
        EXPECT_EQ(found.ChunkAt, c.chunkAt);
        EXPECT_EQ(found.ByRecord, c.byRecord);
    }
}

// The seeds of an edit in place as this version writes it lead where their names say, so
// that the fuzzers start from every state such an edit passes through.
TEST(FuzzRegression, EditSeedsHoldTheStatesTheirNamesSay)
{
    using fuzzcheck::Road;
    struct Case {
        const char* seed;
        Road road;
        bool byRecord;
        bool ownsAll; // the attachment's own bytes reach the end of the file
    };
    // A whole copy is found through its record. A torn copy falls back to the earlier attachment,
    // or to none if the edit was adding the first one. With a damaged record the old trailer is
    // found with other bytes after it, so the attachment does not reach the file's end.
    const Case cases[] = {
        {"edit-copy-whole", Road::PendingCopy, true, true},
        {"edit-shrinking-copy-whole", Road::PendingCopy, true, true},
        {"edit-first-attachment-whole", Road::PendingCopy, true, true},
        {"edit-copy-torn", Road::Trailer, false, true},
        {"edit-first-attachment-torn", Road::None, false, true},
        {"edit-record-torn", Road::InnerTrailer, false, false},
        {"edit-record-checksum-off", Road::InnerTrailer, false, false},
        {"edit-record-mismatched", Road::InnerTrailer, false, false},
    };
    const std::string guarded = testsupport::ReadFile(std::string(TARNWICK_FUZZ_DIR) + "/corpus/fuzz_load/guarded");
    ASSERT_FALSE(guarded.empty());
    const fuzzcheck::Attachment before = fuzzcheck::FindAttachment(guarded);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        // Each target has its own file for every seed, and both must lead to the same result.
        for (const char* target : {"fuzz_load", "fuzz_edit"}) {
            const std::string bytes =
                testsupport::ReadFile(std::string(TARNWICK_FUZZ_DIR) + "/corpus/" + target + "/" + c.seed);
            // This also stops the test when a seed reads as empty or is no longer than the guarded
            // file.
            ASSERT_GT(bytes.size(), guarded.size()) << target;
            const fuzzcheck::Attachment found = fuzzcheck::FindAttachment(bytes);
            EXPECT_EQ(found.Found, c.road) << target;
            EXPECT_EQ(found.ByRecord, c.byRecord) << target;
            EXPECT_EQ(found.OwnEnd == bytes.size(), c.ownsAll) << target;
            // Every state keeps the video proper of the file before the edit.
            EXPECT_EQ(found.VideoEnd, before.VideoEnd) << target;
        }
    }
}

} // namespace
