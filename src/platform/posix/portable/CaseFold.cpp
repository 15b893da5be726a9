#include "platform/posix/System.h"

namespace platform::posix {

// POSIX keeps no such flag: FoldsCase() asks the folder's names instead.
bool CaseFoldingFlag(int) { return false; }

} // namespace platform::posix
