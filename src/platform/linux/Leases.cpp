// A read lease, which the kernel grants only while no descriptor has the file open for
// writing: taken and given up at once, it tells whether another program is writing.
#include "platform/posix/System.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>

namespace platform::posix {

OtherWriters WritersOf(int Descriptor)
{
    // Another open for writing breaks a held lease with SIGIO, which would end the run: it is
    // ignored (a signal ignored when sent is dropped) for the instant the lease is held.
    struct sigaction ignore {};
    struct sigaction before {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (::sigaction(SIGIO, &ignore, &before) != 0) return OtherWriters::Unknown;
    OtherWriters answer = OtherWriters::Unknown;
    if (::fcntl(Descriptor, F_SETLEASE, F_RDLCK) == 0) {
        answer = OtherWriters::None;
        ::fcntl(Descriptor, F_SETLEASE, F_UNLCK);
    } else if (errno == EAGAIN) {
        answer = OtherWriters::Some;
    }
    // EACCES (another user's file) and EINVAL (FUSE, NFS) leave it unknown.
    ::sigaction(SIGIO, &before, nullptr);
    return answer;
}

} // namespace platform::posix
