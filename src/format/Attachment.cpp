#include "format/Attachment.h"

#include "format/ByteOrder.h"
#include "format/Crc32c.h"

#include <cstring>
#include <span>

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
constexpr std::uint8_t kIndexId[4] = {'I', 'N', 'D', 'X'};
constexpr char kHexDigits[] = "0123456789ABCDEF";

constexpr std::size_t kHexDigitCount = 16;
// The index chunk of the guard: its header alone, with no entries.
constexpr std::uint32_t kEmptyIndexSize = 20;

int HexValue(std::uint8_t c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return 10 + (c - 'A');
    if (c >= 'a' && c <= 'f') return 10 + (c - 'a');
    return -1;
}

// Writes `value` as 16 upper-case hexadecimal digits, most significant first.
void PutHex(byteorder::Writer& out, std::uint64_t value)
{
    const std::span<std::uint8_t> digits = out.Take(kHexDigitCount);
    for (std::size_t i = 0; i < kHexDigitCount; ++i) {
        const auto nibble = static_cast<unsigned>((value >> (4 * (kHexDigitCount - 1 - i))) & 0xFu);
        digits[i] = static_cast<std::uint8_t>(kHexDigits[nibble]);
    }
}

// Reads 16 hexadecimal digits of either letter case; false for anything else.
bool GetHex(byteorder::Reader& in, std::uint64_t& value)
{
    std::uint64_t read = 0;
    for (const std::uint8_t c : in.Take(kHexDigitCount)) {
        const int digit = HexValue(c);
        if (digit < 0) return false;
        read = (read << 4) | static_cast<std::uint64_t>(digit);
    }
    value = read;
    return true;
}

// The bytes the readers look at: a header's identifier and size, a trailer without its
// closing bytes.
constexpr std::size_t kChunkSizeRead = sizeof kChunkId + sizeof(std::uint32_t);
constexpr std::size_t kTrailerRead = sizeof kMarker + kHexDigitCount;

// The chunk follows the video directly or after the guard.
bool ChunkFollowsVideo(std::uint64_t videoEnd, std::uint64_t chunkAt)
{
    return videoEnd <= chunkAt && (chunkAt - videoEnd == 0 || chunkAt - videoEnd == kGuardSize);
}

} // namespace

std::array<std::uint8_t, kChunkHeaderSize> MakeChunkHeader(std::uint32_t BundleLength)
{
    std::array<std::uint8_t, kChunkHeaderSize> header{};
    byteorder::Writer out(header);
    out.PutBytes(kChunkId);
    // The size counts the header itself; the version is 0.
    out.PutU32(BundleLength + static_cast<std::uint32_t>(kChunkHeaderSize));
    out.PutU16(0);
    return header;
}

std::optional<std::uint32_t> ReadChunkSize(const std::uint8_t* Header)
{
    byteorder::Reader in({Header, kChunkSizeRead});
    if (!in.Matches(kChunkId)) return std::nullopt;
    return in.GetU32();
}

std::array<std::uint8_t, kTrailerSize> MakeTrailer(std::uint64_t ChunkOffset)
{
    std::array<std::uint8_t, kTrailerSize> trailer{};
    byteorder::Writer out(trailer);
    out.PutBytes(kMarker);
    PutHex(out, ChunkOffset);
    out.PutBytes(kClosing);
    return trailer;
}

std::optional<std::uint64_t> ReadTrailer(const std::uint8_t* Trailer)
{
    byteorder::Reader in({Trailer, kTrailerRead});
    std::uint64_t offset = 0;
    if (!in.Matches(kMarker) || !GetHex(in, offset)) return std::nullopt;
    return offset;
}

std::array<std::uint8_t, kGuardSize> MakeGuard()
{
    // The header of an empty index chunk; the four zero bytes after it let a demuxer that
    // skips it resync.
    std::array<std::uint8_t, kGuardSize> guard{};
    byteorder::Writer out(guard);
    out.PutBytes(kIndexId);
    out.PutU32(kEmptyIndexSize);
    out.PutU16(0); // version
    out.PutU32(0); // entries
    out.PutU16(0); // stream
    out.PutU32(0); // next index
    out.PutU32(0); // for the resync
    return guard;
}

bool IsGuard(const std::uint8_t* Bytes) { return std::memcmp(Bytes, MakeGuard().data(), kGuardSize) == 0; }

std::array<std::uint8_t, kEditRecordSize> MakeEditRecord(const EditRecord& Record)
{
    std::array<std::uint8_t, kEditRecordSize> record{};
    byteorder::Writer out(record);
    out.PutBytes(kRecordMarker);
    out.PutU64(Record.VideoEnd);
    out.PutU64(Record.ChunkAt);
    out.PutU64(Record.OldEnd);
    out.PutU64(Record.CopyAt);
    out.PutU64(Record.CopyLength);
    out.PutU32(Record.CopyCrc);
    const std::span<const std::uint8_t> checked = out.Written();
    out.PutU32(crc32c::Extend(0, checked.data(), checked.size()));
    return record;
}

std::optional<EditRecord> ReadEditRecord(const std::uint8_t* Bytes, std::uint64_t RecordAt)
{
    byteorder::Reader in({Bytes, kEditRecordSize});
    if (!in.Matches(kRecordMarker)) return std::nullopt;
    EditRecord r;
    r.VideoEnd = in.GetU64();
    r.ChunkAt = in.GetU64();
    r.OldEnd = in.GetU64();
    r.CopyAt = in.GetU64();
    r.CopyLength = in.GetU64();
    r.CopyCrc = in.GetU32();
    const std::span<const std::uint8_t> checked = in.Read();
    if (in.GetU32() != crc32c::Extend(0, checked.data(), checked.size())) return std::nullopt;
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
    byteorder::Reader in({Bytes, kEarlierEditRecordSize});
    EarlierEditRecord record;
    if (!in.Matches(kEarlierRecordMarker) || !GetHex(in, record.VideoEnd) || !GetHex(in, record.ChunkAt) ||
        !in.Matches(kClosing))
        return std::nullopt;
    if (!ChunkFollowsVideo(record.VideoEnd, record.ChunkAt)) return std::nullopt;
    return record;
}

} // namespace attachment
