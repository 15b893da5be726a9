#include "container/mdlAttachment.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace mdlAttachment;
using testsupport::Bytes;
using testsupport::AsString;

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

TEST(ChunkHeader, IsIdentifierBigEndianSizeAndZeroVersion)
{
    EXPECT_EQ(AsString(ChunkHeader(0)), Bytes({'.', 'S', 'U', 'B', 0, 0, 0, 0x0A, 0, 0}));
    EXPECT_EQ(AsString(ChunkHeader(13)), Bytes({'.', 'S', 'U', 'B', 0, 0, 0, 0x17, 0, 0}));
    EXPECT_EQ(AsString(ChunkHeader(0x01020304 - 10)), Bytes({'.', 'S', 'U', 'B', 1, 2, 3, 4, 0, 0}));
    EXPECT_EQ(AsString(ChunkHeader(0x7FFFFFFF - 10)),
              Bytes({'.', 'S', 'U', 'B', 0x7F, 0xFF, 0xFF, 0xFF, 0, 0}));
}

TEST(LocatorTrailer, HoldsMarkerAndUpperCaseOffsetDigits)
{
    const std::string marker = Bytes({0xFF, 0xFF, 0xFF, 0xFF}) + "SUBTITLE" + Bytes({0xFF, 0xFF, 0xFF, 0xFF});
    const std::string end = Bytes({0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(AsString(LocatorTrailer(0)), marker + "0000000000000000" + end);
    EXPECT_EQ(AsString(LocatorTrailer(0xABCDEF)), marker + "0000000000ABCDEF" + end);
    EXPECT_EQ(AsString(LocatorTrailer(0x123456789ULL)), marker + "0000000123456789" + end);
    EXPECT_EQ(AsString(LocatorTrailer(~0ULL)), marker + "FFFFFFFFFFFFFFFF" + end);
}

TEST(ParseTrailer, ReadsWhatLocatorTrailerWrites)
{
    for (std::uint64_t offset : {0ULL, 1ULL, 0x7FFFFFFFULL, 0x80000000ULL, 0x1234567890ABCDEFULL, ~0ULL}) {
        std::uint64_t read = 12345;
        EXPECT_TRUE(ParseTrailer(LocatorTrailer(offset).data(), read));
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
        auto trailer = LocatorTrailer(0);
        trailer[c.at] = static_cast<std::uint8_t>(c.byte);
        std::uint64_t offset = 777;
        EXPECT_EQ(ParseTrailer(trailer.data(), offset), c.accepted) << c.what;
        EXPECT_EQ(offset, c.accepted ? c.offset : 777) << c.what;
    }

    // The last four bytes are not read.
    auto trailer = LocatorTrailer(42);
    trailer[32] = trailer[35] = 'x';
    std::uint64_t offset = 0;
    EXPECT_TRUE(ParseTrailer(trailer.data(), offset));
    EXPECT_EQ(offset, 42u);

    // A whole lower-case "subtitle" marker is no trailer.
    const std::string lower = Bytes({0xFF, 0xFF, 0xFF, 0xFF}) + "subtitle" + Bytes({0xFF, 0xFF, 0xFF, 0xFF}) +
                              "0000000000000000" + Bytes({0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_FALSE(ParseTrailer(reinterpret_cast<const std::uint8_t*>(lower.data()), offset));
}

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
