#pragma once

#include "format/Attachment.h"
#include "platform/File.h"
#include "platform/Status.h"

#include <cstdint>
#include <optional>

namespace ops {

// A file without a trailer at its end is searched backwards in blocks of this many bytes
// that start at multiples of 4096, so in a file whose length is such a multiple the blocks
// end at multiples of it from the end.
inline constexpr std::int64_t kSearchBlock = std::int64_t{1} << 17;

// Where the parts of a video file lie. Without an attachment VideoEnd and ChunkAt are the
// file's length and Found is false.
struct Location {
    bool Found = false;
    std::int64_t FileLength = 0;
    std::int64_t VideoEnd = 0;    // length of the video proper: the bytes before any guard
    std::int64_t ChunkAt = 0;     // offset of the ".SUB" chunk: VideoEnd, or VideoEnd + 24 after a guard
    std::int64_t BundleStart = 0; // the bundle to read (in an interrupted edit: its newest whole copy)
    std::int64_t BundleLength = 0;
    // Where the bytes that belong to the attachment end: its trailer, or what an edit cut
    // short left after it (zeros alone, or a record and its copy). FileLength unless bytes
    // of something else follow.
    std::int64_t OwnEnd = 0;
    // An edit in place cut short: the record that ends the file. When the copy it names
    // reached the disk whole (PendingCopyWhole), that copy is the attachment found; else the
    // attachment is the one the file had before the edit began, within its first
    // Pending->OldEnd bytes.
    std::optional<attachment::EditRecord> Pending;
    bool PendingCopyWhole = false;
};

// Finds the attachment of an open video. A file that ends in the record of an edit cut
// short is read as that record says, once the file bears it out: zeros past the old end
// where the edit writes nothing, and the old attachment (or none) within the old end as the
// record says the file stood, or, once the copy is whole, what rewriting the tail in place
// keeps of it; then the new chunk when its copy's checksum matches, else the old attachment.
// A record the file does not bear out is taken for foreign bytes. Otherwise, in this order:
//  1. a locator trailer in the last 36 bytes that frames its chunk: ".SUB" at its offset and
//     the chunk reaching the trailer by its size field or by the walk of its bundle;
//  2. otherwise, within the last 64 MiB, the trailer marker nearest the end that frames its
//     chunk in the same way (a file with bytes after its trailer; an edit cut short, whose
//     zeros alone follow a bundle that reads cleanly, or an earlier version's record and
//     copy after zeros: then OwnEnd is the end of the file);
//  3. otherwise, within the last 64 MiB, the ".SUB" header nearest the end whose size
//     reaches exactly the end of the file and whose bundle reads cleanly (no trailer).
// Then VideoEnd and ChunkAt: from an earlier version's edit record that stands right before
// the chunk found (an edit of that version cut short), else the chunk's offset, less 24 when a guard precedes it.
// Not finding anything is no failure (Found is false); read errors are.
platform::Status Locate(const platform::File& Video, Location& Where);

} // namespace ops
