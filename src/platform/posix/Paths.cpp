#include "platform/Paths.h"

#include "platform/posix/System.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace platform {

namespace {

// The absolute form of a path that may not exist: its folder resolved through the file
// system where that folder exists, lexically otherwise.
std::string NormalisedPath(const std::string& path)
{
    namespace fs = std::filesystem;
    const fs::path absolute = fs::path(AbsolutePath(path));
    const fs::path name = absolute.filename();
    if (!name.empty() && name != "." && name != "..") {
        if (char* real = ::realpath(absolute.parent_path().c_str(), nullptr)) {
            fs::path resolved(real);
            std::free(real);
            return (resolved / name).string();
        }
    }
    std::string normal = absolute.lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Two existing names of one folder (reached by any spelling) that differ in the case of
// ASCII letters alone, in a folder that folds case: one entry.
bool SameEntryUnderAnotherSpelling(const std::string& first, const std::string& second)
{
    const std::filesystem::path a(NormalisedPath(first));
    const std::filesystem::path b(NormalisedPath(second));
    if (!a.has_filename() || !b.has_filename() || a.parent_path() == a || b.parent_path() == b) return false;
    if (!EqualIgnoringAsciiCase(a.filename().string(), b.filename().string())) return false;
    return SameFile(a.parent_path().string(), b.parent_path().string()) && FoldsCase(b.parent_path().string());
}

} // namespace

bool SameFile(const std::string& First, const std::string& Second)
{
    if (First.empty() || Second.empty()) return First.empty() && Second.empty();
    struct stat sa {
    }, sb{};
    const bool hasA = ::stat(First.c_str(), &sa) == 0;
    const bool hasB = ::stat(Second.c_str(), &sb) == 0;
    if (hasA && hasB) {
        if (sa.st_dev != sb.st_dev) return false;
        return sa.st_ino == sb.st_ino || SameEntryUnderAnotherSpelling(First, Second);
    }
    if (hasA != hasB) return false;
    return NormalisedPath(First) == NormalisedPath(Second);
}

std::string AbsolutePath(const std::string& Path)
{
    if (Path.empty() || Path.front() == '/') return Path;
    std::string cwd(PATH_MAX, '\0');
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
        if (errno != ERANGE) return Path;
        cwd.resize(cwd.size() * 2);
    }
    cwd.resize(std::strlen(cwd.c_str()));
    if (cwd.empty() || cwd.back() != '/') cwd.push_back('/');
    return cwd + Path;
}

namespace {

// The legacy code page of the locale's language, "" for none.
std::string LocaleCodePage()
{
    std::string locale;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            locale = value;
            break;
        }
    }
    const std::size_t languageEnd = std::min(locale.find_first_of("_.@"), locale.size());
    const std::string language = locale.substr(0, languageEnd);
    std::string territory;
    if (languageEnd < locale.size() && locale[languageEnd] == '_')
        territory = locale.substr(languageEnd + 1, locale.find_first_of(".@", languageEnd) - languageEnd - 1);
    if (language == "zh") return territory == "TW" || territory == "HK" || territory == "MO" ? "CP950" : "CP936";
    if (language == "ja") return "CP932";
    if (language == "ko") return "CP949";
    if (language == "ru" || language == "uk" || language == "bg") return "CP1251";
    return "";
}

bool KnownCodePage(const std::string& Name)
{
    const iconv_t converter = ::iconv_open("UTF-8", Name.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    ::iconv_close(converter);
    return true;
}

std::string& NameCodePage()
{
    static std::string chosen = [] {
        const char* named = std::getenv("TARNWICK_NAME_CODEPAGE");
        if (named != nullptr && *named != '\0' && KnownCodePage(named)) return std::string(named);
        return LocaleCodePage();
    }();
    return chosen;
}

} // namespace

bool SetNameCodePage(const std::string& Name)
{
    if (!Name.empty() && !KnownCodePage(Name)) return false;
    NameCodePage() = Name;
    return true;
}

// A converter of its own for each name: names are few, and one converter can't be shared
// between threads.
std::string CodePageText(const std::string& Bytes)
{
    const std::string& codePage = NameCodePage();
    if (codePage.empty() || Bytes.empty()) return Bytes;
    const iconv_t converter = ::iconv_open("UTF-8", codePage.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) return Bytes;
    std::string input = Bytes;
    // No code page here takes more than 4 bytes of UTF-8 for one byte of its own.
    std::string output(Bytes.size() * 4, '\0');
    char* in = input.data();
    char* out = output.data();
    std::size_t inLeft = input.size();
    std::size_t outLeft = output.size();
    // A byte the code page has no character for, or a sequence cut short, fails the whole name.
    const bool decoded = ::iconv(converter, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1) &&
                         inLeft == 0 &&
                         ::iconv(converter, nullptr, nullptr, &out, &outLeft) != static_cast<std::size_t>(-1);
    ::iconv_close(converter);
    if (!decoded) return Bytes;
    output.resize(output.size() - outLeft);
    return output;
}

bool FoldsCase() { return false; }

namespace {

// What the names of the folder open at `fd` show: true when an entry's name with the case of
// its letters swapped reaches an entry that is not listed under that name, false when a
// swapped name is missing, nothing when no name has a letter whose swap isn't listed.
std::optional<bool> ListingFoldsCase(int fd)
{
    const int listed = ::dup(fd);
    DIR* listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (listing == nullptr) {
        if (listed >= 0) ::close(listed);
        return std::nullopt;
    }
    std::set<std::string> names;
    while (const dirent* entry = ::readdir(listing)) names.insert(entry->d_name);
    ::closedir(listing);
    for (const std::string& name : names) {
        std::string swapped = name;
        for (char& c : swapped) {
            const auto byte = static_cast<unsigned char>(c);
            if (std::isupper(byte) != 0)
                c = static_cast<char>(std::tolower(byte));
            else if (std::islower(byte) != 0)
                c = static_cast<char>(std::toupper(byte));
        }
        // Two entries that differ in case alone are no answer; neither is a name without letters.
        if (swapped == name || names.count(swapped) != 0) continue;
        struct stat other {};
        return ::fstatat(fd, swapped.c_str(), &other, AT_SYMLINK_NOFOLLOW) == 0;
    }
    return std::nullopt;
}

struct Probed {
    bool FoldsCase = false;
    bool WindowsNames = false;
};

// Asks the file system of the folder open at `fd` by a private empty file made there: found
// under its name in capitals, it folds case; refused a name with ':' (which Windows forbids:
// fusefat says EPERM, exfat-fuse ENOENT, ntfs-3g EINVAL), its names follow Windows's rules.
// Nothing when no file can be made there.
std::optional<Probed> Probe(int fd)
{
    unsigned char random[6];
    if (!posix::RandomBytes(random, sizeof random)) return std::nullopt;
    std::string name = ".tarnwick-probe-";
    for (unsigned char byte : random) {
        name.push_back("0123456789abcdef"[byte >> 4]);
        name.push_back("0123456789abcdef"[byte & 15]);
    }
    const int made = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made < 0) return std::nullopt;
    ::close(made);
    Probed found;
    std::string capitals = name;
    for (char& c : capitals) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct stat other {};
    found.FoldsCase = ::fstatat(fd, capitals.c_str(), &other, AT_SYMLINK_NOFOLLOW) == 0;
    const std::string forbidden = name + ":";
    if (::renameat(fd, name.c_str(), fd, forbidden.c_str()) == 0) {
        ::unlinkat(fd, forbidden.c_str(), 0);
    } else {
        found.WindowsNames = true;
        ::unlinkat(fd, name.c_str(), 0);
    }
    return found;
}

FileSystemRules AskFolder(int fd, Asking how)
{
    FileSystemRules rules;
    const posix::FileSystemKind kind = posix::KindOfFileSystem(fd);
    if (kind == posix::FileSystemKind::Fat) {
        rules.FoldsCase = rules.WindowsNames = true;
        rules.LargestFile = kFatLargestFile;
        return rules;
    }
    rules.FoldsCase = posix::CaseFoldingFlag(fd);
    if (kind == posix::FileSystemKind::Posix) {
        rules.GapsReadAsZeros = true;
        return rules;
    }
    rules.WindowsNames = kind == posix::FileSystemKind::Windows;
    const std::optional<Probed> probed = how == Asking::Probe ? Probe(fd) : std::nullopt;
    if (probed) {
        rules.FoldsCase = rules.FoldsCase || probed->FoldsCase;
        rules.WindowsNames = rules.WindowsNames || probed->WindowsNames;
    } else if (!rules.FoldsCase) {
        rules.FoldsCase = ListingFoldsCase(fd).value_or(false);
    }
    return rules;
}

} // namespace

FileSystemRules RulesOf(const std::string& FolderPath, Asking How)
{
    // The nearest folder that exists: a folder made later below it shares its file system.
    std::filesystem::path folder(AbsolutePath(FolderPath.empty() ? "." : FolderPath));
    int fd = -1;
    for (;;) {
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT || !folder.has_relative_path()) break;
        folder = folder.parent_path();
    }
    if (fd < 0) return {};
    struct stat identity {};
    if (::fstat(fd, &identity) != 0) {
        ::close(fd);
        return {};
    }
    // A run asks few folders (an output's, an extract's), each once: the window asks again
    // for every extract.
    static std::mutex guard;
    static std::map<std::tuple<dev_t, ino_t, Asking>, FileSystemRules> asked;
    const std::lock_guard<std::mutex> lock(guard);
    const auto key = std::make_tuple(identity.st_dev, identity.st_ino, How);
    auto found = asked.find(key);
    if (found == asked.end()) found = asked.emplace(key, AskFolder(fd, How)).first;
    ::close(fd);
    return found->second;
}

bool FoldsCase(const std::string& FolderPath) { return RulesOf(FolderPath).FoldsCase; }

std::filesystem::path FilesystemPath(const std::string& Path) { return std::filesystem::path(Path); }

std::string FromFilesystemPath(const std::filesystem::path& Path) { return Path.string(); }

} // namespace platform
