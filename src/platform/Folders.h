#pragma once

#include "platform/Status.h"

#include <string>

namespace platform {

// The places the program works in. Operations take them as a value so that tests and
// several callers never share working files by accident.
struct Folders {
    std::string Program; // folder of the executable, no trailing separator
    std::string Work;    // holds the runs' working files, no trailing separator
    std::string Temp;    // private temporary folder ending with a separator, "" when unavailable
};

// Folder of the running executable, without a trailing separator (except a root: "/", "C:\").
std::string ProgramFolder();

// `Program` when the program folder is writable, else the user's cache folder: POSIX
// $XDG_CACHE_HOME/tarnwick or ~/.cache/tarnwick (created 0700), Windows
// %LOCALAPPDATA%\tarnwick. No trailing separator.
std::string WorkFolder(const std::string& Program);

// Ok when files can be made in `folder` ("" is the current folder); else a failure whose
// message is the cause alone.
Status CheckWritableFolder(const std::string& folder);

// Makes the folder `path` and every missing folder above it (as mkdir -p does, with the
// usual mode); an existing folder is fine. A failure's message is the cause alone.
Status CreateFolders(const std::string& path);

// Makes a new folder `prefix` + six random characters, private to the user, and puts its
// path (without a trailing separator) in `made`; a failure's message is the cause alone.
Status MakePrivateFolder(const std::string& prefix, std::string& made);

// The user's private temporary folder, ending with a separator. POSIX: "tarnwick-<uid>"
// under $TMPDIR or /tmp, created with mode 0700 and checked to be a real folder (not a link)
// owned by the user with no access for others. Windows: "tarnwick" under GetTempPathW (the
// user's own), a real folder (no reparse point). "" when no such folder can be had.
std::string PrivateTempFolder();

// ProgramFolder(), WorkFolder() of it and PrivateTempFolder().
Folders DefaultFolders();

} // namespace platform
