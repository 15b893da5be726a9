#include "platform/File.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

SystemCopy CopyInSystem(const File& from, std::int64_t fromOffset, File& to, std::int64_t toOffset, std::int64_t length)
{
    SystemCopy result;
    for (;;) {
        off_t in = fromOffset;
        off_t out = toOffset;
        const ssize_t copied = ::copy_file_range(static_cast<int>(from.Native()), &in, static_cast<int>(to.Native()),
                                                 &out, static_cast<std::size_t>(length), 0);
        if (copied > 0) {
            result.What = SystemCopy::Result::Copied;
            result.Bytes = copied;
        } else if (copied == 0) {
            result.What = SystemCopy::Result::SourceEnded;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) {
            result.What = SystemCopy::Result::Unsupported;
        } else {
            result.What = SystemCopy::Result::Failed;
            result.TargetFault = errno == ENOSPC || errno == EDQUOT || errno == EFBIG;
            result.Cause = ErrorText(errno);
        }
        return result;
    }
}

} // namespace platform
