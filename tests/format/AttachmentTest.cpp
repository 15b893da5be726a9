#include "format/Attachment.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace attachment;
using testsupport::AsString;
using testsupport::Bytes;
using testsupport::EditRecordOf;
using testsupport::TrailerOf;

const std::uint8_t* Raw(const std::string& bytes) { return reinterpret_cast<const std::uint8_t*>(bytes.data()); }

TEST(ChunkHeader, IsIdentifierBigEndianSizeAndZeroVersion)
{
    EXPECT_EQ(AsString(MakeChunkHeader(0)), Bytes({'.', 'S', 'U', 'B', 0, 0, 0, 0x0A, 0, 0}));
    EXPECT_EQ(AsString(MakeChunkHeader(13)), Bytes({'.', 'S', 'U', 'B', 0, 0, 0, 0x17, 0, 0}));
    EXPECT_EQ(AsString(MakeChunkHeader(0x01020304 - 10)), Bytes({'.', 'S', 'U', 'B', 1, 2, 3, 4, 0, 0}));
    EXPECT_EQ(AsString(MakeChunkHeader(0x7FFFFFFF - 10)), Bytes({'.', 'S', 'U', 'B', 0x7F, 0xFF, 0xFF, 0xFF, 0, 0}));
}

TEST(LocatorTrailer, HoldsMarkerAndUpperCaseOffsetDigits)
{
    const std::string marker = Bytes({0xFF, 0xFF, 0xFF, 0xFF}) + "SUBTITLE" + Bytes({0xFF, 0xFF, 0xFF, 0xFF});
    const std::string end = Bytes({0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(AsString(MakeTrailer(0)), marker + "0000000000000000" + end);
    EXPECT_EQ(AsString(MakeTrailer(0xABCDEF)), marker + "0000000000ABCDEF" + end);
    EXPECT_EQ(AsString(MakeTrailer(0x123456789ULL)), marker + "0000000123456789" + end);
    EXPECT_EQ(AsString(MakeTrailer(~0ULL)), marker + "FFFFFFFFFFFFFFFF" + end);
}

TEST(ReadTrailer, ReadsEveryOffset)
{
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
        trailer[c.at] = c.byte;
        const std::optional<std::uint64_t> offset = ReadTrailer(Raw(trailer));
        EXPECT_EQ(offset.has_value(), c.accepted) << c.what;
        if (offset) {
            EXPECT_EQ(*offset, c.offset) << c.what;
        }
    }

    // The last four bytes are not read.
    std::string trailer = TrailerOf(42);
    trailer[32] = trailer[35] = 'x';
    EXPECT_EQ(ReadTrailer(Raw(trailer)), 42u);

    // A whole lower-case "subtitle" marker is no trailer.
    const std::string lower = Bytes({0xFF, 0xFF, 0xFF, 0xFF}) + "subtitle" + Bytes({0xFF, 0xFF, 0xFF, 0xFF}) +
                              "0000000000000000" + Bytes({0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_FALSE(ReadTrailer(Raw(lower)));
}

TEST(Guard, IsAnEmptyIndexChunkAndFourZeros)
{
    EXPECT_EQ(AsString(MakeGuard()),
              Bytes({'I', 'N', 'D', 'X', 0, 0, 0, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Guard, IsRecognisedOnlyWhole)
{
    auto guard = MakeGuard();
    EXPECT_TRUE(IsGuard(guard.data()));
    for (std::size_t at : {0u, 7u, 23u}) {
        auto changed = guard;
        changed[at] ^= 1;
        EXPECT_FALSE(IsGuard(changed.data())) << "byte " << at;
    }
}

TEST(EditRecord, HoldsMarkerAndBothOffsets)
{
    const std::string ff = Bytes({0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(AsString(MakeEditRecord({0, 24})), ff + "SUBVIDEO" + ff + "0000000000000000" + "0000000000000018" + ff);
    EXPECT_EQ(AsString(MakeEditRecord({0xABCDEF0123ULL, 0xABCDEF0123ULL})),
              ff + "SUBVIDEO" + ff + "000000ABCDEF0123" + "000000ABCDEF0123" + ff);
}

TEST(ReadEditRecord, ReadsConsistentRecordsOnly)
{
    struct Case {
        const char* what;
        std::string record;
        bool accepted;
        std::uint64_t videoEnd, chunkAt;
    };
    std::string lower = EditRecordOf(0xAB, 0xC3);
    lower.replace(16, 32, "00000000000000ab00000000000000c3");
    std::string markerChanged = EditRecordOf(5, 5);
    markerChanged[4] = 's';
    std::string closingChanged = EditRecordOf(5, 5);
    closingChanged[51] = 0;
    std::string nonHex = EditRecordOf(5, 5);
    nonHex[40] = 'g';
    const Case cases[] = {
        {"no guard", EditRecordOf(1000, 1000), true, 1000, 1000},
        {"after a guard", EditRecordOf(1000, 1024), true, 1000, 1024},
        {"empty video with a guard", EditRecordOf(0, 24), true, 0, 24},
        {"lower-case digits", lower, true, 0xAB, 0xC3},
        {"chunk before the video's end", EditRecordOf(1000, 999), false, 0, 0},
        {"gap that is no guard", EditRecordOf(1000, 1023), false, 0, 0},
        {"gap larger than a guard", EditRecordOf(1000, 1025), false, 0, 0},
        {"marker changed", markerChanged, false, 0, 0},
        {"closing bytes changed", closingChanged, false, 0, 0},
        {"digit 'g'", nonHex, false, 0, 0},
        {"a trailer", TrailerOf(5) + std::string(16, '0'), false, 0, 0},
    };
    for (const Case& c : cases) {
        const std::optional<EditRecord> record = ReadEditRecord(Raw(c.record));
        EXPECT_EQ(record.has_value(), c.accepted) << c.what;
        if (record) {
            EXPECT_EQ(record->VideoEnd, c.videoEnd) << c.what;
            EXPECT_EQ(record->ChunkAt, c.chunkAt) << c.what;
        }
    }
}

} // namespace
