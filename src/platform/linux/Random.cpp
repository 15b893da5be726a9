#include "platform/posix/System.h"

#include <sys/random.h>

namespace platform::posix {

bool RandomBytes(unsigned char* buffer, std::size_t size)
{
    return ::getrandom(buffer, size, 0) == static_cast<ssize_t>(size);
}

} // namespace platform::posix
