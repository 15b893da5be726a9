#pragma once

#include "host/Folders.h"
#include "host/Status.h"

#include <string>
#include <vector>

// Playing a video with its attached subtitles, and extracting single entries; works on the
// bundle copy that mdlAttachment::LoadAttachment made (LoadedAttachment::Bundle).
namespace mdlPlayer {

inline constexpr const char* kPlayerName = "mplayerc.exe";

// The player's arguments: the video's absolute path, then "/sub" and the temporary file of
// each name (TempFolder + SafeFileName(name)), then "/PLAY".
std::vector<std::string> PlayerArguments(const std::string& VideoPath,
                                         const std::vector<std::string>& Names,
                                         const std::string& TempFolder);

// Extracts every entry of Names from the bundle at BundlePath into a folder of this play's
// own inside Places.Temp and starts mplayerc.exe in Places.Program with PlayerArguments(),
// without waiting. Fails with a message naming the player's path when it is missing or
// cannot start (also when it reports at once that it cannot play), or naming the cause
// when there is no temporary folder.
host::Status PlayWithSubtitles(const std::string& VideoPath, const std::vector<std::string>& Names,
                               const std::string& BundlePath, const host::Folders& Places);

// Where ExtractEntry puts Name inside Folder: host::JoinPath(Folder, SafeFileName(Name)), so
// just SafeFileName(Name) (the current folder) for "".
std::string EntryTarget(const std::string& Folder, const std::string& Name);

// Writes the entry Name of the bundle at BundlePath to EntryTarget(Folder, Name). An
// existing file is kept (failure naming it) unless Replace. Written holds the path written.
host::Status ExtractEntry(const std::string& Name, const std::string& Folder, bool Replace,
                          const std::string& BundlePath, std::string& Written);

} // namespace mdlPlayer
