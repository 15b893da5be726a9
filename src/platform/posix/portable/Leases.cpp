#include "platform/posix/System.h"

namespace platform::posix {

// POSIX has no leases: the edit's checks of the file's length are all there is.
OtherWriters WritersOf(int) { return OtherWriters::Unknown; }

} // namespace platform::posix
