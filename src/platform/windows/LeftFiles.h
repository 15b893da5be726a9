#pragma once

#include <string>

namespace platform::windows {

// Removes the files named `Start` + six random letters and digits (as RandomTail() gives) in
// `InFolder` that runs which ended left. The system deletes such a file when its run ends,
// however it ends, except by a power cut; a live run holds its own without sharing, so only a
// file that opens with no sharing at all is one of the ended. Only files with every attribute
// of `Attributes` are taken; links and folders of that name are left alone. Best effort.
void RemoveLeftFiles(const std::string& InFolder, const std::string& Start, unsigned long Attributes);

// The same for the hidden files that stand in for new files in `InFolder` (".NAME.tmp-" and
// six letters and digits, for any NAME): a new file there removes what ended runs left
// beside any output.
void RemoveLeftFilesBeside(const std::string& InFolder);

} // namespace platform::windows
