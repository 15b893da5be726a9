// POSIX's rename always replaces; the commit links the named file instead (posix/NewFile.cpp).
#include "platform/posix/System.h"

#include <cerrno>

namespace platform::posix {

int RenameNoReplace(const std::string&, const std::string&) { return ENOSYS; }

} // namespace platform::posix
