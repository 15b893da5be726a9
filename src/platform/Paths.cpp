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

// The names Windows opens as devices in any folder: CON, PRN, AUX, NUL, COM and LPT with a
// digit 0-9 or a superscript one, two or three, CONIN$ and CONOUT$, in any case of the ASCII
// letters, alone or before a '.', with spaces before that '.' or the end.
bool IsDeviceName(const std::string& name)
{
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (stem == device) return true;
    if (stem.rfind("COM", 0) != 0 && stem.rfind("LPT", 0) != 0) return false;
    const std::string_view number = std::string_view(stem).substr(3);
    if (number.size() == 1) return number[0] >= '0' && number[0] <= '9';
    // U+00B9, U+00B2 and U+00B3 in UTF-8.
    return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

} // namespace

bool IsSeparator(char Character)
{
#ifdef _WIN32
    return Character == '/' || Character == '\\';
#else
    return Character == '/';
#endif
}

std::string JoinPath(const std::string& FolderPath, const std::string& Name)
{
    if (FolderPath.empty()) return Name;
    return IsSeparator(FolderPath.back()) ? FolderPath + Name : FolderPath + kSeparator + Name;
}

std::string BaseName(const std::string& Path) { return Path.substr(NameStart(Path)); }

std::string FolderOf(const std::string& Path) { return Path.substr(0, NameStart(Path)); }

std::string HiddenNameBeside(const std::string& Path, const std::string& Tail)
{
    // Keep the result within NAME_MAX even for a target name of 255 bytes.
    return FolderOf(Path) + "." + BaseName(Path).substr(0, 200) + ".tmp-" + Tail;
}

std::string SafeFileName(const std::string& Name)
{
#ifdef _WIN32
    return SafeFileName(Name, true);
#else
    return SafeFileName(Name, false);
#endif
}

std::string SafeFileName(const std::string& Name, bool WindowsRules)
{
    const auto cut = Name.find_last_of("/\\");
    const std::string last = cut == std::string::npos ? Name : Name.substr(cut + 1);
    std::string safe;
    for (char c : last) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) safe.push_back(c);
    }
    if (WindowsRules) {
        // Windows takes more than a plain name from some file names: ':' opens a stream of
        // the file before it, "CON" or "nul.srt" a device, and a trailing dot or space is
        // dropped.
        for (char& c : safe)
            if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos) c = '_';
        while (!safe.empty() && (safe.back() == '.' || safe.back() == ' ') && safe != "." && safe != "..")
            safe.pop_back();
        if (IsDeviceName(safe)) safe.insert(0, 1, '_');
    }
    if (safe.empty() || safe == "." || safe == "..") return "subtitle";
    return safe;
}

} // namespace platform
