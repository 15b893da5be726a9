#include "platform/posix/System.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform::posix {

// Both ends close-on-exec from the start, so no program another thread starts meanwhile
// inherits one.
int MakePipe(int Ends[2]) { return ::pipe2(Ends, O_CLOEXEC) == 0 ? 0 : errno; }

} // namespace platform::posix
