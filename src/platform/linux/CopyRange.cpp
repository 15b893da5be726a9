/*
 * Makes one copy_file_range call, repeated only when a signal interrupts it, and sorts its outcome
 * into a SystemCopy.
 */
#include "platform/File.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

SystemCopy CopyInSystem(const File& Source, std::int64_t FromOffset, File& Target, std::int64_t ToOffset,
                        std::int64_t Length)
{
    SystemCopy result;
    for (;;) {
        // The call advances these copies and leaves both descriptors' file positions alone.
        off_t in = FromOffset;
        off_t out = ToOffset;
        const ssize_t copied =
            ::copy_file_range(static_cast<int>(Source.Native()), &in, static_cast<int>(Target.Native()), &out,
                              static_cast<std::size_t>(Length), 0);
        if (copied > 0) {
            result.What = SystemCopy::Result::Copied;
            // This can be less than Length: 600 of 1000 asked leaves 400 to the caller.
            result.Bytes = copied;
        } else if (copied == 0) {
            // A Length of 0 ends here too.
            result.What = SystemCopy::Result::SourceEnded;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) {
            result.What = SystemCopy::Result::Unsupported;
        } else {
            result.What = SystemCopy::Result::Failed;
            // Out of space, over quota or too large: the target's doing.
            result.TargetFault = errno == ENOSPC || errno == EDQUOT || errno == EFBIG;
            result.Cause = ErrorText(errno);
        }
        return result;
    }
}

} // namespace platform
