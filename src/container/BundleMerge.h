#pragma once

#include "bundle/mdlBundleFile.h"
#include "container/mdlAttachment.h"
#include "host/File.h"
#include "host/Status.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Building the bundle of a video whose attachment changes: the entries it already holds
// followed by new subtitle files. Shared by the mux (a source that already carries an
// attachment) and the edits in place.
namespace mdlBundleMerge {

// A video's attachment as it stands: where it lies and its whole entries (offsets in the
// video). Damaged: it was found but does not read cleanly; Entries then stops before the
// damage.
struct Existing {
    mdlAttachment::Location Where;
    std::vector<mdlBundleFile::BundleEntry> Entries;
    bool Damaged = false;
};

// Locates the attachment of Video and reads its entries. Only read errors fail.
host::Status ReadExisting(const host::File& Video, Existing& Now);

// One entry of the bundle to build: either data already stored in a file (an existing
// entry, copied from From at Data) or a subtitle file on disk (SourcePath).
struct Planned {
    std::string Name;
    const host::File* From = nullptr; // existing entry: the file that holds its data
    std::int64_t Data = 0;
    std::int64_t Size = 0;
    std::string SourcePath;           // new entry: the subtitle file
};

// The plan for Existing (whole entries of the current bundle, data in From) plus the files
// of SubtitlePaths, each named by its file name: a file whose name equals an existing
// entry's (ignoring the case of A-Z) takes that entry's place, under its own name; the
// others go after the existing entries in their order. Fails, naming both paths, when two
// files of SubtitlePaths would get the same name, and naming the file when one can't be
// read as a regular file or has no file name.
host::Status PlanBundle(const std::vector<mdlBundleFile::BundleEntry>& Existing, const host::File* From,
                        const std::vector<std::string>& SubtitlePaths, std::vector<Planned>& Plan);

// The number of bytes WriteBundle writes for Plan.
std::int64_t PlannedLength(const std::vector<Planned>& Plan);

// Fails when the bundle of Plan is larger than a chunk holds (its 32-bit size counts the
// chunk header too): "The subtitles are too large to attach to TARGET: " + Holds + " N
// bytes, at most M fit in the chunk".
host::Status CheckFits(const std::string& Target, const std::string& Holds, const std::vector<Planned>& Plan);

// Writes the planned entries, in order, as a bundle into the empty file at BundlePath, in
// bounded pieces: exactly PlannedLength(Plan) bytes, or a failure. Fails with a message
// naming the file that could not be read or written.
host::Status WriteBundle(const std::vector<Planned>& Plan, const std::string& BundlePath);

// Gathers bytes in one buffer of a million bytes and writes it out, one piece after the
// other from Start on, whenever it is full: bounded memory and few writes.
class PieceWriter {
public:
    PieceWriter(host::File& To, std::int64_t Start);

    host::Status Put(const void* Bytes, std::size_t Size);
    // Appends `Size` bytes of From at `Offset`, read straight into the buffer; a file that
    // ends sooner is a failure (it changed while being read).
    host::Status Copy(const host::File& From, std::int64_t Offset, std::int64_t Size);
    // Writes what the buffer still holds.
    host::Status Flush();

private:
    host::File& to_;
    std::vector<char> buffer_;
    std::int64_t next_; // where the next piece goes
};

} // namespace mdlBundleMerge
