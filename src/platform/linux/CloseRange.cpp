#include "platform/posix/System.h"

#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::posix {

// One call for the whole range, however high the descriptor limit.
void CloseOnExecFrom(int lowest)
{
    ::syscall(SYS_close_range, static_cast<unsigned>(lowest), ~0u, CLOSE_RANGE_CLOEXEC);
}

} // namespace platform::posix
