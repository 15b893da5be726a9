// What POSIX can't tell of the running process.
#include "platform/posix/System.h"

#include <sys/stat.h>

namespace platform::posix {

// ProgramFolder() falls back to the path the program was started by.
std::string RunningProgram() { return ""; }

// umask() reads the mask only by setting it: a file that another thread makes in that moment
// gets 022 instead.
mode_t CurrentUmask()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// Without user namespaces every owner a folder shows is its real one.
long UnmappedOwner() { return -1; }

} // namespace platform::posix
