#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// The ".SUB" attachment: a chunk laid out like a RealMedia chunk after the video's last
// byte, and the locator trailer after it that tells readers where the chunk starts.
//
//   chunk:   ".SUB" | size (32-bit big-endian, bundle length + 10) | version (16-bit, 0) | bundle
//   trailer: FF FF FF FF | "SUBTITLE" | FF FF FF FF | chunk offset, 16 upper-case hex digits | FF FF FF FF
//
// The writer puts a guard before the chunk, an empty RealMedia index chunk and four zero
// bytes, so that players which walk the chunks stop (or resync) there instead of reading
// the attachment as media:
//
//   guard:   "INDX" | size 20 (32-bit) | version 0 (16-bit) | 0 entries (32-bit) |
//            stream 0 (16-bit) | next index 0 (32-bit) | 00 00 00 00
//
// While an edit in place runs, the file grows past its old end by a copy of the new chunk
// and, last, in a 4 KiB page of its own, an edit record that tells where everything lies
// and carries a checksum of the copy, so that a reader (or the next edit) takes the copy only
// when all of it reached the disk and otherwise reads the old attachment:
//
//   record:  FF FF FF FF | "SUBEDIT2" | FF FF FF FF | video end | chunk offset |
//            old end of the file | copy offset | copy length (each 64-bit big-endian) |
//            CRC-32C of the copy | CRC-32C of the 60 bytes before (each 32-bit)
//
// Earlier versions wrote a shorter record right before a copy that had its own trailer:
//
//   earlier record: FF FF FF FF | "SUBVIDEO" | FF FF FF FF | video end, 16 hex digits |
//                   chunk offset, 16 hex digits | FF FF FF FF
namespace attachment {

inline constexpr std::size_t kChunkHeaderSize = 10;
inline constexpr std::size_t kTrailerSize = 36;
inline constexpr std::size_t kGuardSize = 24;
inline constexpr std::size_t kEditRecordSize = 64;
inline constexpr std::size_t kEarlierEditRecordSize = 52;
// The record stands alone at the start of a page of this size.
inline constexpr std::size_t kEditRecordPage = 4096;

// The 10-byte chunk header for a bundle of BundleLength bytes (BundleLength + 10 must fit
// in a signed 32-bit value).
std::array<std::uint8_t, kChunkHeaderSize> MakeChunkHeader(std::uint32_t BundleLength);

// The chunk size field (bundle length + 10) of the header at Header, whose first 8 bytes
// are read; none when they do not start with ".SUB".
std::optional<std::uint32_t> ReadChunkSize(const std::uint8_t* Header);

// The 36-byte locator trailer for a chunk at ChunkOffset.
std::array<std::uint8_t, kTrailerSize> MakeTrailer(std::uint64_t ChunkOffset);

// The chunk offset of the trailer at Trailer, whose first 32 bytes are read; none when the
// marker differs in any byte or the 16 digits are not hexadecimal (either letter case is
// accepted).
std::optional<std::uint64_t> ReadTrailer(const std::uint8_t* Trailer);

// The 24-byte guard written between the video and the chunk.
std::array<std::uint8_t, kGuardSize> MakeGuard();

// True when the 24 bytes at Bytes are exactly the guard.
bool IsGuard(const std::uint8_t* Bytes);

// What an edit record says. The copy is the new chunk (header and bundle, no trailer) at
// CopyAt; once the edit is done the chunk stands at ChunkAt, after the video's VideoEnd
// bytes, and the file ends with its trailer. OldEnd is the length of the file before.
struct EditRecord {
    std::uint64_t VideoEnd = 0;
    std::uint64_t ChunkAt = 0;
    std::uint64_t OldEnd = 0;
    std::uint64_t CopyAt = 0;
    std::uint64_t CopyLength = 0;
    std::uint32_t CopyCrc = 0; // CRC-32C of the copy's CopyLength bytes
};

// The 64-byte record of an edit; its own checksum is computed here.
std::array<std::uint8_t, kEditRecordSize> MakeEditRecord(const EditRecord& Record);

// The edit record at Bytes, which stands at RecordAt; none unless its marker and its own
// checksum match and its places are in order: the chunk right after the video or its
// guard, the copy after both the old end and the chunk's new tail, the record after the
// copy at the start of a page.
std::optional<EditRecord> ReadEditRecord(const std::uint8_t* Bytes, std::uint64_t RecordAt);

// What a record of earlier versions says: the video proper ends at VideoEnd, the chunk
// belongs at ChunkAt.
struct EarlierEditRecord {
    std::uint64_t VideoEnd = 0;
    std::uint64_t ChunkAt = 0;
};

// The earlier record at Bytes (52 bytes); none when it is not one or its numbers are
// inconsistent. Such records are only read: files left by an interrupted edit of an
// earlier version stay readable and editable.
std::optional<EarlierEditRecord> ReadEarlierEditRecord(const std::uint8_t* Bytes);

} // namespace attachment
