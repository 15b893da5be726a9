#include "ops/Play.h"

#include "format/Bundle.h"
#include "format/SubtitleKinds.h"
#include "ops/Extract.h"
#include "platform/Copier.h"
#include "platform/File.h"
#include "platform/Paths.h"
#include "platform/Process.h"

#include <algorithm>
#include <chrono>

namespace ops {

namespace {

using platform::Quoted;
using platform::Status;

constexpr const char* kPlayPrefix = "play-";
constexpr auto kPlayFolderLife = std::chrono::hours(24);

// Writes the data of `entry` into the new file `name` of the play folder; a subtitle that
// can't be written is left for the player to report.
void WriteSubtitle(const platform::Folder& folder, const std::string& name, const platform::File& source,
                   const bundle::Entry& entry)
{
    constexpr std::int64_t kLargestSubtitle = 64 * 1024 * 1024;
    // Nothing that size is a subtitle a player could show: it is not copied out.
    if (entry.Size > kLargestSubtitle) return;
    platform::File file;
    if (!folder.MakeFile(name, file)) return;
    // A short copy leaves a damaged subtitle, which the player reports when it reads it.
    static_cast<void>(platform::Copier(source, file, file.Path(), bundle::kPiece).Copy(entry.Data, 0, entry.Size));
}

} // namespace

std::vector<std::string> PlayerArguments(const std::string& VideoPath, const std::vector<std::string>& Names,
                                         const std::string& TempFolder, std::optional<std::size_t> First)
{
    const std::vector<std::string> files = DistinctFileNames(Names);
    // The pictures of a VobSub pair go with the index of their base name, which the player
    // reads them through.
    auto pairedSub = [&](const std::string& file) {
        if (subtitlekinds::VobSubHalfOf(file) != subtitlekinds::VobSubHalf::Pictures) return false;
        const std::string index = subtitlekinds::VobSubPartnerName(file);
        return std::any_of(files.begin(), files.end(),
                           [&](const std::string& f) { return bundle::SameName(f, index); });
    };
    std::vector<std::size_t> order;
    if (First && *First < files.size()) order.push_back(*First);
    for (std::size_t i = 0; i < files.size(); ++i)
        if (!First || i != *First) order.push_back(i);

    std::vector<std::string> arguments{platform::AbsolutePath(VideoPath)};
    for (std::size_t i : order) {
        if (pairedSub(files[i])) continue;
        arguments.push_back("/sub");
        arguments.push_back(TempFolder + files[i]);
    }
    arguments.push_back("/PLAY");
    return arguments;
}

platform::Status PlayWithSubtitles(const std::string& VideoPath, const std::vector<std::string>& Names,
                                   const platform::File& Source, const std::vector<bundle::Entry>& Entries,
                                   const platform::Places& Places, std::optional<std::size_t> First,
                                   std::string* Notice)
{
    if (Notice != nullptr) Notice->clear();
    if (Places.Temp.empty())
        return Status::Fail("Can't play " + Quoted(VideoPath) +
                            ": there is no private temporary folder for its subtitles");
    const platform::Player found = platform::FindPlayer(Places.Program, VideoPath);
    if (found.Path.empty())
        return Status::Fail("Can't play " + Quoted(VideoPath) + ": no player found. Install MPC-HC or MPC-BE, or put " +
                            kPlayerName + " in " + Quoted(Places.Program));
    const std::string& player = found.Path;
    if (Status s = platform::CheckCanRun(player); !s) return platform::Cannot("start the player", player, s.Message());

    // Every play extracts into a folder of its own, which stays while the player may still
    // read it; folders of plays older than a day are removed, so that they don't pile up.
    // Everything is made through the checked folder's handle, never through a link.
    platform::Folder temp;
    platform::Folder folder;
    std::string folderName;
    Status made = temp.Open(Places.Temp);
    if (made) {
        temp.RemoveFoldersOlderThan(kPlayPrefix, kPlayFolderLife);
        made = temp.MakeFolder(kPlayPrefix, folder, folderName);
    }
    if (!made)
        return Status::Fail("Can't play " + Quoted(VideoPath) + ": can't create a folder for its subtitles in " +
                            Quoted(Places.Temp) + ": " + made.Message());
    const std::string folderPath = folder.Path() + platform::kSeparator;
    // The n-th of equal names is the n-th entry of that name, each in a file of its own.
    const std::vector<std::string> files = DistinctFileNames(Names);
    for (std::size_t i = 0; i < Names.size(); ++i) {
        const std::size_t earlier = static_cast<std::size_t>(
            std::count_if(Names.begin(), Names.begin() + static_cast<std::ptrdiff_t>(i),
                          [&](const std::string& name) { return bundle::SameName(name, Names[i]); }));
        std::size_t seen = 0;
        for (const bundle::Entry& entry : Entries) {
            if (!bundle::SameName(entry.Name, Names[i]) || seen++ != earlier) continue;
            WriteSubtitle(folder, files[i], Source, entry);
            break;
        }
    }

    // The program of the video's type knows nothing of the switches: it gets the video alone.
    const std::vector<std::string> arguments = found.TakesSubtitles
                                                   ? PlayerArguments(VideoPath, Names, folderPath, First)
                                                   : std::vector<std::string>{platform::AbsolutePath(VideoPath)};
    Status started = platform::StartProgram(player, arguments);
    if (!started) {
        temp.RemoveFolder(folderName);
        return started;
    }
    if (!found.TakesSubtitles && Notice != nullptr) {
        const std::string name = platform::BaseName(VideoPath);
        const std::size_t dot = name.rfind('.');
        *Notice = "No player that takes subtitles was found: " + Quoted(player) + ", which opens " +
                  (dot == std::string::npos ? name : name.substr(dot)) + " files, plays the video alone.";
        std::string list;
        for (const std::string& file : files) list += (list.empty() ? "" : ", ") + file;
        *Notice += files.empty() ? std::string(" It has no subtitles.")
                                 : " Its subtitles are in " + Quoted(folder.Path()) + ": " + list;
    }
    return started;
}

} // namespace ops
