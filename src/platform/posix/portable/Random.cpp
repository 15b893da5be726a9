#include "platform/posix/System.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform::posix {

// The random device that every system of this family has, though POSIX does not name it.
bool RandomBytes(unsigned char* Buffer, std::size_t Size)
{
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    std::size_t got = 0;
    while (got < Size) {
        const ssize_t n = ::read(fd, Buffer + got, Size - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return got == Size;
}

} // namespace platform::posix
