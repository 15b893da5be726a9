#pragma once

#include "ops/Reporter.h"
#include "platform/Folders.h"
#include "platform/Status.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ops {

// The video proper is copied in pieces of this many bytes, one progress line each.
inline constexpr std::int64_t kVideoPiece = 2097152;

// The output name proposed for a source video: cut at the last "." of the file name, then
// "_muxed.rmvb" (/v.1/clip gives /v.1/clip_muxed.rmvb). "" for an empty source.
std::string MuxedName(const std::string& SourcePath);

// Writes OutputPath: the video part of InputPath byte for byte (all of it, or the bytes
// before its guard and chunk when it already carries an attachment), the guard, the ".SUB"
// chunk and the locator trailer. The bundle holds the source's entries first, then every
// file of SubtitlePaths named by its file name; a file whose name equals a source entry's
// (ignoring the case of A-Z) takes that entry's place. Two files of SubtitlePaths with the
// same name are refused before anything is written. LeaveOut names source entries the
// output goes without (every entry of such a name, compared as lookups do), as if they had
// not been there: a file of that name then goes after the kept entries. A name of LeaveOut
// that the source does not hold is refused before anything is written (the source changed
// since its entries were shown), and so is an output that would hold no entry at all. The
// bundle is built in a working file of this run's own in Places.Work, removed afterwards.
// Progress captions "N %" and yields go to Report. A failure leaves OutputPath as it was;
// a success over an existing output keeps its permission bits, and replaces the file a
// link there leads to. Without MayReplace nothing at OutputPath is replaced: a file made there
// while the mux ran stays, and the mux fails ("it was created while muxing; nothing was
// replaced").
platform::Status Mux(const std::vector<std::string>& SubtitlePaths, const std::string& InputPath,
                     const std::string& OutputPath, const platform::Places& Places, Reporter& Report,
                     const std::vector<std::string>& LeaveOut = {}, bool MayReplace = true);

} // namespace ops
