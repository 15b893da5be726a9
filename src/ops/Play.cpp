#include "ops/Play.h"

#include "format/Bundle.h"
#include "ops/Extract.h"
#include "platform/File.h"
#include "platform/Process.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace ops {

namespace {

using platform::Quoted;
using platform::Status;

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

// The whole entries of the bundle at `path`, in stored order; none when it can't be read.
std::vector<bundle::Entry> WholeEntries(const std::string& path)
{
    platform::File bundle;
    std::int64_t length = 0;
    std::vector<bundle::Entry> entries;
    if (bundle.Open(path, platform::File::Mode::Read) && bundle.Length(length))
        bundle::ReadEntries(bundle, 0, length, entries);
    return entries;
}

} // namespace

std::vector<std::string> PlayerArguments(const std::string& VideoPath, const std::vector<std::string>& Names,
                                         const std::string& TempFolder, std::optional<std::size_t> First)
{
    const std::vector<std::string> files = DistinctFileNames(Names);
    // A VobSub .sub goes with the .idx of its base name, which the player reads it through.
    auto pairedSub = [&](const std::string& file) {
        if (file.size() < 4 || !bundle::SameName(file.substr(file.size() - 4), ".sub")) return false;
        const std::string idx = file.substr(0, file.size() - 4) + ".idx";
        return std::any_of(files.begin(), files.end(), [&](const std::string& f) { return bundle::SameName(f, idx); });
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
                                   const std::string& BundlePath, const platform::Folders& Places,
                                   std::optional<std::size_t> First)
{
    if (Places.Temp.empty())
        return Status::Fail("Can't play " + Quoted(VideoPath) +
                            ": there is no private temporary folder for its subtitles");
    const std::string player = Places.Program + platform::kSeparator + kPlayerName;
    if (Status s = platform::CheckCanRun(player); !s) return platform::Cannot("start the player", player, s.Message());

    RemoveOldPlayFolders(Places.Temp);
    std::string folder;
    if (Status s = platform::MakePrivateFolder(Places.Temp + kPlayPrefix, folder); !s)
        return Status::Fail("Can't play " + Quoted(VideoPath) + ": can't create a folder for its subtitles in " +
                            Quoted(Places.Temp) + ": " + s.Message());
    folder += platform::kSeparator;
    // The n-th of equal names is the n-th entry of that name, each in a file of its own; a
    // subtitle that can't be extracted is left for the player to report.
    const std::vector<bundle::Entry> entries = WholeEntries(BundlePath);
    const std::vector<std::string> files = DistinctFileNames(Names);
    for (std::size_t i = 0; i < Names.size(); ++i) {
        const std::size_t earlier = static_cast<std::size_t>(
            std::count_if(Names.begin(), Names.begin() + static_cast<std::ptrdiff_t>(i),
                          [&](const std::string& name) { return bundle::SameName(name, Names[i]); }));
        std::size_t seen = 0;
        for (const bundle::Entry& entry : entries) {
            if (!bundle::SameName(entry.Name, Names[i]) || seen++ != earlier) continue;
            ExtractFoundTo(BundlePath, entry, folder + files[i], true);
            break;
        }
    }

    Status started = platform::StartProgram(player, PlayerArguments(VideoPath, Names, folder, First));
    if (!started) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    return started;
}

} // namespace ops
