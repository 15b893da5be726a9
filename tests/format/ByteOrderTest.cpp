/*
 * Pins the byte order of the integer helpers and the way Writer and Reader move along a buffer,
 * with the expected bytes written out by hand. Single values are put at offset 1 of a buffer
 * filled with 0xAA, so a byte written before or after the field shows. The Get functions read the
 * table's bytes and not the buffer just written, so a mistake shared by both directions cannot
 * cancel itself out.
 */
#include "format/ByteOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

TEST(ByteOrder, Puts32BitValuesMostSignificantByteFirstAndGetsThemBack)
{
    struct Case {
        std::uint32_t value;
        std::array<std::uint8_t, 4> bytes;
    };
    // 0x0000012C is 300 and gives 00 00 01 2C. Values with high bits set, such as 0xFF000000,
    // would show a sign extended on the way back.
    const Case cases[] = {
        {0x0000012C, {0x00, 0x00, 0x01, 0x2C}}, {0x00000080, {0x00, 0x00, 0x00, 0x80}},
        {10, {0x00, 0x00, 0x00, 0x0A}},         {0x12345678, {0x12, 0x34, 0x56, 0x78}},
        {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}}, {0xFF000000, {0xFF, 0x00, 0x00, 0x00}},
        {0, {0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        std::array<std::uint8_t, 6> field{0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
        byteorder::PutU32BE(field.data() + 1, c.value);
        EXPECT_EQ((std::array<std::uint8_t, 4>{field[1], field[2], field[3], field[4]}), c.bytes)
            << std::hex << c.value;
        EXPECT_EQ(field[0], 0xAA);
        EXPECT_EQ(field[5], 0xAA);
        EXPECT_EQ(byteorder::GetU32BE(c.bytes.data()), c.value) << std::hex << c.value;
    }
}

TEST(ByteOrder, Puts16BitValuesMostSignificantByteFirstAndGetsThemBack)
{
    struct Case {
        std::uint16_t value;
        std::array<std::uint8_t, 2> bytes;
    };
    // 0x00FF and 0x0080 change when their bytes are swapped; 0 and 0xFFFF do not and stand for the
    // two ends of the range.
    const Case cases[] = {
        {0, {0x00, 0x00}},      {0x1234, {0x12, 0x34}}, {0x00FF, {0x00, 0xFF}},
        {0x5678, {0x56, 0x78}}, {0x0080, {0x00, 0x80}}, {0xFFFF, {0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        std::array<std::uint8_t, 4> field{0xAA, 0xAA, 0xAA, 0xAA};
        byteorder::PutU16BE(field.data() + 1, c.value);
        EXPECT_EQ((std::array<std::uint8_t, 2>{field[1], field[2]}), c.bytes) << std::hex << c.value;
        EXPECT_EQ(field[0], 0xAA);
        EXPECT_EQ(field[3], 0xAA);
        EXPECT_EQ(byteorder::GetU16BE(c.bytes.data()), c.value) << std::hex << c.value;
    }
}

TEST(ByteOrder, Puts64BitValuesMostSignificantByteFirstAndGetsThemBack)
{
    struct Case {
        std::uint64_t value;
        std::array<std::uint8_t, 8> bytes;
    };
    // 0x100000000 is bit 32 and sets byte 3 alone, while 0xFFFFFFFF fills bytes 4 to 7; the pair
    // shows a shift done in 32 bits or halves in the wrong order.
    const Case cases[] = {
        {0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0x0102030405060708ULL, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}},
        {0x100000000ULL, {0, 0, 0, 0x01, 0, 0, 0, 0}},
        {0xFFFFFFFFULL, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {~0ULL, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0x8000000000000000ULL, {0x80, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::array<std::uint8_t, 10> field{};
        field.fill(0xAA);
        byteorder::PutU64BE(field.data() + 1, c.value);
        EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), field.begin() + 1)) << std::hex << c.value;
        EXPECT_EQ(field[0], 0xAA);
        EXPECT_EQ(field[9], 0xAA);
        EXPECT_EQ(byteorder::GetU64BE(c.bytes.data()), c.value) << std::hex << c.value;
    }
}

// A layout of every kind of field, written and read back in order.
TEST(ByteOrder, WriterPutsFieldsInOrderAndReaderGetsThemBack)
{
    const std::array<std::uint8_t, 2> tag{'T', 'G'};
    // The fields take 2 + 2 + 4 + 8 = 16 bytes and the two filled by hand make 18, so the last
    // byte keeps its 0xAA unless Writer goes too far.
    const std::array<std::uint8_t, 19> expected{'T',  'G',  0x12, 0x34, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x02,
                                                0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 'x',  'y',  0xAA};
    std::array<std::uint8_t, 19> out{};
    out.fill(0xAA);
    byteorder::Writer writer(out);
    writer.PutBytes(tag);
    writer.PutU16(0x1234);
    writer.PutU32(0x89ABCDEF);
    writer.PutU64(0x0102030405060708ULL);
    EXPECT_EQ(writer.Written().size(), 16u);
    EXPECT_EQ(writer.Written().data(), out.data());
    // Take moves the position on by 2 and gives a view into the buffer itself, so what is stored
    // through it appears in out.
    const auto own = writer.Take(2);
    own[0] = 'x';
    own[1] = 'y';
    EXPECT_EQ(writer.Written().size(), 18u);
    EXPECT_EQ(out, expected);

    byteorder::Reader reader(out);
    EXPECT_TRUE(reader.Matches(tag));
    EXPECT_EQ(reader.GetU16(), 0x1234);
    EXPECT_EQ(reader.GetU32(), 0x89ABCDEFu);
    EXPECT_EQ(reader.GetU64(), 0x0102030405060708ULL);
    EXPECT_EQ(reader.Read().size(), 16u);
    const auto rest = reader.Take(2);
    EXPECT_EQ(rest[0], 'x');
    EXPECT_EQ(rest[1], 'y');
    EXPECT_EQ(reader.Read().size(), 18u);

    // A mismatch still moves past the bytes compared.
    byteorder::Reader other(out);
    EXPECT_FALSE(other.Matches(std::array<std::uint8_t, 2>{'T', 'X'}));
    EXPECT_EQ(other.GetU16(), 0x1234);
}

} // namespace
