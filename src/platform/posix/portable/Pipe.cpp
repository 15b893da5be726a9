#include "platform/posix/System.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform::posix {

// The ends become close-on-exec a moment after they are made: a program that another thread
// starts in between inherits them (the programs here start from one thread at a time).
int MakePipe(int Ends[2])
{
    if (::pipe(Ends) != 0) return errno;
    for (int i = 0; i < 2; ++i) {
        if (::fcntl(Ends[i], F_SETFD, FD_CLOEXEC) != 0) {
            const int err = errno;
            ::close(Ends[0]);
            ::close(Ends[1]);
            return err;
        }
    }
    return 0;
}

} // namespace platform::posix
