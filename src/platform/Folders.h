#pragma once

#include "platform/File.h"
#include "platform/Status.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace platform {

// The places the program works in. Operations take them as a value so that tests and
// several callers never share working files by accident.
struct Places {
    std::string Program;        // folder of the executable, no trailing separator
    std::string Work;           // holds the runs' working files, no trailing separator; "" when none will do
    std::string Temp;           // private temporary folder ending with a separator, "" when unavailable
    std::string WorkTried = {}; // when Work is "": the folders tried, each with why it was refused
};

// A folder opened once and checked, so that nobody else can steer what is made in it: files
// and folders inside are made through its handle, never through a link (POSIX: relative to
// its descriptor with O_NOFOLLOW; Windows: the folder is held without delete sharing, so it
// can't be renamed or replaced, and no reparse point is followed). Move-only.
class Folder : public Held {
public:
    // Opens the folder at `PathToOpen` (the last component no link) when nobody but this user can
    // change what it holds. POSIX: the folder is the user's own and only its owner may write
    // it (with Tighten, a folder of the user's that others could reach is made 0700 first),
    // and every folder above it belongs to the user or root and, where others may write it,
    // has the sticky bit. Windows: a real folder, no reparse point. A failure's message is the
    // cause alone.
    Status Open(const std::string& PathToOpen, bool Tighten = false);

    // Makes a new file `Name` inside, which must not exist (a link there counts as existing),
    // and opens it for reading and writing (mode 0600 on POSIX); `Made.Path()` is the folder's path
    // joined with it.
    Status MakeFile(const std::string& Name, File& Made) const;

    // Makes a new folder `Prefix` + random characters inside, private to the user, and opens
    // it; `Name` gets the name it was given.
    Status MakeFolder(const std::string& Prefix, Folder& Made, std::string& Name) const;

    // Removes the folder `Name` inside and everything in it; links in it are removed, never
    // followed. Best effort.
    void RemoveFolder(const std::string& Name) const;

    // Removes the folders inside whose names start with `Prefix` and that were last changed
    // longer than `Age` ago (links named so are left). Best effort.
    void RemoveFoldersOlderThan(const std::string& Prefix, std::chrono::seconds Age) const;
};

// The failure for a working file `Prefix` when Places has no work folder: it names the
// folders tried, each with why it was refused.
Status NoWorkFolder(const Places& Places, const std::string& Prefix);

// Folder of the running executable, without a trailing separator (except a root: "/", "C:\").
// Where the system can't name the running program (POSIX has no call for it), the path that
// RememberProgramPath() was given at the start; "" when neither tells.
std::string ProgramFolder();

// Remembers the path the program was started by (argv[0]), resolved against the current
// folder and, for a bare name, the PATH: called once at the start of main, before anything
// changes the current folder. Nothing to remember where the system names the program itself.
void RememberProgramPath(const char* ProgramArgument);

// The user's cache folder for the program, made when missing and checked as Folder::Open
// does (Tighten): POSIX $XDG_CACHE_HOME/tarnwick or ~/.cache/tarnwick (created 0700),
// Windows %LOCALAPPDATA%\tarnwick. No trailing separator. "" with `Why` set when it can't
// be had or is refused.
std::string CacheFolder(std::string& Why);

// The first folder that Folder::Open accepts and this user can write, in this order: the
// program folder, the cache folder, the private temporary folder (`Temp`, which ends with a
// separator). No trailing separator; "" when none will do, and `Tried` then names each folder
// tried with why it was refused.
std::string WorkFolder(const std::string& Program, const std::string& Temp, std::string& Tried);

// Ok when files can be made in `FolderPath` ("" is the current folder); else a failure whose
// message is the cause alone.
Status CheckWritableFolder(const std::string& FolderPath);

// Makes the folder `Path` and every missing folder above it (as mkdir -p does, with the
// usual mode); an existing folder is fine. A failure's message is the cause alone. On POSIX a
// link on the way that the kernel's rule for shared folders would not let this user follow
// is refused (posix/Links.h), wherever it stands in the path.
Status CreateFolders(const std::string& Path);

// Makes a new folder `Prefix` + six random characters, private to the user, and puts its
// path (without a trailing separator) in `Made`; a failure's message is the cause alone.
Status MakePrivateFolder(const std::string& Prefix, std::string& Made);

// The user's private temporary folder, ending with a separator. POSIX: "tarnwick-<uid>"
// under $TMPDIR or /tmp, created with mode 0700 and accepted by Folder::Open (Tighten): so
// a $TMPDIR that others may write without the sticky bit is refused. Windows: "tarnwick"
// under GetTempPathW (the user's own), a real folder (no reparse point). "" when no such
// folder can be had.
std::string PrivateTempFolder();

// ProgramFolder(), PrivateTempFolder() and WorkFolder() of them.
Places DefaultPlaces();

} // namespace platform
