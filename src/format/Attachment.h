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
// While an edit in place runs, a second copy of the new chunk and trailer stands beyond the
// old end, preceded by an edit record that tells where the video proper ends and where the
// chunk belongs, so that an interrupted edit is finished or undone by the next one:
//
//   record:  FF FF FF FF | "SUBVIDEO" | FF FF FF FF | video end, 16 hex digits |
//            chunk offset, 16 hex digits | FF FF FF FF
namespace attachment {

inline constexpr std::size_t kChunkHeaderSize = 10;
inline constexpr std::size_t kTrailerSize = 36;
inline constexpr std::size_t kGuardSize = 24;
inline constexpr std::size_t kEditRecordSize = 52;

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

// What an edit record says: the video proper ends at VideoEnd, the chunk belongs at ChunkAt.
struct EditRecord {
    std::uint64_t VideoEnd = 0;
    std::uint64_t ChunkAt = 0;
};

// The 52-byte edit record for a video of VideoEnd bytes whose chunk belongs at ChunkAt.
std::array<std::uint8_t, kEditRecordSize> MakeEditRecord(const EditRecord& Record);

// The edit record at Bytes; none when it is not one or its numbers are inconsistent.
std::optional<EditRecord> ReadEditRecord(const std::uint8_t* Bytes);

} // namespace attachment
