#pragma once

#include <string>

namespace host {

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

// ProgramFolder(), WorkFolder() of it and mdlTemporyDir::TemporyDir().
Folders DefaultFolders();

} // namespace host
