#include "container/mdlAttachment.h"

#include <cstring>

namespace mdlAttachment {

namespace {

constexpr std::uint8_t kChunkId[4] = {'.', 'S', 'U', 'B'};
constexpr std::uint8_t kMarker[16] = {0xFF, 0xFF, 0xFF, 0xFF, 'S', 'U', 'B', 'T',
                                      'I',  'T',  'L',  'E',  0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::uint8_t kRecordMarker[16] = {0xFF, 0xFF, 0xFF, 0xFF, 'S', 'U', 'B', 'V',
                                            'I',  'D',  'E',  'O',  0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::uint8_t kClosing[4] = {0xFF, 0xFF, 0xFF, 0xFF};
constexpr char kHexDigits[] = "0123456789ABCDEF";

int HexValue(std::uint8_t c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Writes `value` as 16 upper-case hexadecimal digits, most significant first.
void PutHex(std::uint8_t* at, std::uint64_t value)
{
    for (int i = 0; i < 16; ++i) {
        const auto nibble = static_cast<unsigned>((value >> (4 * (15 - i))) & 0xFu);
        at[i] = static_cast<std::uint8_t>(kHexDigits[nibble]);
    }
}

// Reads 16 hexadecimal digits of either letter case; false for anything else.
bool GetHex(const std::uint8_t* at, std::uint64_t& value)
{
    std::uint64_t read = 0;
    for (int i = 0; i < 16; ++i) {
        const int digit = HexValue(at[i]);
        if (digit < 0) return false;
        read = (read << 4) | static_cast<std::uint64_t>(digit);
    }
    value = read;
    return true;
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
    PutHex(trailer.data() + 16, ChunkOffset);
    std::memcpy(trailer.data() + 32, kClosing, sizeof kClosing);
    return trailer;
}

bool ParseTrailer(const std::uint8_t* Trailer, std::uint64_t& ChunkOffset)
{
    if (std::memcmp(Trailer, kMarker, sizeof kMarker) != 0) return false;
    return GetHex(Trailer + 16, ChunkOffset);
}

std::array<std::uint8_t, kGuardSize> IndexGuard()
{
    // "INDX", size 20, version 0, 0 entries, stream 0, next index 0: the header of an empty
    // index chunk; the four zero bytes after it let a demuxer that skips it resync.
    std::array<std::uint8_t, kGuardSize> guard{};
    guard[0] = 'I';
    guard[1] = 'N';
    guard[2] = 'D';
    guard[3] = 'X';
    guard[7] = 20;
    return guard;
}

std::array<std::uint8_t, kEditRecordSize> EditRecord(std::uint64_t VideoEnd, std::uint64_t ChunkAt)
{
    std::array<std::uint8_t, kEditRecordSize> record{};
    std::memcpy(record.data(), kRecordMarker, sizeof kRecordMarker);
    PutHex(record.data() + 16, VideoEnd);
    PutHex(record.data() + 32, ChunkAt);
    std::memcpy(record.data() + 48, kClosing, sizeof kClosing);
    return record;
}

bool ParseEditRecord(const std::uint8_t* Record, std::uint64_t& VideoEnd, std::uint64_t& ChunkAt)
{
    // The record is only ever written whole by this program, so all of it is checked: a
    // stray match inside video bytes must not move the video's end.
    if (std::memcmp(Record, kRecordMarker, sizeof kRecordMarker) != 0 ||
        std::memcmp(Record + 48, kClosing, sizeof kClosing) != 0)
        return false;
    std::uint64_t videoEnd = 0;
    std::uint64_t chunkAt = 0;
    if (!GetHex(Record + 16, videoEnd) || !GetHex(Record + 32, chunkAt)) return false;
    // The chunk follows the video directly or after the guard.
    if (videoEnd > chunkAt || (chunkAt - videoEnd != 0 && chunkAt - videoEnd != kGuardSize)) return false;
    VideoEnd = videoEnd;
    ChunkAt = chunkAt;
    return true;
}

std::string MuxedName(const std::string& SourcePath)
{
    if (SourcePath.empty()) return "";
    const std::size_t nameStart = SourcePath.size() - host::BaseName(SourcePath).size();
    const std::size_t dot = SourcePath.rfind('.');
    if (dot == std::string::npos || dot < nameStart) return SourcePath + "_muxed.rmvb";
    return SourcePath.substr(0, dot) + "_muxed.rmvb";
}

} // namespace mdlAttachment
