/*
 * Pins the bytes that mark an attachment behind a video: chunk header, locator trailer, guard, the
 * edit record with its checksum, and the earlier form of that record. What the writers produce is
 * compared with byte strings spelled out here or built by the test helpers. The readers get sound
 * samples and altered copies, so that a refusal points at one rule. The tables rest on shared
 * sizes: a chunk header of 10 bytes, a guard of 24 and a trailer of 36.
 */
#include "format/Attachment.h"

#include "format/Crc32c.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace attachment;
using testsupport::AsString;
using testsupport::Bytes;
using testsupport::EarlierEditRecordOf;
using testsupport::EditRecordOf;
using testsupport::TrailerOf;

// The pointer borrows the string's buffer. A temporary, as in Raw(TrailerOf(offset)), lives until
// the end of the full expression, which is long enough for the call; a stored result would dangle.
const std::uint8_t* Raw(const std::string& bytes) { return reinterpret_cast<const std::uint8_t*>(bytes.data()); }

TEST(ChunkHeader, IsIdentifierBigEndianSizeAndZeroVersion)
{
    // The size field counts the 10 header bytes as well: no payload gives 0x0A, and 13 bytes give
    // 10 + 13 = 23 = 0x17.
    EXPECT_EQ(AsString(MakeChunkHeader(0)), Bytes({'.', 'S', 'U', 'B', 0, 0, 0, 0x0A, 0, 0}));
    EXPECT_EQ(AsString(MakeChunkHeader(13)), Bytes({'.', 'S', 'U', 'B', 0, 0, 0, 0x17, 0, 0}));
    // Taking 10 off makes the stored total exactly 0x01020304, so four different bytes show their
    // order. The next line does the same for the largest signed 32-bit value.
    EXPECT_EQ(AsString(MakeChunkHeader(0x01020304 - 10)), Bytes({'.', 'S', 'U', 'B', 1, 2, 3, 4, 0, 0}));
    EXPECT_EQ(AsString(MakeChunkHeader(0x7FFFFFFF - 10)), Bytes({'.', 'S', 'U', 'B', 0x7F, 0xFF, 0xFF, 0xFF, 0, 0}));
}

TEST(LocatorTrailer, HoldsMarkerAndUpperCaseOffsetDigits)
{
    // Four FF, eight letters and four FF fill bytes 0 to 15, the digits bytes 16 to 31 and the
    // closing FF bytes 32 to 35. The positions changed in the ReadTrailer tests follow from this.
    const std::string marker = Bytes({0xFF, 0xFF, 0xFF, 0xFF}) + "SUBTITLE" + Bytes({0xFF, 0xFF, 0xFF, 0xFF});
    const std::string end = Bytes({0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(AsString(MakeTrailer(0)), marker + "0000000000000000" + end);
    EXPECT_EQ(AsString(MakeTrailer(0xABCDEF)), marker + "0000000000ABCDEF" + end);
    EXPECT_EQ(AsString(MakeTrailer(0x123456789ULL)), marker + "0000000123456789" + end);
    EXPECT_EQ(AsString(MakeTrailer(~0ULL)), marker + "FFFFFFFFFFFFFFFF" + end);
}

TEST(ReadTrailer, ReadsEveryOffset)
{
    // The values lie on both sides of 2^31 and at both ends of the 64-bit range. As ~0 is a valid
    // offset too, a refusal has to be an empty optional and not a special number.
    for (std::uint64_t offset : {0ULL, 1ULL, 0x7FFFFFFFULL, 0x80000000ULL, 0x1234567890ABCDEFULL, ~0ULL})
        EXPECT_EQ(ReadTrailer(Raw(TrailerOf(offset))), offset);
}

TEST(ReadTrailer, AcceptsLowerCaseDigitsButNothingElse)
{
    struct Case {
        const char* what;
        std::size_t at;
        char byte;
        bool accepted;
        std::uint64_t offset;
    };
    const Case cases[] = {
        {"lower-case digit", 31, 'f', true, 0xF},   {"upper-case digit", 16, 'A', true, 0xA000000000000000ULL},
        {"digit 'g'", 31, 'g', false, 0},           {"space in the digits", 20, ' ', false, 0},
        {"sign in the digits", 16, '-', false, 0},  {"NUL in the digits", 25, '\0', false, 0},
        {"marker in lower case", 4, 's', false, 0}, {"marker letter changed", 11, 'F', false, 0},
        {"first FF changed", 0, '\xFE', false, 0},  {"last marker FF changed", 15, '\0', false, 0},
    };
    for (const Case& c : cases) {
        std::string trailer = TrailerOf(0);
        // The trailer starts with offset 0, so one changed digit makes the whole value: 'f' at
        // byte 31 gives 0xF, 'A' at byte 16 gives 0xA followed by fifteen zeros.
        trailer[c.at] = c.byte;
        const std::optional<std::uint64_t> offset = ReadTrailer(Raw(trailer));
        EXPECT_EQ(offset.has_value(), c.accepted) << c.what;
        if (offset) {
            EXPECT_EQ(*offset, c.offset) << c.what;
        }
    }

    // The last four bytes are not read.
    std::string trailer = TrailerOf(42);
    // First and last of the four closing bytes.
    trailer[32] = trailer[35] = 'x';
    EXPECT_EQ(ReadTrailer(Raw(trailer)), 42u);

    // A whole lower-case "subtitle" marker is no trailer.
    const std::string lower = Bytes({0xFF, 0xFF, 0xFF, 0xFF}) + "subtitle" + Bytes({0xFF, 0xFF, 0xFF, 0xFF}) +
                              "0000000000000000" + Bytes({0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_FALSE(ReadTrailer(Raw(lower)));
}

TEST(Guard, IsAnEmptyIndexChunkAndFourZeros)
{
    // The size 0x14 is 20, and four more zeros make 24 bytes: the distance between 1000 and 1024
    // in the record tests below.
    EXPECT_EQ(AsString(MakeGuard()),
              Bytes({'I', 'N', 'D', 'X', 0, 0, 0, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Guard, IsRecognisedOnlyWhole)
{
    auto guard = MakeGuard();
    EXPECT_TRUE(IsGuard(guard.data()));
    // One byte of the identifier, the low byte of the size and the very last zero.
    for (std::size_t at : {0u, 7u, 23u}) {
        auto changed = guard;
        changed[at] ^= 1;
        EXPECT_FALSE(IsGuard(changed.data())) << "byte " << at;
    }
}

TEST(Crc32c, MatchesTheCheckValueAndCarriesAcrossCalls)
{
    const std::string digits = "123456789";
    // The published CRC-32C result for these nine digits ties the function to the standard; the
    // longer data is compared with the test helper's own calculation.
    EXPECT_EQ(crc32c::Extend(0, digits.data(), digits.size()), 0xE3069283u);
    const std::string long_ = testsupport::PatternBytes(100003, 7);
    const std::uint32_t whole = crc32c::Extend(0, long_.data(), long_.size());
    EXPECT_EQ(whole, testsupport::Crc32cOf(long_));
    // The result must not depend on where the data is split. The cuts cover an empty first piece,
    // pieces around eight bytes, and an odd place in the middle.
    for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{50001}}) {
        const std::uint32_t first = crc32c::Extend(0, long_.data(), cut);
        EXPECT_EQ(crc32c::Extend(first, long_.data() + cut, long_.size() - cut), whole) << "cut at " << cut;
    }
}

TEST(EditRecord, WritesEveryPlaceBigEndianAndItsOwnChecksum)
{
    // Six different values, so that two swapped fields would show.
    const EditRecord record{1000, 1024, 1500, 4096, 300, 0xDEADBEEF};
    EXPECT_EQ(AsString(MakeEditRecord(record)), EditRecordOf(1000, 1024, 1500, 4096, 300, 0xDEADBEEF));
}

TEST(ReadEditRecord, TakesOnlyAWholeRecordWhosePlacesAreInOrder)
{
    struct Case {
        const char* what;
        std::string record;
        // Where the record would lie in the file. The reader needs it because the copy has to end
        // before the record begins.
        std::uint64_t recordAt;
        bool accepted;
    };
    // video 1000, guard, chunk at 1024 whose new tail of 346 bytes ends at 1370; old end 1500.
    const std::string good = EditRecordOf(1000, 1024, 1500, 4096, 310, 7);
    std::string flipped = good;
    // Byte 20 belongs to a place and byte 63 to the record's own checksum; after either change the
    // two no longer agree.
    flipped[20] ^= 1;
    std::string ownCrcChanged = good;
    ownCrcChanged[63] ^= 1;
    std::string markerChanged = good;
    markerChanged[11] = 'X';
    // The new tail is the 310 copied bytes plus a 36-byte trailer, so it ends at 1024 + 346 =
    // 1370, before the copy at 4096. The copy ends at 4406, before the record at 8192. A copy at
    // 1200 lies inside the tail, and one of 4097 bytes ends at 8193, one byte into the record.
    const Case cases[] = {
        {"as written", good, 8192, true},
        {"no guard", EditRecordOf(1000, 1000, 1500, 4096, 310, 7), 8192, true},
        {"a plain video", EditRecordOf(1000, 1024, 1000, 4096, 310, 7), 8192, true},
        {"a bit of a place flipped", flipped, 8192, false},
        {"its own checksum changed", ownCrcChanged, 8192, false},
        {"marker changed", markerChanged, 8192, false},
        {"not at the start of a page", good, 8191, false},
        {"overlapping its copy", good, 4096, false},
        {"gap that is no guard", EditRecordOf(1000, 1023, 1500, 4096, 310, 7), 8192, false},
        {"video past its old end", EditRecordOf(1600, 1624, 1500, 4096, 310, 7), 8192, false},
        {"copy before the old end", EditRecordOf(1000, 1024, 5000, 4096, 310, 7), 8192, false},
        {"copy inside the new tail", EditRecordOf(1000, 1024, 1000, 1200, 310, 7), 8192, false},
        {"copy shorter than a chunk header", EditRecordOf(1000, 1024, 1500, 4096, 9, 7), 8192, false},
        {"copy past the record", EditRecordOf(1000, 1024, 1500, 4096, 4097, 7), 8192, false},
        {"places near the top of the range", EditRecordOf(~0ULL - 30, ~0ULL - 6, ~0ULL, ~0ULL, 20, 7), 8192, false},
    };
    // In the last case plain 64-bit sums wrap: the tail's end, 2^64 - 7 + 56, becomes 49, and the
    // copy's end, 2^64 - 1 + 20, becomes 19. Both would look in order, yet the record must be
    // refused.
    for (const Case& c : cases) {
        const std::optional<EditRecord> read = ReadEditRecord(Raw(c.record), c.recordAt);
        EXPECT_EQ(read.has_value(), c.accepted) << c.what;
    }
    const std::optional<EditRecord> read = ReadEditRecord(Raw(good), 8192);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->VideoEnd, 1000u);
    EXPECT_EQ(read->ChunkAt, 1024u);
    EXPECT_EQ(read->OldEnd, 1500u);
    EXPECT_EQ(read->CopyAt, 4096u);
    EXPECT_EQ(read->CopyLength, 310u);
    // The function gets the record and its position but not the copied bytes, so the copy's
    // checksum is handed back without being compared with them.
    EXPECT_EQ(read->CopyCrc, 7u);
}

TEST(ReadEarlierEditRecord, ReadsConsistentRecordsOnly)
{
    struct Case {
        const char* what;
        std::string record;
        bool accepted;
        std::uint64_t videoEnd, chunkAt;
    };
    // 0xC3 - 0xAB is 24, the length of a guard, so the places agree and the case turns on the
    // lower-case digits. The two numbers fill bytes 16 to 47, sixteen digits each.
    std::string lower = EarlierEditRecordOf(0xAB, 0xC3);
    lower.replace(16, 32, "00000000000000ab00000000000000c3");
    std::string markerChanged = EarlierEditRecordOf(5, 5);
    // With both places at 5 the gap is 0, which is accepted, so the one damaged byte must be what
    // causes the refusal.
    markerChanged[4] = 's';
    std::string closingChanged = EarlierEditRecordOf(5, 5);
    // Byte 51 is the last of the record. Unlike ReadTrailer, this reader does check the closing
    // bytes.
    closingChanged[51] = 0;
    std::string nonHex = EarlierEditRecordOf(5, 5);
    nonHex[40] = 'g';
    // A gap of 0 or 24 passes; -1, 23 and 25 do not. The last case pads a 36-byte trailer to the
    // record's 52 bytes, so the reader has its full length to read.
    const Case cases[] = {
        {"no guard", EarlierEditRecordOf(1000, 1000), true, 1000, 1000},
        {"after a guard", EarlierEditRecordOf(1000, 1024), true, 1000, 1024},
        {"empty video with a guard", EarlierEditRecordOf(0, 24), true, 0, 24},
        {"lower-case digits", lower, true, 0xAB, 0xC3},
        {"chunk before the video's end", EarlierEditRecordOf(1000, 999), false, 0, 0},
        {"gap that is no guard", EarlierEditRecordOf(1000, 1023), false, 0, 0},
        {"gap larger than a guard", EarlierEditRecordOf(1000, 1025), false, 0, 0},
        {"marker changed", markerChanged, false, 0, 0},
        {"closing bytes changed", closingChanged, false, 0, 0},
        {"digit 'g'", nonHex, false, 0, 0},
        {"a trailer", TrailerOf(5) + std::string(16, '0'), false, 0, 0},
    };
    for (const Case& c : cases) {
        const std::optional<EarlierEditRecord> record = ReadEarlierEditRecord(Raw(c.record));
        EXPECT_EQ(record.has_value(), c.accepted) << c.what;
        if (record) {
            EXPECT_EQ(record->VideoEnd, c.videoEnd) << c.what;
            EXPECT_EQ(record->ChunkAt, c.chunkAt) << c.what;
        }
    }
}

} // namespace
