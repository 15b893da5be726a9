#include "ops/SubtitleFiles.h"

#include "format/Bundle.h"
#include "format/SubtitleKinds.h"
#include "platform/Paths.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace ops {

namespace {

namespace fs = std::filesystem;

using subtitlekinds::ExtensionOf;
using subtitlekinds::SameExtension;

// Paths are UTF-8 on Windows, the system's own bytes elsewhere; a char8_t path keeps both.
fs::path FsPath(const std::string& Bytes) { return fs::path(std::u8string(Bytes.begin(), Bytes.end())); }

std::string Bytes(const fs::path& Path)
{
    const std::u8string text = Path.u8string();
    return std::string(text.begin(), text.end());
}

// The names of the regular files (links followed) in the folder of Path, in byte order.
std::vector<std::string> FilesBeside(const std::string& Path)
{
    const std::string folder = platform::FolderOf(Path);
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator item(FsPath(folder.empty() ? std::string(".") : folder), error);
    for (; !error && item != fs::directory_iterator(); item.increment(error)) {
        std::error_code ignored;
        if (item->is_regular_file(ignored)) names.push_back(Bytes(item->path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

bool SameFileName(const std::string& First, const std::string& Second)
{
    return platform::FoldsCase() ? bundle::SameName(First, Second) : First == Second;
}

std::string VobSubPartner(const std::string& Path)
{
    const std::string partner = subtitlekinds::VobSubPartnerName(platform::BaseName(Path));
    if (partner.empty()) return "";
    // "m." for "m.idx": the base name with its ".", compared as file names are.
    const std::string_view extension = ExtensionOf(partner);
    const std::string base = partner.substr(0, partner.size() - extension.size());
    for (const std::string& beside : FilesBeside(Path)) {
        if (beside.size() != partner.size()) continue;
        if (SameFileName(beside.substr(0, base.size()), base) && SameExtension(ExtensionOf(beside), extension))
            return platform::FolderOf(Path) + beside;
    }
    return "";
}

std::vector<std::string> Companions(const std::string& VideoPath)
{
    const std::string name = platform::BaseName(VideoPath);
    const std::size_t dot = name.rfind('.');
    // "clip." for clip.rmvb: what every companion's name begins with.
    const std::string start = (dot == std::string::npos ? name : name.substr(0, dot)) + ".";
    std::vector<std::string> found;
    for (const std::string& beside : FilesBeside(VideoPath)) {
        if (beside.size() <= start.size() || !SameFileName(beside.substr(0, start.size()), start)) continue;
        const subtitlekinds::Kind* kind = subtitlekinds::KindOf(beside);
        if (kind == nullptr || !kind->BesideVideo) continue;
        found.push_back(platform::FolderOf(VideoPath) + beside);
    }
    return found;
}

} // namespace ops
