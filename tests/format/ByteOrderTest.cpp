/*
 * Checks the big-endian readers and writers of 16 and 32 bits against tables of values and their
 * byte patterns. Writing and reading are each compared with the table, not with each other, so a
 * matching mistake in both directions can't cancel out.
 */
#include "format/ByteOrder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

TEST(ByteOrder, Puts32BitValuesMostSignificantByteFirstAndGetsThemBack)
{
    struct Case {
        std::uint32_t value;
        std::array<std::uint8_t, 4> bytes;
    };
    const Case cases[] = {
        {0x0000012C, {0x00, 0x00, 0x01, 0x2C}}, {0x00000080, {0x00, 0x00, 0x00, 0x80}},
        {10, {0x00, 0x00, 0x00, 0x0A}},         {0x12345678, {0x12, 0x34, 0x56, 0x78}},
        {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}}, {0xFF000000, {0xFF, 0x00, 0x00, 0x00}},
        {0, {0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        // The value goes to bytes 1 to 4 of six, so it starts at an odd offset and has an 0xAA on
        // either side. Bytes 0 and 5 must still be 0xAA, or the write was too wide.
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
    const Case cases[] = {
        {0, {0x00, 0x00}},      {0x1234, {0x12, 0x34}}, {0x00FF, {0x00, 0xFF}},
        {0x5678, {0x56, 0x78}}, {0x0080, {0x00, 0x80}}, {0xFFFF, {0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        // Same layout for two bytes: the value fills 1 and 2, while 0 and 3 show a stray write.
        std::array<std::uint8_t, 4> field{0xAA, 0xAA, 0xAA, 0xAA};
        byteorder::PutU16BE(field.data() + 1, c.value);
        EXPECT_EQ((std::array<std::uint8_t, 2>{field[1], field[2]}), c.bytes) << std::hex << c.value;
        EXPECT_EQ(field[0], 0xAA);
        EXPECT_EQ(field[3], 0xAA);
        EXPECT_EQ(byteorder::GetU16BE(c.bytes.data()), c.value) << std::hex << c.value;
    }
}

} // namespace
