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

// With no way to ask for the namespace's map: the owner of the root folder, who can change
// everything below it anyway (root, or whom the host's root shows as in a user namespace).
long HostRootOwner()
{
    struct stat root {};
    return ::stat("/", &root) == 0 ? static_cast<long>(root.st_uid) : -1;
}

} // namespace platform::posix
