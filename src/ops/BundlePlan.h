#pragma once

#include "format/Bundle.h"
#include "ops/Locate.h"
#include "platform/File.h"
#include "platform/Status.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Building the bundle of a video whose attachment changes: the entries it already holds
// followed by new subtitle files. Shared by the mux (a source that already carries an
// attachment) and the edits in place.
namespace ops {

inline constexpr const char* kBundleName = "packed.tmp";

// Fails naming both paths when two subtitle files would get the same entry name (ignoring
// the case of A-Z), so that the second could never be reached.
platform::Status CheckDistinctNames(const std::vector<std::string>& SubtitlePaths);

// A video's attachment as it stands: where it lies and its whole entries (offsets in the
// video). Damaged: it was found but does not read cleanly; Entries then stops before the
// damage.
struct Existing {
    Location Where;
    std::vector<bundle::Entry> Entries;
    bool Damaged = false;
};

// Fails, as "Can't WHAT "PATH": ..." naming where the other bytes begin and how many there
// are, when bytes that are not the attachment's follow it (a file joined after a muxed one,
// say): an edit would cost them.
platform::Status CheckNothingFollows(const std::string& What, const std::string& Path, const Location& Where);

// Locates the attachment of Video and reads its entries. Only read errors fail.
platform::Status ReadExisting(const platform::File& Video, Existing& Now);

// One entry of the bundle to build: either data already stored in a file (an existing
// entry, copied from From at Data) or a subtitle file on disk (SourcePath).
struct Planned {
    std::string Name;
    const platform::File* From = nullptr; // existing entry: the file that holds its data
    std::int64_t Data = 0;
    std::int64_t Size = 0;
    std::string SourcePath; // new entry: the subtitle file
};

// One place of a bundle being written: the kept entry or the new file of that Index.
struct Place {
    bool Kept = false;
    std::size_t Index = 0;
};

// Where each entry goes when a bundle is written from the entries it keeps (KeptNames, in
// stored order) and new files (FileNames, the names they are stored under): the kept
// entries in their order, each file in the place of the first kept entry of its name
// (ignoring the case of A-Z) that no earlier file took, under its own name, and the other
// files after them in their order. Names only, so that the window lists what a mux writes.
std::vector<Place> PlaceEntries(const std::vector<std::string>& KeptNames, const std::vector<std::string>& FileNames);

// The plan for Existing (whole entries of the current bundle, data in From) plus the files
// of SubtitlePaths, each named by its file name, placed as PlaceEntries places them.
// Fails, naming both paths, when two files of SubtitlePaths would get the same name, and
// naming the file when one can't be read as a regular file or has no file name.
platform::Status PlanBundle(const std::vector<bundle::Entry>& Existing, const platform::File* From,
                            const std::vector<std::string>& SubtitlePaths, std::vector<Planned>& Plan);

// The number of bytes WriteBundle writes for Plan.
std::int64_t PlannedLength(const std::vector<Planned>& Plan);

// Fails when the bundle of Plan is larger than a chunk holds (its 32-bit size counts the
// chunk header too): "The subtitles are too large to attach to TARGET: " + Holds + " N
// bytes, at most M fit in the chunk".
platform::Status CheckFits(const std::string& Target, const std::string& Holds, const std::vector<Planned>& Plan);

// Writes the planned entries, in order, as a bundle into the empty open file Bundle, the
// data in pieces of bundle::kPiece: exactly PlannedLength(Plan) bytes, or a failure. Fails
// with a message naming the file that could not be read or written.
platform::Status WriteBundle(const std::vector<Planned>& Plan, platform::File& Bundle);

} // namespace ops
