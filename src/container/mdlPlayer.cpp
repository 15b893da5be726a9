#include "container/mdlPlayer.h"

#include "bundle/mdlBundleFile.h"
#include "host/File.h"
#include "host/Process.h"
#include "host/mdlFileExist.h"

#include <chrono>
#include <filesystem>

namespace mdlPlayer {

namespace {

using host::Quoted;
using host::Status;

constexpr const char* kPlayPrefix = "play-";
constexpr auto kPlayFolderLife = std::chrono::hours(24);

// Every play extracts into a folder of its own, which stays while the player may still
// read it. Folders of plays older than a day are removed, so that they don't pile up. Best
// effort: a folder that can't be removed now is tried again by a later play. Links are
// never followed, neither a link named like a play folder nor links inside one.
void RemoveOldPlayFolders(const std::string& Temp)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator item(Temp, error);
    const auto oldest = fs::file_time_type::clock::now() - kPlayFolderLife;
    for (; !error && item != fs::directory_iterator(); item.increment(error)) {
        if (item->path().filename().string().rfind(kPlayPrefix, 0) != 0) continue;
        std::error_code ignored;
        if (!fs::is_directory(item->symlink_status(ignored))) continue;
        const auto changed = fs::last_write_time(item->path(), ignored);
        if (ignored || changed > oldest) continue;
        fs::remove_all(item->path(), ignored);
    }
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
                               const std::string& BundlePath, const host::Folders& Places)
{
    if (Places.Temp.empty())
        return Status::Fail("Can't play " + Quoted(VideoPath) +
                            ": there is no private temporary folder for its subtitles");
    const std::string player = Places.Program + host::kSeparator + kPlayerName;
    std::string cause;
    if (!host::CanRun(player, cause)) return Status::Fail("Can't start the player " + Quoted(player) + ": " + cause);

    RemoveOldPlayFolders(Places.Temp);
    std::string folder;
    if (!host::MakePrivateFolder(Places.Temp + kPlayPrefix, folder, cause))
        return Status::Fail("Can't play " + Quoted(VideoPath) + ": can't create a folder for its subtitles in " +
                            Quoted(Places.Temp) + ": " + cause);
    folder += host::kSeparator;
    for (const std::string& name : Names) {
        // As before, a subtitle that can't be extracted is left for the player to report.
        mdlBundleFile::ExtractFromBundle(BundlePath, name, folder + host::SafeFileName(name));
    }

    Status started = host::StartProgram(player, PlayerArguments(VideoPath, Names, folder));
    if (!started) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    return started;
}

std::string EntryTarget(const std::string& Folder, const std::string& Name)
{
    return host::JoinPath(Folder, host::SafeFileName(Name));
}

host::Status ExtractEntry(const std::string& Name, const std::string& Folder, bool Replace,
                          const std::string& BundlePath, std::string& Written)
{
    Written.clear();
    const std::string& bundle = BundlePath;
    if (bundle.empty()) return Status::Fail("Can't extract " + Quoted(Name) + ": no attachment is loaded");
    if (!mdlFileExist::FileExist(bundle))
        return Status::Fail("Can't extract " + Quoted(Name) + ": no attachment is loaded (" + Quoted(bundle) +
                            " can't be read)");
    // Entries before a damaged one can still be extracted.
    std::vector<std::string> names;
    mdlBundleFile::ReadBundleNames(bundle, names);
    bool held = false;
    for (const std::string& stored : names) held = held || mdlBundleFile::SameEntryName(stored, Name);
    if (!held) return Status::Fail("Can't extract " + Quoted(Name) + ": the attachment holds no such entry");

    const std::string target = EntryTarget(Folder, Name);
    if (!Replace && host::PathExists(target))
        return Status::Fail("Can't extract " + Quoted(Name) + ": " + Quoted(target) + " already exists");
    if (!mdlBundleFile::ExtractFromBundle(bundle, Name, target)) {
        std::string cause;
        if (host::IsWritableFolder(host::FolderOf(target), cause)) cause = "the entry is damaged or can't be written";
        return Status::Fail("Can't extract " + Quoted(Name) + " to " + Quoted(target) + ": " + cause);
    }
    Written = target;
    return Status::Ok();
}

} // namespace mdlPlayer
