#include "format/Attachment.h"

#include "format/ByteOrder.h"
#include "format/Crc32c.h"

#include <cstring>

namespace attachment {

namespace {

constexpr std::uint8_t kChunkId[4] = {'.', 'S', 'U', 'B'};
constexpr std::uint8_t kMarker[16] = {0xFF, 0xFF, 0xFF, 0xFF, 'S',  'U',  'B',  'T',
                                      'I',  'T',  'L',  'E',  0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::uint8_t kRecordMarker[16] = {0xFF, 0xFF, 0xFF, 0xFF, 'S',  'U',  'B',  'E',
                                            'D',  'I',  'T',  '2',  0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::uint8_t kEarlierRecordMarker[16] = {0xFF, 0xFF, 0xFF, 0xFF, 'S',  'U',  'B',  'V',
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

std::array<std::uint8_t, kChunkHeaderSize> MakeChunkHeader(std::uint32_t BundleLength)
{
    std::array<std::uint8_t, kChunkHeaderSize> header{};
    std::memcpy(header.data(), kChunkId, sizeof kChunkId);
    // The size counts the header itself; the version is 0.
    byteorder::PutU32BE(header.data() + 4, BundleLength + static_cast<std::uint32_t>(kChunkHeaderSize));
    byteorder::PutU16BE(header.data() + 8, 0);
    return header;
}

std::optional<std::uint32_t> ReadChunkSize(const std::uint8_t* Header)
{
    if (std::memcmp(Header, kChunkId, sizeof kChunkId) != 0) return std::nullopt;
    return byteorder::GetU32BE(Header + 4);
}

std::array<std::uint8_t, kTrailerSize> MakeTrailer(std::uint64_t ChunkOffset)
{
    std::array<std::uint8_t, kTrailerSize> trailer{};
    std::memcpy(trailer.data(), kMarker, sizeof kMarker);
    PutHex(trailer.data() + 16, ChunkOffset);
    std::memcpy(trailer.data() + 32, kClosing, sizeof kClosing);
    return trailer;
}

std::optional<std::uint64_t> ReadTrailer(const std::uint8_t* Trailer)
{
    std::uint64_t offset = 0;
    if (std::memcmp(Trailer, kMarker, sizeof kMarker) != 0 || !GetHex(Trailer + 16, offset)) return std::nullopt;
    return offset;
}

std::array<std::uint8_t, kGuardSize> MakeGuard()
{
    // "INDX", size 20, version 0, 0 entries, stream 0, next index 0: the header of an empty
    // index chunk; the four zero bytes after it let a demuxer that skips it resync.
    std::array<std::uint8_t, kGuardSize> guard{};
    std::memcpy(guard.data(), "INDX", 4);
    byteorder::PutU32BE(guard.data() + 4, 20);
    return guard;
}

bool IsGuard(const std::uint8_t* Bytes) { return std::memcmp(Bytes, MakeGuard().data(), kGuardSize) == 0; }

namespace {

void PutU64BE(std::uint8_t* at, std::uint64_t value)
{
    byteorder::PutU32BE(at, static_cast<std::uint32_t>(value >> 32));
    byteorder::PutU32BE(at + 4, static_cast<std::uint32_t>(value));
}

std::uint64_t GetU64BE(const std::uint8_t* at)
{
    return std::uint64_t{byteorder::GetU32BE(at)} << 32 | byteorder::GetU32BE(at + 4);
}

constexpr std::size_t kRecordChecked = kEditRecordSize - 4;

// The chunk follows the video directly or after the guard.
bool ChunkFollowsVideo(std::uint64_t videoEnd, std::uint64_t chunkAt)
{
    return videoEnd <= chunkAt && (chunkAt - videoEnd == 0 || chunkAt - videoEnd == kGuardSize);
}

} // namespace

std::array<std::uint8_t, kEditRecordSize> MakeEditRecord(const EditRecord& Record)
{
    std::array<std::uint8_t, kEditRecordSize> record{};
    std::memcpy(record.data(), kRecordMarker, sizeof kRecordMarker);
    PutU64BE(record.data() + 16, Record.VideoEnd);
    PutU64BE(record.data() + 24, Record.ChunkAt);
    PutU64BE(record.data() + 32, Record.OldEnd);
    PutU64BE(record.data() + 40, Record.CopyAt);
    PutU64BE(record.data() + 48, Record.CopyLength);
    byteorder::PutU32BE(record.data() + 56, Record.CopyCrc);
    byteorder::PutU32BE(record.data() + kRecordChecked, crc32c::Extend(0, record.data(), kRecordChecked));
    return record;
}

std::optional<EditRecord> ReadEditRecord(const std::uint8_t* Bytes, std::uint64_t RecordAt)
{
    if (std::memcmp(Bytes, kRecordMarker, sizeof kRecordMarker) != 0 ||
        byteorder::GetU32BE(Bytes + kRecordChecked) != crc32c::Extend(0, Bytes, kRecordChecked))
        return std::nullopt;
    EditRecord r;
    r.VideoEnd = GetU64BE(Bytes + 16);
    r.ChunkAt = GetU64BE(Bytes + 24);
    r.OldEnd = GetU64BE(Bytes + 32);
    r.CopyAt = GetU64BE(Bytes + 40);
    r.CopyLength = GetU64BE(Bytes + 48);
    r.CopyCrc = byteorder::GetU32BE(Bytes + 56);
    // A checksum that matches by chance must still not move the video's end: every place
    // has to be where a writer of this format puts it. The sums cannot wrap, each term being
    // below RecordAt.
    const bool inOrder = ChunkFollowsVideo(r.VideoEnd, r.ChunkAt) && r.VideoEnd <= r.OldEnd && r.OldEnd <= RecordAt &&
                         r.ChunkAt <= RecordAt && r.CopyAt <= RecordAt && r.CopyLength >= kChunkHeaderSize &&
                         r.CopyLength <= RecordAt - r.CopyAt && r.CopyAt >= r.OldEnd &&
                         r.CopyAt >= r.ChunkAt + (r.CopyLength + kTrailerSize) && RecordAt % kEditRecordPage == 0 &&
                         RecordAt >= r.CopyAt + r.CopyLength;
    if (!inOrder) return std::nullopt;
    return r;
}

std::optional<EarlierEditRecord> ReadEarlierEditRecord(const std::uint8_t* Bytes)
{
    // The record is only ever written whole, so all of it is checked: a stray match inside
    // video bytes must not move the video's end.
    if (std::memcmp(Bytes, kEarlierRecordMarker, sizeof kEarlierRecordMarker) != 0 ||
        std::memcmp(Bytes + 48, kClosing, sizeof kClosing) != 0)
        return std::nullopt;
    EarlierEditRecord record;
    if (!GetHex(Bytes + 16, record.VideoEnd) || !GetHex(Bytes + 32, record.ChunkAt)) return std::nullopt;
    if (!ChunkFollowsVideo(record.VideoEnd, record.ChunkAt)) return std::nullopt;
    return record;
}

} // namespace attachment
