// The case-folding flag of ext4 and f2fs folders (FS_CASEFOLD_FL), which holds for an empty
// folder too.
#include "platform/posix/System.h"

#include <linux/fs.h>
#include <sys/ioctl.h>

namespace platform::posix {

bool CaseFoldingFlag(int Descriptor)
{
    int flags = 0;
    return ::ioctl(Descriptor, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
}

} // namespace platform::posix
