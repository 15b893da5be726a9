#include "platform/Paths.h"
#include "platform/File.h"

#include <string_view>

namespace platform {

namespace {

// Where the last component of `path` starts.
std::size_t NameStart(const std::string& path)
{
    std::size_t start = 0;
#ifdef _WIN32
    // "C:name" names a file in the current folder of drive C.
    if (path.size() >= 2 && path[1] == ':') start = 2;
#endif
    for (std::size_t i = path.size(); i > start; --i)
        if (IsSeparator(path[i - 1])) return i;
    return start;
}

#ifdef _WIN32
// CON, PRN, AUX, NUL, COM1-9 and LPT1-9, in any letter case, alone or before a '.'.
bool IsDeviceName(const std::string& name)
{
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
    return stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) && stem[3] >= '1' &&
           stem[3] <= '9';
}
#endif

} // namespace

bool IsSeparator(char c)
{
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    return IsSeparator(folder.back()) ? folder + name : folder + kSeparator + name;
}

std::string BaseName(const std::string& path) { return path.substr(NameStart(path)); }

std::string FolderOf(const std::string& path) { return path.substr(0, NameStart(path)); }

std::string HiddenNameBeside(const std::string& path, const std::string& tail)
{
    // Keep the result within NAME_MAX even for a target name of 255 bytes.
    return FolderOf(path) + "." + BaseName(path).substr(0, 200) + ".tmp-" + tail;
}

std::string SafeFileName(const std::string& name)
{
    const auto cut = name.find_last_of("/\\");
    const std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
    std::string safe;
    for (char c : last) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) safe.push_back(c);
    }
#ifdef _WIN32
    // Windows takes more than a plain name from some file names: ':' opens a stream of the
    // file before it, "CON" or "nul.srt" a device, and a trailing dot or space is dropped.
    for (char& c : safe)
        if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos) c = '_';
    while (!safe.empty() && (safe.back() == '.' || safe.back() == ' ') && safe != "." && safe != "..") safe.pop_back();
    if (IsDeviceName(safe)) safe.insert(0, 1, '_');
#endif
    if (safe.empty() || safe == "." || safe == "..") return "subtitle";
    return safe;
}

} // namespace platform
