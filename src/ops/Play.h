#pragma once

#include "format/Bundle.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/Status.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Playing a video with its attached subtitles, read where ops::Load found them.
namespace ops {

inline constexpr const char* kPlayerName = "mplayerc.exe";

// The player's arguments: the video's absolute path, then "/sub" and the temporary file of
// each name (TempFolder + its DistinctFileNames), the name at First first (the one the user
// chose), then "/PLAY". A VobSub .sub is left out where the .idx of its base name is handed
// over: the player finds the .sub beside it.
std::vector<std::string> PlayerArguments(const std::string& VideoPath, const std::vector<std::string>& Names,
                                         const std::string& TempFolder, std::optional<std::size_t> First = {});

// Extracts every entry of Names (the n-th of a name from the n-th of Entries of that name,
// whose offsets are in Source) into a folder of this play's own inside Places.Temp, each file
// made there exclusively and never through a link, and starts mplayerc.exe in
// Places.Program with PlayerArguments(), without waiting. Nothing but the entries' data is
// written. Fails with a message naming the player's path when it is missing or cannot start
// (also when it reports at once that it cannot play), or naming the cause when there is no
// temporary folder.
platform::Status PlayWithSubtitles(const std::string& VideoPath, const std::vector<std::string>& Names,
                                   const platform::File& Source, const std::vector<bundle::Entry>& Entries,
                                   const platform::Places& Places, std::optional<std::size_t> First = {});

} // namespace ops
