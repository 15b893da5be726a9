#include "platform/posix/System.h"

namespace platform::posix {

// POSIX names no file systems: RulesOf asks each folder by a probe instead.
FileSystemKind KindOfFileSystem(int) { return FileSystemKind::Unknown; }

} // namespace platform::posix
