#include "platform/File.h"

#include <algorithm>
#include <cerrno>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

namespace platform {

std::int64_t ShareInSystem(const File& Source, std::int64_t FromOffset, File& Target, std::int64_t ToOffset,
                           std::int64_t Length)
{
    struct stat from {};
    struct stat to {};
    const int source = static_cast<int>(Source.Native());
    const int target = static_cast<int>(Target.Native());
    if (::fstat(source, &from) != 0 || ::fstat(target, &to) != 0) return 0;
    // FICLONERANGE takes whole blocks only (offsets and length); the larger of the two
    // preferred sizes is a multiple of the block size on the file systems that share.
    const std::int64_t block = std::max<std::int64_t>({from.st_blksize, to.st_blksize, 1});
    const std::int64_t whole = Length / block * block;
    if (whole == 0 || FromOffset % block != 0 || ToOffset % block != 0) return 0;
    file_clone_range range{};
    range.src_fd = source;
    range.src_offset = static_cast<std::uint64_t>(FromOffset);
    range.src_length = static_cast<std::uint64_t>(whole);
    range.dest_offset = static_cast<std::uint64_t>(ToOffset);
    int result;
    do {
        result = ::ioctl(target, FICLONERANGE, &range);
    } while (result != 0 && errno == EINTR);
    // Any refusal (EXDEV, EOPNOTSUPP, EINVAL, ENOTTY, no room for the file system's own
    // records) leaves the range to the copy, which reports its own failures.
    return result == 0 ? whole : 0;
}

} // namespace platform
