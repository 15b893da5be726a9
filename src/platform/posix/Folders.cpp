#include "platform/Folders.h"

#include "platform/File.h"
#include "platform/posix/LeftFiles.h"
#include "platform/posix/Links.h"
#include "platform/posix/System.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// Creates `path` and any missing parents with `mode` (less the umask); 0 when `path` is a
// folder afterwards, else the errno of the failure.
int MakeFolders(const std::string& path, mode_t mode)
{
    // Each prefix that ends at a slash or at the end of the path is made in turn: "/a/b" gives
    // "/a" at 2 and "/a/b" at 4. Starting at 1 skips the leading slash, which would give an empty
    // name.
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        if (::mkdir(path.substr(0, at).c_str(), mode) != 0 && errno != EEXIST) return errno;
    }
    // EEXIST is passed over above even when the existing entry is a file, so this last look
    // decides. stat follows links, so a link to a folder counts as one.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    // A relative or empty HOME would depend on the current folder, so it is ignored in favour of
    // the user database.
    if (home != nullptr && *home == '/') return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return "";
}

int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

// Whoever may rename or replace entries of a folder could swap ours for a link: only the
// user and root may, or others where the sticky bit keeps them to their own entries. The
// folders above are reached through "..", so no link in the path can hide one of them.
std::string AncestorProblem(int fd)
{
    int at = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (at < 0) return ErrorText(errno);
    std::string problem;
    const long hostRoot = posix::HostRootOwner();
    for (int depth = 0; depth < 256 && problem.empty(); ++depth) {
        struct stat self {};
        const int up = ::openat(at, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (up < 0) {
            problem = ErrorText(errno);
            break;
        }
        struct stat parent {};
        if (::fstat(at, &self) != 0 || ::fstat(up, &parent) != 0) {
            problem = ErrorText(errno);
            ::close(up);
            break;
        }
        ::close(at);
        at = up;
        if (parent.st_dev == self.st_dev && parent.st_ino == self.st_ino) break; // the root
        // In a user namespace the host's root shows as another owner.
        const bool trusted =
            parent.st_uid == 0 || parent.st_uid == ::getuid() || static_cast<long>(parent.st_uid) == hostRoot;
        const bool othersWrite = (parent.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        if (!trusted || (othersWrite && (parent.st_mode & S_ISVTX) == 0))
            problem = "a folder above it can be changed by other users";
    }
    ::close(at);
    return problem;
}

// Removes what `dir` holds (links and files by name, folders depth first) without following
// any link; `dir` is closed.
void EmptyFolder(int dir)
{
    DIR* listing = ::fdopendir(dir);
    // On success the listing owns `dir` and closedir closes it; on failure it is still ours to
    // close.
    if (listing == nullptr) {
        ::close(dir);
        return;
    }
    // Names are gathered before anything is removed, because deleting entries while readdir runs
    // may change what it returns.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    const int fd = ::dirfd(listing);
    for (const std::string& name : names) {
        // With no flags unlinkat removes anything but a folder, and a link goes without its
        // target. What fails here is either a folder to descend into or an entry that cannot be
        // removed, which the open below rejects and leaves in place.
        if (::unlinkat(fd, name.c_str(), 0) == 0) continue;
        const int inner = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0) continue;
        EmptyFolder(inner);
        ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    }
    ::closedir(listing);
}

} // namespace

Status CreateFolders(const std::string& Path)
{
    if (Path.empty()) return Status::Ok();
    // The kernel keeps its rule for links in shared folders only at a path's end.
    if (Status s = posix::CheckLinksOnTheWay(Path); !s) return s;
    const int error = MakeFolders(Path, 0777);
    return error == 0 ? Status::Ok() : Status::Fail(ErrorText(error));
}

namespace {

// The path of the program as RememberProgramPath() found it.
std::string& RememberedProgram()
{
    static std::string path;
    return path;
}

// The first folder of $PATH that holds an executable `name`, joined with it; "" for none.
std::string SearchPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "";
    std::size_t at = 0;
    while (at <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', at), folders.size());
        // An empty entry is the current folder.
        const std::string folder = end > at ? folders.substr(at, end - at) : ".";
        const std::string candidate = JoinPath(folder, name);
        if (::access(candidate.c_str(), X_OK) == 0) return AbsolutePath(candidate);
        at = end + 1;
    }
    return "";
}

} // namespace

void RememberProgramPath(const char* ProgramArgument)
{
    if (ProgramArgument == nullptr || *ProgramArgument == '\0') return;
    const std::string given = ProgramArgument;
    const std::string found = given.find('/') != std::string::npos ? AbsolutePath(given) : SearchPath(given);
    if (found.empty()) return;
    // The folder of the file itself, past any link to it.
    char* real = ::realpath(found.c_str(), nullptr);
    RememberedProgram() = real != nullptr ? real : found;
    std::free(real);
}

std::string ProgramFolder()
{
    std::string program = posix::RunningProgram();
    if (program.empty()) program = RememberedProgram();
    if (program.empty()) return "";
    std::string folder = FolderOf(program);
    // The root keeps its separator; any other folder loses it.
    if (folder.size() > 1) folder.pop_back();
    return folder;
}

Status Folder::Open(const std::string& PathToOpen, bool Tighten)
{
    Close();
    const int fd =
        ::open(PathToOpen.empty() ? "." : PathToOpen.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Status::Fail(errno == ELOOP ? "it is a link" : ErrorText(errno));
    struct stat st {};
    std::string problem;
    if (::fstat(fd, &st) != 0)
        problem = ErrorText(errno);
    else if (st.st_uid != ::getuid())
        problem = "it belongs to another user";
    else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !(Tighten && ::fchmod(fd, 0700) == 0))
        problem = "other users can write to it";
    else if (Tighten && (st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)
        problem = ErrorText(errno);
    if (problem.empty()) problem = AncestorProblem(fd);
    if (!problem.empty()) {
        ::close(fd);
        return Status::Fail(problem);
    }
    handle_ = fd;
    path_ = PathToOpen;
    return Status::Ok();
}

Status Folder::MakeFile(const std::string& Name, File& Made) const
{
    const std::string path = JoinPath(path_, Name);
    int fd;
    do {
        fd = ::openat(Fd(handle_), Name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Cannot("create", path, ErrorText(errno));
    Made.Adopt(fd, path);
    return Status::Ok();
}

Status Folder::MakeFolder(const std::string& Prefix, Folder& Made, std::string& Name) const
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = Prefix + posix::RandomTail();
        if (::mkdirat(Fd(handle_), candidate.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            return Status::Fail(ErrorText(errno));
        }
        const int fd = ::openat(Fd(handle_), candidate.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return Status::Fail(ErrorText(errno));
        Made.Close();
        Made.handle_ = fd;
        Made.path_ = JoinPath(path_, candidate);
        Name = candidate;
        return Status::Ok();
    }
    return Status::Fail(ErrorText(EEXIST));
}

void Folder::RemoveFolder(const std::string& Name) const
{
    const int fd = ::openat(Fd(handle_), Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    EmptyFolder(fd);
    ::unlinkat(Fd(handle_), Name.c_str(), AT_REMOVEDIR);
}

void Folder::RemoveFoldersOlderThan(const std::string& Prefix, std::chrono::seconds Age) const
{
    const int fd = ::openat(Fd(handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
        ::close(fd);
        return;
    }
    std::vector<std::string> old;
    const auto now = std::chrono::system_clock::now();
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.rfind(Prefix, 0) != 0) continue;
        struct stat st {};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
        const auto changed = std::chrono::system_clock::from_time_t(st.st_mtime);
        if (now - changed > Age) old.push_back(name);
    }
    ::closedir(listing);
    for (const std::string& name : old) RemoveFolder(name);
}

std::string CacheFolder(std::string& Why)
{
    std::string cache;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && *xdg == '/') {
        cache = xdg;
    } else {
        const std::string home = HomeFolder();
        if (home.empty()) {
            Why = "the user has no home folder";
            return "";
        }
        cache = JoinPath(home, ".cache");
    }
    while (cache.size() > 1 && cache.back() == '/') cache.pop_back();
    const std::string folder = JoinPath(cache, "tarnwick");
    // The cache holds the user's working files: private to the user.
    if (const int error = MakeFolders(folder, 0700); error != 0) {
        Why = Quoted(folder) + ": " + ErrorText(error);
        return "";
    }
    Folder checked;
    if (Status s = checked.Open(folder, true); !s) {
        Why = Quoted(folder) + ": " + s.Message();
        return "";
    }
    return folder;
}

Status CheckWritableFolder(const std::string& FolderPath)
{
    if (::access(FolderPath.empty() ? "." : FolderPath.c_str(), W_OK | X_OK) == 0) return Status::Ok();
    return Status::Fail(ErrorText(errno));
}

Status MakePrivateFolder(const std::string& Prefix, std::string& Made)
{
    std::string pattern = Prefix + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return Status::Fail(ErrorText(errno));
    Made = pattern;
    return Status::Ok();
}

std::string PrivateTempFolder()
{
    const char* fromEnvironment = std::getenv("TMPDIR");
    std::string base = fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base != "/") base.push_back('/');
    const std::string folder = base + "tarnwick-" + std::to_string(::getuid());

    // Files extracted here are read by another program on the user's behalf: the folder
    // must be the user's own real folder in a place where nobody else can swap it, so that
    // nobody can plant or swap files in it.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return "";
    Folder checked;
    return checked.Open(folder, true) ? folder + "/" : "";
}

} // namespace platform
