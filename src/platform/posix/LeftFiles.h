#pragma once

#include <string>

namespace platform::posix {

// Twelve random hex digits, for a name nobody else is likely to pick.
std::string RandomTail();

// Makes a new file `Start` + RandomTail() inside the folder open at `FolderDescriptor`, exclusively
// (mode 0600, never through a link), and locks it for as long as it is open, so that
// RemoveLeftFiles tells it from one an ended run left; the descriptor, or -1 with errno set.
// `Name` gets the name it was given.
int MakeLockedFile(int FolderDescriptor, const std::string& Start, std::string& Name);

// Removes the files named `Start` + twelve hex digits (as MakeLockedFile makes) in the folder
// open at `InFolder` that runs which have ended left: a live run holds a lock on its own, so a
// file whose lock can be had is nobody's. Only regular files of this user are touched, never
// through a link. Best effort.
void RemoveLeftFiles(int InFolder, const std::string& Start);

// The same for the hidden files that stand in for new files in the folder open at
// `InFolder` (".NAME.tmp-" and twelve hex digits, for any NAME): the next run that writes or
// edits a file there removes what ended runs left beside any output.
void RemoveLeftFilesBeside(int InFolder);

// True when `Name` in the folder open at `FolderDescriptor` still is the file open at `Descriptor`: only then
// is the name ours to remove.
bool StillThere(int FolderDescriptor, const std::string& Name, int Descriptor);

} // namespace platform::posix
