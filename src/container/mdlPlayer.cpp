#include "container/mdlPlayer.h"

#include "bundle/mdlBundleFile.h"
#include "container/mdlAttachment.h"
#include "host/File.h"
#include "host/Process.h"
#include "host/mdlFileExist.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace mdlPlayer {

namespace {

using host::Quoted;
using host::Status;

std::string ExtractedBundle(const host::Folders& Places)
{
    return Places.Work + "/" + mdlAttachment::kExtractedName;
}

} // namespace

std::vector<std::string> PlayerArguments(const std::string& VideoPath,
                                         const std::vector<std::string>& Names,
                                         const std::string& TempFolder)
{
    std::vector<std::string> arguments{host::AbsolutePath(VideoPath)};
    for (const std::string& name : Names) {
        arguments.push_back("/sub");
        arguments.push_back(TempFolder + host::SafeFileName(name));
    }
    arguments.push_back("/PLAY");
    return arguments;
}

host::Status PlayWithSubtitles(const std::string& VideoPath, const std::vector<std::string>& Names,
                               const host::Folders& Places)
{
    if (Places.Temp.empty())
        return Status::Fail("Can't play " + Quoted(VideoPath) +
                            ": there is no private temporary folder for its subtitles");

    const std::string bundle = ExtractedBundle(Places);
    for (const std::string& name : Names) {
        const std::string target = Places.Temp + host::SafeFileName(name);
        // Also clears a link or an unreadable file left under that name.
        host::DeleteFile(target);
        // As before, a subtitle that can't be extracted is left for the player to report.
        mdlBundleFile::ExtractFromBundle(bundle, name, target);
    }

    const std::string player = Places.Program + "/" + kPlayerName;
    if (::access(player.c_str(), X_OK) != 0)
        return Status::Fail("Can't start the player " + Quoted(player) + ": " + host::ErrorText(errno));
    return host::StartProgram(player, PlayerArguments(VideoPath, Names, Places.Temp));
}

std::string EntryTarget(const std::string& Folder, const std::string& Name)
{
    if (Folder.empty()) return host::SafeFileName(Name);
    const bool separated = Folder.back() == '/';
    return Folder + (separated ? "" : "/") + host::SafeFileName(Name);
}

host::Status ExtractEntry(const std::string& Name, const std::string& Folder, bool Replace,
                          const host::Folders& Places, std::string& Written)
{
    Written.clear();
    const std::string bundle = ExtractedBundle(Places);
    if (Places.Work.empty() || !mdlFileExist::FileExist(bundle))
        return Status::Fail("Can't extract " + Quoted(Name) + ": no attachment is loaded (" + Quoted(bundle) +
                            " can't be read)");
    // Entries before a damaged one can still be extracted.
    std::vector<std::string> names;
    mdlBundleFile::ReadBundleNames(bundle, names);
    bool held = false;
    for (const std::string& stored : names) held = held || mdlBundleFile::SameEntryName(stored, Name);
    if (!held) return Status::Fail("Can't extract " + Quoted(Name) + ": the attachment holds no such entry");

    const std::string target = EntryTarget(Folder, Name);
    struct stat info {};
    if (!Replace && ::lstat(target.c_str(), &info) == 0)
        return Status::Fail("Can't extract " + Quoted(Name) + ": " + Quoted(target) + " already exists");
    if (!mdlBundleFile::ExtractFromBundle(bundle, Name, target)) {
        const std::string folder = host::FolderOf(target).empty() ? "." : host::FolderOf(target);
        const std::string cause = ::access(folder.c_str(), W_OK | X_OK) != 0
                                      ? host::ErrorText(errno)
                                      : "the entry is damaged or can't be written";
        return Status::Fail("Can't extract " + Quoted(Name) + " to " + Quoted(target) + ": " + cause);
    }
    Written = target;
    return Status::Ok();
}

} // namespace mdlPlayer
