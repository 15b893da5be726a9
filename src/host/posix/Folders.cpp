/*
 * Finds the folder the running program lies in and a folder that can take its working files. The
 * second is the program's own folder when that is writable, otherwise a cache folder under
 * XDG_CACHE_HOME or the home folder, created on demand. Both give an empty string on failure.
 */
#include "host/Folders.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

// Creates `path` and any missing parents; the folders made here are private to the user.
bool MakeFolders(const std::string& path)
{
    for (std::size_t at = 1; at <= path.size(); ++at) {
        // The path is cut before each slash and at its end: "/a/b" makes "/a", then "/a/b".
        // Starting at 1 skips the root.
        if (at != path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // EEXIST also comes back for a plain file, so the result must still prove to be a folder.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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

std::string ProgramFolder()
{
    std::string target(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", target.data(), target.size());
    // readlink cuts a long target without an error, so a full buffer counts as failure.
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return "";
    target.resize(static_cast<std::size_t>(n));
    const auto slash = target.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? std::string("/") : target.substr(0, slash);
}

std::string WorkFolder(const std::string& Program)
{
    if (!Program.empty() && ::access(Program.c_str(), W_OK | X_OK) == 0) return Program;

    // An installed copy cannot write beside itself: its working files go to the cache.
    std::string cache;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && *xdg == '/') {
        cache = xdg;
    } else {
        const std::string home = HomeFolder();
        if (home.empty()) return "";
        cache = home + "/.cache";
    }
    while (cache.size() > 1 && cache.back() == '/') cache.pop_back();
    const std::string folder = (cache == "/" ? std::string() : cache) + "/tarnwick";
    if (!MakeFolders(folder) || ::access(folder.c_str(), W_OK | X_OK) != 0) return "";
    return folder;
}

} // namespace host
