// Unnamed files (O_TMPFILE), named when complete by linking their descriptor.
#include "platform/posix/System.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform::posix {

int OpenUnnamedFile(int at, const char* folder, mode_t mode)
{
    return ::openat(at, folder, O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
}

int NameUnnamedFile(int fd, const std::string& name)
{
    if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
    // AT_EMPTY_PATH needs a capability that a normal user lacks on older kernels; the
    // descriptor's entry under /proc links the same file.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    return errno;
}

} // namespace platform::posix
