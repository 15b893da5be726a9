#include "platform/Folders.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string PrivateTempFolder()
{
    const char* fromEnvironment = std::getenv("TMPDIR");
    std::string base = fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base != "/") base.push_back('/');
    const std::string folder = base + "tarnwick-" + std::to_string(::getuid());

    // Files extracted here are read by another program on the user's behalf: the folder
    // must be the user's own real folder, so nobody else can plant or swap files in it.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return "";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return "";
    struct stat st {};
    bool usable = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
    if (usable && (st.st_mode & 077) != 0) usable = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return usable ? folder + "/" : "";
}

} // namespace platform
