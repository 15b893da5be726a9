#include "platform/posix/System.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform::posix {

// The random device that every system of this family has, though POSIX does not name it.
bool RandomBytes(unsigned char* buffer, std::size_t size)
{
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buffer + got, size - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return got == size;
}

} // namespace platform::posix
