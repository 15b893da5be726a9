#include "platform/File.h"

namespace platform {

// POSIX can't start the writing of a range without waiting for it; the system writes back on
// its own, and Sync() before the commit waits for the rest.
void File::StartWriteBack(std::int64_t, std::int64_t) const {}

} // namespace platform
