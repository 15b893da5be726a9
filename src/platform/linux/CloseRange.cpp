#include "platform/posix/System.h"

#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::posix {

// One call for the whole range, however high the descriptor limit.
void CloseOnExecFrom(int Lowest)
{
    ::syscall(SYS_close_range, static_cast<unsigned>(Lowest), ~0u, CLOSE_RANGE_CLOEXEC);
}

} // namespace platform::posix
