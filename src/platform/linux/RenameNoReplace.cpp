// A rename that refuses to replace (renameat2, RENAME_NOREPLACE).
#include "platform/posix/System.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace platform::posix {

int RenameNoReplace(const std::string& From, const std::string& To)
{
    return ::renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

} // namespace platform::posix
