#include "platform/File.h"

namespace platform {

// POSIX has no way to share blocks between files: the Copier copies.
std::int64_t ShareInSystem(const File&, std::int64_t, File&, std::int64_t, std::int64_t) { return 0; }

} // namespace platform
