// The links the program follows itself, under the kernel's rule for shared folders.
#include "platform/posix/Links.h"

#include "platform/Paths.h"

#include <climits>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::posix {

namespace {

// "uid N, NAME", or "uid N" for a user without a name here.
std::string UserText(uid_t uid)
{
    std::string text = "uid " + std::to_string(uid);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && found->pw_name[0] != '\0')
        text += ", " + std::string(found->pw_name);
    return text;
}

// Ok when the kernel would let this user follow the link at `link`; else why not, naming
// the link ("it" when it is `asked` itself).
Status MayFollow(const std::string& link, const std::string& asked)
{
    struct stat linkInfo {
    }, folderInfo{};
    const std::string folder = FolderOf(link).empty() ? std::string(".") : FolderOf(link);
    if (::lstat(link.c_str(), &linkInfo) != 0 || ::stat(folder.c_str(), &folderInfo) != 0) return Status::Ok();
    const bool shared = (folderInfo.st_mode & S_ISVTX) != 0 && (folderInfo.st_mode & S_IWOTH) != 0;
    if (!shared || linkInfo.st_uid == ::geteuid() || linkInfo.st_uid == folderInfo.st_uid) return Status::Ok();
    return Status::Fail((link == asked ? std::string("it") : Quoted(link)) + " is a link of another user (" +
                        UserText(linkInfo.st_uid) + ") in a shared folder");
}

// FollowLinks for `start`, refusals naming the links as seen from `asked`.
Status Follow(const std::string& start, const std::string& asked, std::string& target)
{
    target = start;
    std::string at = start;
    for (int hop = 0; hop < 40; ++hop) {
        char buffer[PATH_MAX];
        const ssize_t length = ::readlink(at.c_str(), buffer, sizeof buffer);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) {
            target = at;
            return Status::Ok();
        }
        if (Status s = MayFollow(at, asked); !s) return s;
        const std::string next(buffer, static_cast<std::size_t>(length));
        at = next.front() == '/' ? next : FolderOf(at) + next;
    }
    return Status::Ok();
}

} // namespace

Status FollowLinks(const std::string& Path, std::string& Target) { return Follow(Path, Path, Target); }

Status CheckLinksOnTheWay(const std::string& Path)
{
    std::string ignored;
    for (std::size_t end = Path.find('/', 1); end != std::string::npos; end = Path.find('/', end + 1))
        if (Status s = Follow(Path.substr(0, end), Path, ignored); !s) return s;
    return Follow(Path, Path, ignored);
}

} // namespace platform::posix
