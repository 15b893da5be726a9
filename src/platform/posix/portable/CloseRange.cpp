#include "platform/posix/System.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform::posix {

// Each descriptor up to the limit in turn; fcntl and sysconf are async-signal-safe.
void CloseOnExecFrom(int Lowest)
{
    const long limit = ::sysconf(_SC_OPEN_MAX);
    const int last = limit > 0 && limit < 65536 ? static_cast<int>(limit) : 65536;
    for (int fd = Lowest; fd < last; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

} // namespace platform::posix
