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
// made there exclusively and never through a link, and starts the player that
// platform::FindPlayer finds for Places.Program (mplayerc.exe there first) with
// PlayerArguments(), without waiting. Nothing but the entries' data is written. Fails with a
// message naming the player's path when it cannot start (also when it reports at once that
// it cannot play), saying what to install when there is no player, or naming the cause when
// there is no temporary folder. When only the program of the video's type was found, it gets
// the video alone, and Notice (when given) says so and where the subtitles are; else Notice
// is left empty.
platform::Status PlayWithSubtitles(const std::string& VideoPath, const std::vector<std::string>& Names,
                                   const platform::File& Source, const std::vector<bundle::Entry>& Entries,
                                   const platform::Places& Places, std::optional<std::size_t> First = {},
                                   std::string* Notice = nullptr);

} // namespace ops
