/*
 * Pins the byte layouts that the container code writes and checks that its parsers read them back.
 * Builders such as ChunkHeader, LocatorTrailer and EditRecord are compared with literal bytes, so
 * a layout change shows up here even if builder and parser change together. The parsers get intact
 * and damaged records, with result variables preset to odd values that reveal a write on refusal.
 * The tests touch no files and share no state.
 */
#include "container/mdlAttachment.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace mdlAttachment;
using testsupport::AsString;
using testsupport::Bytes;
using testsupport::EditRecordOf;
using testsupport::TrailerOf;

// The pointer is valid only while the string lives. Passing a temporary works because it lasts
// until the end of the full expression, and so through the parser call.
const std::uint8_t* Raw(const std::string& bytes) { return reinterpret_cast<const std::uint8_t*>(bytes.data()); }

// With isInteger false all four bytes are reversed. With true only the low 16 bits are swapped and
// the result is sign-extended: 0x00FF becomes 0xFF00, which is -256, and 0x12345678 loses its
// upper half and gives 0x7856.
TEST(ReverseMotorola, SwapsBytesAndWidensTheShortForm)
{
    struct Case {
        std::int32_t value;
        bool isInteger;
        std::int32_t expected;
    };
    const Case cases[] = {
        {0x0000012C, false, 0x2C010000},
        {0x00000080, false, static_cast<std::int32_t>(0x80000000u)},
        {10, false, 0x0A000000},
        {0x12345678, false, 0x78563412},
        {-1, false, -1},
        {static_cast<std::int32_t>(0xFF000000u), false, 0x000000FF},
        {0, false, 0},
        {0, true, 0},
        {0x1234, true, 0x3412},
        {0x00FF, true, -256},
        {0x12345678, true, 0x7856},
        {0x0080, true, static_cast<std::int16_t>(0x8000)},
        {-1, true, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReverseMotorola(c.value, c.isInteger), c.expected)
            << std::hex << "value 0x" << c.value << " isInteger " << c.isInteger;
    }
}

// The stored size counts the 10 header bytes as well as the bundle, so a bundle of 13 bytes is
// written as 23, or 0x17. The last case gives the largest size that still fits a signed 32-bit
// number.
TEST(ChunkHeader, IsIdentifierBigEndianSizeAndZeroVersion)
{
    EXPECT_EQ(AsString(ChunkHeader(0)), Bytes({'.', 'S', 'U', 'B', 0, 0, 0, 0x0A, 0, 0}));
    EXPECT_EQ(AsString(ChunkHeader(13)), Bytes({'.', 'S', 'U', 'B', 0, 0, 0, 0x17, 0, 0}));
    EXPECT_EQ(AsString(ChunkHeader(0x01020304 - 10)), Bytes({'.', 'S', 'U', 'B', 1, 2, 3, 4, 0, 0}));
    EXPECT_EQ(AsString(ChunkHeader(0x7FFFFFFF - 10)),
              Bytes({'.', 'S', 'U', 'B', 0x7F, 0xFF, 0xFF, 0xFF, 0, 0}));
}

// The trailer is 36 bytes long: marker in bytes 0 to 15, sixteen zero-padded hex digits in 16 to
// 31, and four closing FF bytes. The fixed width lets a reader find it by counting back from the
// end of the file.
TEST(LocatorTrailer, HoldsMarkerAndUpperCaseOffsetDigits)
{
    const std::string marker = Bytes({0xFF, 0xFF, 0xFF, 0xFF}) + "SUBTITLE" + Bytes({0xFF, 0xFF, 0xFF, 0xFF});
    const std::string end = Bytes({0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(AsString(LocatorTrailer(0)), marker + "0000000000000000" + end);
    EXPECT_EQ(AsString(LocatorTrailer(0xABCDEF)), marker + "0000000000ABCDEF" + end);
    EXPECT_EQ(AsString(LocatorTrailer(0x123456789ULL)), marker + "0000000123456789" + end);
    EXPECT_EQ(AsString(LocatorTrailer(~0ULL)), marker + "FFFFFFFFFFFFFFFF" + end);
}

TEST(ParseTrailer, ReadsEveryOffset)
{
    for (std::uint64_t offset : {0ULL, 1ULL, 0x7FFFFFFFULL, 0x80000000ULL, 0x1234567890ABCDEFULL, ~0ULL}) {
        // Preset to a value not in the list, so that offset 0 passes only if the parser really
        // stores it.
        std::uint64_t read = 12345;
        EXPECT_TRUE(ParseTrailer(Raw(TrailerOf(offset)), read));
        EXPECT_EQ(read, offset);
    }
}

TEST(ParseTrailer, AcceptsLowerCaseDigitsButNothingElse)
{
    struct Case {
        const char* what;
        std::size_t at;
        char byte;
        bool accepted;
        std::uint64_t offset;
    };
    // Positions 0 to 15 hit the marker and 16 to 31 the digits. The base trailer holds offset 0,
    // so one changed digit gives the whole result: 'A' at 16 is the highest digit and yields
    // 0xA000000000000000.
    const Case cases[] = {
        {"lower-case digit", 31, 'f', true, 0xF},
        {"upper-case digit", 16, 'A', true, 0xA000000000000000ULL},
        {"digit 'g'", 31, 'g', false, 0},
        {"space in the digits", 20, ' ', false, 0},
        {"sign in the digits", 16, '-', false, 0},
        {"NUL in the digits", 25, '\0', false, 0},
        {"marker in lower case", 4, 's', false, 0},
        {"marker letter changed", 11, 'F', false, 0},
        {"first FF changed", 0, '\xFE', false, 0},
        {"last marker FF changed", 15, '\0', false, 0},
    };
    for (const Case& c : cases) {
        std::string trailer = TrailerOf(0);
        trailer[c.at] = c.byte;
        std::uint64_t offset = 777;
        EXPECT_EQ(ParseTrailer(Raw(trailer), offset), c.accepted) << c.what;
        // On refusal the caller's variable must keep its old value, here 777.
        EXPECT_EQ(offset, c.accepted ? c.offset : 777) << c.what;
    }

    // The last four bytes are not read.
    std::string trailer = TrailerOf(42);
    trailer[32] = trailer[35] = 'x';
    std::uint64_t offset = 0;
    EXPECT_TRUE(ParseTrailer(Raw(trailer), offset));
    EXPECT_EQ(offset, 42u);

    // A whole lower-case "subtitle" marker is no trailer.
    const std::string lower = Bytes({0xFF, 0xFF, 0xFF, 0xFF}) + "subtitle" + Bytes({0xFF, 0xFF, 0xFF, 0xFF}) +
                              "0000000000000000" + Bytes({0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_FALSE(ParseTrailer(Raw(lower), offset));
}

TEST(IndexGuard, IsAnEmptyIndexChunkAndFourZeros)
{
    EXPECT_EQ(AsString(IndexGuard()), Bytes({'I', 'N', 'D', 'X', 0, 0, 0, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(EditRecord, HoldsMarkerAndBothOffsets)
{
    const std::string ff = Bytes({0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(AsString(EditRecord(0, 24)), ff + "SUBVIDEO" + ff + "0000000000000000" + "0000000000000018" + ff);
    EXPECT_EQ(AsString(EditRecord(0xABCDEF0123ULL, 0xABCDEF0123ULL)),
              ff + "SUBVIDEO" + ff + "000000ABCDEF0123" + "000000ABCDEF0123" + ff);
}

// A record is 52 bytes: marker, video end at 16, chunk position at 32, closing bytes at 48. The
// chunk must start at the video's end or exactly 24 bytes later, the room of a guard. Unlike in
// ParseTrailer, the closing bytes count.
TEST(ParseEditRecord, ReadsConsistentRecordsOnly)
{
    struct Case {
        const char* what;
        std::string record;
        bool accepted;
        std::uint64_t videoEnd, chunkAt;
    };
    std::string lower = EditRecordOf(0xAB, 0xC3);
    // Replaces both numbers at once. 0xC3 - 0xAB is 195 - 171 = 24, so the record stays consistent
    // and only the letter case is tested.
    lower.replace(16, 32, "00000000000000ab00000000000000c3");
    std::string markerChanged = EditRecordOf(5, 5);
    markerChanged[4] = 's';
    std::string closingChanged = EditRecordOf(5, 5);
    closingChanged[51] = 0;
    std::string nonHex = EditRecordOf(5, 5);
    nonHex[40] = 'g';
    // The trailer case is padded by 16 digits to the 52 bytes of an edit record, so it is refused
    // for its content and not read out of bounds.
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
        std::uint64_t videoEnd = 7;
        std::uint64_t chunkAt = 7;
        EXPECT_EQ(ParseEditRecord(Raw(c.record), videoEnd, chunkAt), c.accepted) << c.what;
        EXPECT_EQ(videoEnd, c.accepted ? c.videoEnd : 7) << c.what;
        EXPECT_EQ(chunkAt, c.accepted ? c.chunkAt : 7) << c.what;
    }
}

// Only a dot after the last slash starts an extension, so the one in "/v.1/clip" stays. The result
// ends in .rmvb whatever the source had, and an empty name stays empty.
TEST(MuxedName, CutsAtTheLastDotOfTheFileNameOnly)
{
    const std::pair<std::string, std::string> cases[] = {
        {"/d/clip.rmvb", "/d/clip_muxed.rmvb"},
        {"/d/clip.part.rm", "/d/clip.part_muxed.rmvb"},
        {"/v.1/clip", "/v.1/clip_muxed.rmvb"},
        {"/d/clip", "/d/clip_muxed.rmvb"},
        {"clip.rm", "clip_muxed.rmvb"},
        {"clip", "clip_muxed.rmvb"},
        {"", ""},
    };
    for (const auto& [source, expected] : cases) EXPECT_EQ(MuxedName(source), expected) << source;
}

} // namespace
