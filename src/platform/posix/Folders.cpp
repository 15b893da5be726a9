#include "platform/Folders.h"

#include "platform/File.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Creates `path` and any missing parents with `mode` (less the umask); 0 when `path` is a
// folder afterwards, else the errno of the failure.
int MakeFolders(const std::string& path, mode_t mode)
{
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        if (::mkdir(path.substr(0, at).c_str(), mode) != 0 && errno != EEXIST) return errno;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home == '/') return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return "";
}

} // namespace

Status CreateFolders(const std::string& path)
{
    if (path.empty()) return Status::Ok();
    const int error = MakeFolders(path, 0777);
    return error == 0 ? Status::Ok() : Status::Fail(ErrorText(error));
}

std::string ProgramFolder()
{
    std::string target(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return "";
    target.resize(static_cast<std::size_t>(n));
    std::string folder = FolderOf(target);
    // The root keeps its separator; any other folder loses it.
    if (folder.size() > 1) folder.pop_back();
    return folder;
}

std::string WorkFolder(const std::string& Program)
{
    if (!Program.empty() && CheckWritableFolder(Program)) return Program;

    // An installed copy cannot write beside itself: its working files go to the cache.
    std::string cache;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && *xdg == '/') {
        cache = xdg;
    } else {
        const std::string home = HomeFolder();
        if (home.empty()) return "";
        cache = JoinPath(home, ".cache");
    }
    while (cache.size() > 1 && cache.back() == '/') cache.pop_back();
    const std::string folder = JoinPath(cache, "tarnwick");
    // The cache holds the user's working files: private to the user.
    if (MakeFolders(folder, 0700) != 0 || !CheckWritableFolder(folder)) return "";
    return folder;
}

} // namespace platform
