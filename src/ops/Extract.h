#pragma once

#include "format/Bundle.h"
#include "ops/Load.h"
#include "platform/Paths.h"
#include "platform/Status.h"

#include <string>
#include <vector>

// Writing entries of a loaded attachment to files: the one road the command line and the
// window take.
namespace ops {

// The plain file name an entry is written under: platform::SafeFileName of its name as text.
std::string EntryFileName(const std::string& Name);

// The same by the rules of the file system the file goes to (platform::RulesOf): the Windows
// form of the name on FAT, exFAT and NTFS.
std::string EntryFileName(const std::string& Name, const platform::FileSystemRules& Rules);

// Where ExtractEntry puts Name inside Folder: platform::JoinPath(Folder, EntryFileName(Name,
// the rules of Folder)), so just that name (the current folder) for "".
std::string EntryTarget(const std::string& Folder, const std::string& Name);

// Writes the entry Name of Loaded (the first of that name) to Target, which appears only
// when complete. An existing file there is kept (failure naming it) unless Replace. The
// entry is read through Loaded.Source(), never opened again.
platform::Status ExtractTo(const LoadedAttachment& Loaded, const std::string& Name, const std::string& Target,
                           bool Replace);

// Writes the whole entry Found, as a walk of the bundle in Source gave it, to Target; the
// same checks and messages as ExtractTo. The way to write one of several entries of a name.
platform::Status ExtractFoundTo(const platform::File& Source, const bundle::Entry& Found, const std::string& Target,
                                bool Replace);

// The file names under which Names, written together into one folder, go: EntryFileName of
// each, made distinct where they would coincide by " (2)", " (3)"... before the extension
// ("same.srt", "same (2).srt"). The n-th .idx and the n-th .sub of one base name get the
// same number (the first one's, where the second finds it free), so that a VobSub pair
// keeps one base name.
std::vector<std::string> DistinctFileNames(const std::vector<std::string>& Names);
// The same for the folder Folder, by the rules of its file system: names that differ in the
// case of letters alone coincide where it folds case, and are made safe by Windows's rules
// where those hold.
std::vector<std::string> DistinctFileNames(const std::vector<std::string>& Names, const std::string& Folder);

// ExtractTo(Loaded, Name, EntryTarget(Folder, Name), Replace); Written holds the path
// written.
platform::Status ExtractEntry(const std::string& Name, const std::string& Folder, bool Replace,
                              const LoadedAttachment& Loaded, std::string& Written);

} // namespace ops
