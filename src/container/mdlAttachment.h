#pragma once

#include "bundle/mdlBundleFile.h"
#include "host/File.h"
#include "host/Folders.h"
#include "host/Reporter.h"
#include "host/Status.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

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
namespace mdlAttachment {

inline constexpr std::int64_t kVideoPiece = 2097152;
inline constexpr std::size_t kChunkHeaderSize = 10;
inline constexpr std::size_t kTrailerSize = 36;
inline constexpr std::size_t kGuardSize = 24;
// A file without a trailer at its end is searched backwards in blocks of this many bytes
// that start at multiples of 4096, so in a file whose length is such a multiple the blocks
// end at multiples of it from the end.
inline constexpr std::int64_t kSearchBlock = std::int64_t{1} << 17;
inline constexpr std::size_t kEditRecordSize = 52;
inline constexpr const char* kBundleName = "packed.tmp";
inline constexpr const char* kExtractedName = "extracted.tmp";

inline constexpr const char* kNoSubtitleMessage = "You need add at last 1 subtitle";
inline constexpr const char* kSameFileMessage = "error can't save on the old file";
inline constexpr const char* kNotFoundMessage = "Can't find attached subtitle in this file !";

// Where the parts of a video file lie. Without an attachment VideoEnd and ChunkAt are the
// file's length and Found is false.
struct Location {
    bool Found = false;
    std::int64_t FileLength = 0;
    std::int64_t VideoEnd = 0;     // length of the video proper: the bytes before any guard
    std::int64_t ChunkAt = 0;      // offset of the ".SUB" chunk: VideoEnd, or VideoEnd + 24 after a guard
    std::int64_t BundleStart = 0;  // the bundle to read (in an interrupted edit: its newest whole copy)
    std::int64_t BundleLength = 0;
};

// A video's attachment as the reader loaded it. The bundle is copied into a working file
// of this run's own, which lives as long as this object.
struct LoadedAttachment {
    std::string Video;              // the path it was loaded from
    std::vector<std::string> Names; // every name the bundle yields, in stored order
    std::vector<mdlBundleFile::BundleEntry> Entries; // the whole entries, offsets in the copy
    std::size_t WholeEntries = 0;   // entries whose data is wholly there
    bool Damaged = false;           // the bundle does not read cleanly
    host::WorkFile Bundle;          // the copy of the bundle

    // "" when the bundle reads cleanly; else a message naming the video and saying after
    // how many whole entries the attachment is damaged.
    std::string DamageMessage() const;

    // The names of the whole entries, in stored order: Names without the name of a
    // damaged last entry.
    std::vector<std::string> WholeNames() const;
};

// "damaged after N entries" ("after 1 entry"): how messages tell where an attachment stops
// reading.
std::string DamagedAfter(std::size_t WholeEntries);

// LongToConvert with its bytes reversed; with isInteger only the low 16 bits, swapped and
// widened with their sign. Storing the result in little-endian order puts the value into
// the file in big-endian ("Motorola") order.
std::int32_t ReverseMotorola(std::int32_t LongToConvert, bool isInteger);

// The 10-byte chunk header for a bundle of BundleLength bytes (BundleLength + 10 must fit
// in a signed 32-bit value).
std::array<std::uint8_t, kChunkHeaderSize> ChunkHeader(std::uint32_t BundleLength);

// The 36-byte locator trailer for a chunk at ChunkOffset.
std::array<std::uint8_t, kTrailerSize> LocatorTrailer(std::uint64_t ChunkOffset);

// Reads the chunk offset out of a trailer; false when the marker differs in any byte or
// the 16 digits are not hexadecimal (either letter case is accepted).
bool ParseTrailer(const std::uint8_t* Trailer, std::uint64_t& ChunkOffset);

// The 24-byte guard written between the video and the chunk.
std::array<std::uint8_t, kGuardSize> IndexGuard();

// The 52-byte edit record for a video of VideoEnd bytes whose chunk belongs at ChunkAt.
std::array<std::uint8_t, kEditRecordSize> EditRecord(std::uint64_t VideoEnd, std::uint64_t ChunkAt);

// Reads an edit record; false when it is not one or its numbers are inconsistent.
bool ParseEditRecord(const std::uint8_t* Record, std::uint64_t& VideoEnd, std::uint64_t& ChunkAt);

// Finds the attachment of an open video, in this order:
//  1. a locator trailer in the last 36 bytes whose chunk offset leaves room for the chunk;
//  2. otherwise, within the last 64 MiB, the trailer marker nearest the end whose digits
//     point at a ".SUB" chunk that ends exactly where that marker starts and whose bundle
//     reads cleanly (a file with bytes after its trailer, or an edit cut short);
//  3. otherwise, within the last 64 MiB, the ".SUB" header nearest the end whose size
//     reaches exactly the end of the file and whose bundle reads cleanly (no trailer).
// Then VideoEnd and ChunkAt: from an edit record that stands right before the chunk found
// (an edit that was cut short), else the chunk's offset, less 24 when a guard precedes it.
// Not finding anything is no failure (Found is false); read errors are.
host::Status LocateAttachment(const host::File& Video, Location& Where);

// The output name proposed for a source video: cut at the last "." of the file name, then
// "_muxed.rmvb" (/v.1/clip gives /v.1/clip_muxed.rmvb). "" for an empty source.
std::string MuxedName(const std::string& SourcePath);

// The message for two subtitle files that would get the same entry name (ignoring the case
// of A-Z), so that the second could never be reached; "" when all names differ.
std::string SameNameProblem(const std::vector<std::string>& SubtitlePaths);

// Writes OutputPath: the video part of InputPath byte for byte (all of it, or the bytes
// before its guard and chunk when it already carries an attachment), the guard, the ".SUB"
// chunk and the locator trailer. The bundle holds the source's entries first, then every
// file of SubtitlePaths named by its file name; a file whose name equals a source entry's
// (ignoring the case of A-Z) takes that entry's place. Two files of SubtitlePaths with the
// same name are refused before anything is written. The bundle is built in a working file
// of this run's own in Places.Work, removed afterwards. Progress captions "N %" and yields
// go to Report; every failure goes to Report.Message once, is returned, and leaves
// OutputPath as it was.
host::Status MuxVideo(const std::vector<std::string>& SubtitlePaths, const std::string& InputPath,
                      const std::string& OutputPath, const host::Folders& Places,
                      host::Reporter& Report);

// Finds the attachment of the video at VideoPath and copies its bundle into Loaded.Bundle,
// a new working file in Places.Work; fills the other members of Loaded. A damaged bundle
// still loads (Loaded.Damaged; callers show DamageMessage() once they have shown the
// names). Without an attachment: kNotFoundMessage to Report.Message, returned as the
// failure, Loaded unchanged. Any other failure also goes to Report.Message once.
host::Status LoadAttachment(const std::string& VideoPath, LoadedAttachment& Loaded,
                            const host::Folders& Places, host::Reporter& Report);

// Edits in place: adds the subtitle files to the video's attachment (made when there is
// none). The new bundle is the existing entries in their order, then each new file named by
// its file name; a new file whose name equals an entry's (ignoring the case of A-Z) takes
// that entry's place, under its own name. Refused, with nothing changed: two new files of
// the same name, a damaged attachment, a video that is not a writable regular file, a video
// that another run is editing. The video bytes before the chunk are never written; an edit
// cut short at any point leaves the old attachment or the new one, and the next edit
// completes it. Failures go to Report.Message once and are returned.
host::Status AddToVideo(const std::string& VideoPath, const std::vector<std::string>& SubtitlePaths,
                        const host::Folders& Places, host::Reporter& Report);

// Edits in place: removes the named entries (names compared as lookups do); a name that is
// not there is refused with nothing changed. Removing every entry, or All, gives back the
// video proper byte for byte (guard included in what goes). All also strips a damaged
// attachment; naming entries of a damaged one is refused. Same refusals and guarantees as
// AddToVideo.
host::Status RemoveFromVideo(const std::string& VideoPath, const std::vector<std::string>& Names,
                             bool All, const host::Folders& Places, host::Reporter& Report);

} // namespace mdlAttachment
