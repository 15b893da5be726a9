// Unnamed files (O_TMPFILE), named when complete by linking their descriptor.
#include "platform/posix/System.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform::posix {

int OpenUnnamedFile(int AtFolder, const char* FolderPath, mode_t Permissions)
{
    return ::openat(AtFolder, FolderPath, O_TMPFILE | O_RDWR | O_CLOEXEC, Permissions);
}

int NameUnnamedFile(int Descriptor, const std::string& Name)
{
    if (::linkat(Descriptor, "", AT_FDCWD, Name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
    // AT_EMPTY_PATH needs a capability that a normal user lacks on older kernels; the
    // descriptor's entry under /proc links the same file.
    const std::string self = "/proc/self/fd/" + std::to_string(Descriptor);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, Name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    return errno;
}

} // namespace platform::posix
