#include "container/mdlAttachment.h"

#include <cstring>

namespace mdlAttachment {

namespace {

constexpr std::uint8_t kChunkId[4] = {'.', 'S', 'U', 'B'};
constexpr std::uint8_t kMarker[16] = {0xFF, 0xFF, 0xFF, 0xFF, 'S', 'U', 'B', 'T',
                                      'I',  'T',  'L',  'E',  0xFF, 0xFF, 0xFF, 0xFF};
constexpr char kHexDigits[] = "0123456789ABCDEF";

int HexValue(std::uint8_t c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

std::int32_t ReverseMotorola(std::int32_t LongToConvert, bool isInteger)
{
    const auto bits = static_cast<std::uint32_t>(LongToConvert);
    if (isInteger) {
        const std::uint32_t low = bits & 0xFFFFu;
        const auto swapped = static_cast<std::uint16_t>(((low & 0xFFu) << 8) | (low >> 8));
        return static_cast<std::int16_t>(swapped);
    }
    const std::uint32_t swapped = ((bits & 0x000000FFu) << 24) | ((bits & 0x0000FF00u) << 8) |
                                  ((bits & 0x00FF0000u) >> 8) | ((bits & 0xFF000000u) >> 24);
    return static_cast<std::int32_t>(swapped);
}

std::array<std::uint8_t, kChunkHeaderSize> ChunkHeader(std::uint32_t BundleLength)
{
    std::array<std::uint8_t, kChunkHeaderSize> header{};
    std::memcpy(header.data(), kChunkId, sizeof kChunkId);

    // The swapped values are stored low byte first, as the host lays them out, which puts
    // the size and the version into the file in big-endian order.
    const auto size = static_cast<std::uint32_t>(
        ReverseMotorola(static_cast<std::int32_t>(BundleLength + kChunkHeaderSize), false));
    for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));

    const auto version = static_cast<std::uint16_t>(ReverseMotorola(0, true));
    header[8] = static_cast<std::uint8_t>(version & 0xFFu);
    header[9] = static_cast<std::uint8_t>(version >> 8);
    return header;
}

std::array<std::uint8_t, kTrailerSize> LocatorTrailer(std::uint64_t ChunkOffset)
{
    std::array<std::uint8_t, kTrailerSize> trailer{};
    std::memcpy(trailer.data(), kMarker, sizeof kMarker);
    for (int i = 0; i < 16; ++i) {
        const auto nibble = static_cast<unsigned>((ChunkOffset >> (4 * (15 - i))) & 0xFu);
        trailer[16 + i] = static_cast<std::uint8_t>(kHexDigits[nibble]);
    }
    for (std::size_t i = 32; i < kTrailerSize; ++i) trailer[i] = 0xFF;
    return trailer;
}

bool ParseTrailer(const std::uint8_t* Trailer, std::uint64_t& ChunkOffset)
{
    if (std::memcmp(Trailer, kMarker, sizeof kMarker) != 0) return false;
    std::uint64_t value = 0;
    for (int i = 0; i < 16; ++i) {
        const int digit = HexValue(Trailer[16 + i]);
        if (digit < 0) return false;
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    ChunkOffset = value;
    return true;
}

std::string MuxedName(const std::string& SourcePath)
{
    if (SourcePath.empty()) return "";
    const std::size_t slash = SourcePath.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = SourcePath.rfind('.');
    if (dot == std::string::npos || dot < nameStart) return SourcePath + "_muxed.rmvb";
    return SourcePath.substr(0, dot) + "_muxed.rmvb";
}

} // namespace mdlAttachment
