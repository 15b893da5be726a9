#pragma once

#include "bundle/mdlBundleFile.h"
#include "host/File.h"
#include "host/Status.h"

#include <string>
#include <vector>

// Building the bundle of a video whose attachment changes: the entries it already holds
// followed by new subtitle files. Shared by the mux (a source that already carries an
// attachment) and the edits in place.
namespace mdlBundleMerge {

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
// entry's (ignoring the case of A-Z) takes that entry's place and name, the others go after
// the existing entries in their order. Fails, naming both paths, when two files of
// SubtitlePaths would get the same name, and naming the file when one can't be read as a
// regular file or has no file name.
host::Status PlanBundle(const std::vector<mdlBundleFile::BundleEntry>& Existing, const host::File* From,
                        const std::vector<std::string>& SubtitlePaths, std::vector<Planned>& Plan);

// Writes the planned entries, in order, as a bundle into the empty file at BundlePath, in
// bounded pieces. Fails with a message naming the file that could not be read or written.
host::Status WriteBundle(const std::vector<Planned>& Plan, const std::string& BundlePath);

} // namespace mdlBundleMerge
