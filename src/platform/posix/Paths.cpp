#include "platform/Paths.h"

#include "platform/posix/System.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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

} // namespace

bool SameFile(const std::string& First, const std::string& Second)
{
    if (First.empty() || Second.empty()) return First.empty() && Second.empty();
    struct stat sa {
    }, sb{};
    const bool hasA = ::stat(First.c_str(), &sa) == 0;
    const bool hasB = ::stat(Second.c_str(), &sb) == 0;
    if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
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

// File names here are bytes too: a name is shown and extracted as it is stored.
std::string CodePageText(const std::string& Bytes) { return Bytes; }

bool FoldsCase() { return false; }

// Asked of the folder: its flag where the file system keeps one, else an entry of it whose
// name holds a letter, looked up with the case of its letters swapped.
bool FoldsCase(const std::string& FolderPath)
{
    const int fd = ::open(FolderPath.empty() ? "." : FolderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    if (posix::CaseFoldingFlag(fd)) {
        ::close(fd);
        return true;
    }
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
        ::close(fd);
        return false;
    }
    bool folds = false;
    while (const dirent* entry = ::readdir(listing)) {
        std::string swapped = entry->d_name;
        bool hasLetter = false;
        for (char& c : swapped) {
            const auto byte = static_cast<unsigned char>(c);
            if (std::isupper(byte) != 0)
                c = static_cast<char>(std::tolower(byte));
            else if (std::islower(byte) != 0)
                c = static_cast<char>(std::toupper(byte));
            else
                continue;
            hasLetter = true;
        }
        if (!hasLetter) continue;
        struct stat named {
        }, other{};
        folds = ::fstatat(::dirfd(listing), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                ::fstatat(::dirfd(listing), swapped.c_str(), &other, AT_SYMLINK_NOFOLLOW) == 0 &&
                named.st_dev == other.st_dev && named.st_ino == other.st_ino;
        break;
    }
    ::closedir(listing);
    return folds;
}

std::filesystem::path FilesystemPath(const std::string& Path) { return std::filesystem::path(Path); }

std::string FromFilesystemPath(const std::filesystem::path& Path) { return Path.string(); }

} // namespace platform
