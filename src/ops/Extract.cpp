#include "ops/Extract.h"

#include "format/Bundle.h"
#include "format/EntryName.h"
#include "platform/File.h"
#include "platform/Folders.h"

#include <algorithm>
#include <vector>

namespace ops {

using platform::Quoted;
using platform::Status;

std::string EntryFileName(const std::string& Name) { return platform::SafeFileName(bundle::NameText(Name)); }

std::string EntryTarget(const std::string& Folder, const std::string& Name)
{
    return platform::JoinPath(Folder, EntryFileName(Name));
}

Status ExtractTo(const std::string& BundlePath, const std::string& Name, const std::string& Target, bool Replace)
{
    if (BundlePath.empty()) return Status::Fail("Can't extract " + Quoted(Name) + ": no attachment is loaded");
    if (!platform::CanReadFile(BundlePath))
        return Status::Fail("Can't extract " + Quoted(Name) + ": no attachment is loaded (" + Quoted(BundlePath) +
                            " can't be read)");
    // Entries before a damaged one can still be extracted.
    std::vector<std::string> names;
    bundle::ReadNames(BundlePath, names);
    if (std::none_of(names.begin(), names.end(),
                     [&](const std::string& stored) { return bundle::SameName(stored, Name); }))
        return Status::Fail("Can't extract " + Quoted(Name) + ": the attachment holds no such entry");

    if (!Replace && platform::PathExists(Target))
        return Status::Fail("Can't extract " + Quoted(Name) + ": " + Quoted(Target) + " already exists");
    if (!bundle::Extract(BundlePath, Name, Target)) {
        const Status writable = platform::CheckWritableFolder(platform::FolderOf(Target));
        const std::string cause = writable ? "the entry is damaged or can't be written" : writable.Message();
        return Status::Fail("Can't extract " + Quoted(Name) + " to " + Quoted(Target) + ": " + cause);
    }
    return Status::Ok();
}

Status ExtractEntry(const std::string& Name, const std::string& Folder, bool Replace, const std::string& BundlePath,
                    std::string& Written)
{
    Written.clear();
    const std::string target = EntryTarget(Folder, Name);
    if (Status s = ExtractTo(BundlePath, Name, target, Replace); !s) return s;
    Written = target;
    return Status::Ok();
}

} // namespace ops
