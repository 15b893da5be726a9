#include "ui/SubtitleFiles.h"

#include "format/Bundle.h"
#include "platform/Paths.h"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <system_error>

namespace subtitlefiles {

namespace {

namespace fs = std::filesystem;

// The text after the last "." of the file name; none without a ".".
bool ExtensionOf(const std::string& Name, std::string& Extension)
{
    const std::size_t dot = Name.rfind('.');
    if (dot == std::string::npos) return false;
    Extension = Name.substr(dot + 1);
    return true;
}

template <class Names>
bool HasExtension(const std::string& Path, const Names& Extensions)
{
    std::string extension;
    if (!ExtensionOf(platform::BaseName(Path), extension)) return false;
    return std::any_of(std::begin(Extensions), std::end(Extensions),
                       [&](const char* e) { return bundle::SameName(extension, e); });
}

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

bool IsSubtitle(const std::string& Path) { return HasExtension(Path, kExtensions); }

bool IsVideo(const std::string& Path) { return HasExtension(Path, std::initializer_list<const char*>{"rm", "rmvb"}); }

std::string ExtensionList()
{
    std::string list;
    const std::size_t count = std::size(kExtensions);
    for (std::size_t i = 0; i < count; ++i)
        list += std::string(i == 0 ? "" : (i + 1 == count ? " or " : ", ")) + "." + kExtensions[i];
    return list;
}

bool SameFileName(const std::string& A, const std::string& B)
{
    return platform::FoldsCase() ? bundle::SameName(A, B) : A == B;
}

std::string VobSubPartner(const std::string& Path)
{
    const std::string name = platform::BaseName(Path);
    std::string extension;
    if (!ExtensionOf(name, extension)) return "";
    const char* other = bundle::SameName(extension, "idx")   ? "sub"
                        : bundle::SameName(extension, "sub") ? "idx"
                                                             : nullptr;
    if (other == nullptr) return "";
    const std::string base = name.substr(0, name.size() - extension.size());
    for (const std::string& beside : FilesBeside(Path)) {
        if (beside.size() != base.size() + 3) continue;
        if (SameFileName(beside.substr(0, base.size()), base) && bundle::SameName(beside.substr(base.size()), other))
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
        if (!IsSubtitle(beside) || HasExtension(beside, std::initializer_list<const char*>{"txt"})) continue;
        found.push_back(platform::FolderOf(VideoPath) + beside);
    }
    return found;
}

} // namespace subtitlefiles
