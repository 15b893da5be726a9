// POSIX has no unnamed files: new and working files are named ones (posix/LeftFiles.h).
#include "platform/posix/System.h"

#include <cerrno>

namespace platform::posix {

int OpenUnnamedFile(int, const char*, mode_t)
{
    errno = EOPNOTSUPP;
    return -1;
}

// No file is ever unnamed here, so there is none to name.
int NameUnnamedFile(int, const std::string&) { return EOPNOTSUPP; }

} // namespace platform::posix
