#include "platform/File.h"

namespace platform {

// POSIX has no copy between two open files inside the system: the Copier reads and writes.
SystemCopy CopyInSystem(const File&, std::int64_t, File&, std::int64_t, std::int64_t) { return SystemCopy{}; }

} // namespace platform
