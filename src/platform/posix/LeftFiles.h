#pragma once

#include <string>

namespace platform::posix {

// Twelve random hex digits, for a name nobody else is likely to pick.
std::string RandomTail();

// Makes a new file `start` + RandomTail() inside the folder open at `folder`, exclusively
// (mode 0600, never through a link), and locks it for as long as it is open, so that
// RemoveLeftFiles tells it from one an ended run left; the descriptor, or -1 with errno set.
// `name` gets the name it was given.
int MakeLockedFile(int folder, const std::string& start, std::string& name);

// Removes the files named `start` + twelve hex digits (as MakeLockedFile makes) in the folder
// open at `folder` that runs which have ended left: a live run holds a lock on its own, so a
// file whose lock can be had is nobody's. Only regular files of this user are touched, never
// through a link. Best effort.
void RemoveLeftFiles(int folder, const std::string& start);

// True when `name` in the folder open at `folder` still is the file open at `fd`: only then
// is the name ours to remove.
bool StillThere(int folder, const std::string& name, int fd);

} // namespace platform::posix
