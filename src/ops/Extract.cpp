#include "ops/Extract.h"

#include "format/Bundle.h"
#include "format/EntryName.h"
#include "format/SubtitleKinds.h"
#include "platform/File.h"
#include "platform/Folders.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace ops {

using platform::Quoted;
using platform::Status;

std::string EntryFileName(const std::string& Name) { return platform::SafeFileName(bundle::NameText(Name)); }

std::string EntryFileName(const std::string& Name, const platform::FileSystemRules& Rules)
{
    return Rules.WindowsNames ? platform::SafeFileName(bundle::NameText(Name), true) : EntryFileName(Name);
}

std::string EntryTarget(const std::string& Folder, const std::string& Name)
{
    return platform::JoinPath(Folder, EntryFileName(Name, platform::RulesOf(Folder)));
}

namespace {

// Writes the entry Name to Target through `write`, unless a file there is to be kept; a
// failure says why.
Status WriteEntry(const std::string& Name, const std::string& Target, bool Replace,
                  const std::function<Status()>& write)
{
    // This comes before `write` runs, so a target that is to be kept costs no reading of the
    // bundle.
    if (!Replace && platform::PathExists(Target))
        return Status::Fail("Can't extract " + Quoted(Name) + ": " + Quoted(Target) + " already exists");
    if (Status written = write(); !written) {
        // A folder that can't take the file is the likelier cause, and says more than the
        // write's own failure; else that failure (another program holding the target, a full
        // disk, a damaged entry) is what the user needs.
        const Status writable = platform::CheckWritableFolder(platform::FolderOf(Target));
        const std::string cause = writable ? written.Message() : writable.Message();
        return Status::Fail("Can't extract " + Quoted(Name) + " to " + Quoted(Target) + ": " + cause);
    }
    return Status::Ok();
}

} // namespace

Status ExtractTo(const LoadedAttachment& Loaded, const std::string& Name, const std::string& Target, bool Replace)
{
    const bundle::NameLookup lookup(Loaded.Names, Name);
    const auto found = std::find_if(Loaded.Entries.begin(), Loaded.Entries.end(),
                                    [&](const bundle::Entry& entry) { return lookup.Matches(entry.Name); });
    if (found != Loaded.Entries.end()) return ExtractFoundTo(Loaded.Source(), *found, Target, Replace);
    if (std::none_of(Loaded.Names.begin(), Loaded.Names.end(),
                     [&](const std::string& stored) { return lookup.Matches(stored); }))
        return Status::Fail("Can't extract " + Quoted(Name) + ": the attachment holds no such entry");
    // Only the torn last entry has that name.
    return WriteEntry(Name, Target, Replace, [] { return Status::Fail("the entry is damaged"); });
}

Status ExtractFoundTo(const platform::File& Source, const bundle::Entry& Found, const std::string& Target, bool Replace)
{
    return WriteEntry(Found.Name, Target, Replace, [&] {
        return bundle::ExtractAt(Source, Found, Target,
                                 Replace ? platform::NewFile::Replace::Entry : platform::NewFile::Replace::Never);
    });
}

namespace {

// Where the folder folds the case of names, they differ only where they differ ignoring the
// case of letters.
std::vector<std::string> DistinctNames(const std::vector<std::string>& Names, const platform::FileSystemRules& Rules)
{
    const bool foldsCase = Rules.FoldsCase;
    auto key = [&](std::string text) {
        if (foldsCase)
            for (char& c : text)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    std::vector<std::string> files;
    std::set<std::string> used;
    std::map<std::string, int> seen; // how often each base and extension came
    // The number the n-th half of a VobSub pair of a base name took, by base and n: the
    // other half tries it first, so that a number passed over by one half is by both.
    std::map<std::string, int> pairs;
    for (const std::string& name : Names) {
        const std::string file = EntryFileName(name, Rules);
        const std::size_t dot = file.rfind('.');
        const bool hasExtension = dot != std::string::npos && dot > 0;
        const std::string base = hasExtension ? file.substr(0, dot) : file;
        const std::string extension = hasExtension ? file.substr(dot) : "";
        auto numbered = [&](int n) { return n == 1 ? file : base + " (" + std::to_string(n) + ")" + extension; };
        const int nth = ++seen[key(base) + '\0' + key(extension)];
        const bool half = hasExtension && subtitlekinds::VobSubHalfOf(file) != subtitlekinds::VobSubHalf::None;
        const std::string pair = key(base) + '\0' + std::to_string(nth);
        const auto other = half ? pairs.find(pair) : pairs.end();
        int number = other != pairs.end() ? other->second : nth;
        std::string candidate = numbered(number);
        while (used.count(key(candidate)) != 0) candidate = numbered(++number);
        used.insert(key(candidate));
        if (half) pairs.emplace(pair, number);
        files.push_back(candidate);
    }
    return files;
}

} // namespace

std::vector<std::string> DistinctFileNames(const std::vector<std::string>& Names)
{
    platform::FileSystemRules system;
    system.FoldsCase = platform::FoldsCase();
    return DistinctNames(Names, system);
}

std::vector<std::string> DistinctFileNames(const std::vector<std::string>& Names, const std::string& Folder)
{
    return DistinctNames(Names, platform::RulesOf(Folder));
}

Status ExtractEntry(const std::string& Name, const std::string& Folder, bool Replace, const LoadedAttachment& Loaded,
                    std::string& Written)
{
    Written.clear();
    const std::string target = EntryTarget(Folder, Name);
    if (Status s = ExtractTo(Loaded, Name, target, Replace); !s) return s;
    Written = target;
    return Status::Ok();
}

} // namespace ops
