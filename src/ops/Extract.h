#pragma once

#include "platform/Status.h"

#include <string>

// Writing entries of a loaded attachment (LoadedAttachment::Bundle) to files: the one road
// the command line, the window and the player take.
namespace ops {

// The plain file name an entry is written under: platform::SafeFileName of its name as text.
std::string EntryFileName(const std::string& Name);

// Where ExtractEntry puts Name inside Folder: platform::JoinPath(Folder, EntryFileName(Name)),
// so just EntryFileName(Name) (the current folder) for "".
std::string EntryTarget(const std::string& Folder, const std::string& Name);

// Writes the entry Name of the bundle at BundlePath to Target, which appears only when
// complete. An existing file there is kept (failure naming it) unless Replace.
platform::Status ExtractTo(const std::string& BundlePath, const std::string& Name, const std::string& Target,
                           bool Replace);

// ExtractTo(BundlePath, Name, EntryTarget(Folder, Name), Replace); Written holds the path
// written.
platform::Status ExtractEntry(const std::string& Name, const std::string& Folder, bool Replace,
                              const std::string& BundlePath, std::string& Written);

} // namespace ops
