/*
 * Fills a buffer from getrandom, taking a short or failed read as failure.
 */
#include "platform/posix/System.h"

#include <sys/random.h>

namespace platform::posix {

bool RandomBytes(unsigned char* Buffer, std::size_t Size)
{
    return ::getrandom(Buffer, Size, 0) == static_cast<ssize_t>(Size);
}

} // namespace platform::posix
