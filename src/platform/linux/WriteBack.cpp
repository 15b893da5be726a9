/*
 * Starts write-out of a range's dirty pages without waiting for completion; errors are ignored.
 */
#include "platform/File.h"

#include <fcntl.h>

namespace platform {

void File::StartWriteBack(std::int64_t Start, std::int64_t Bytes) const
{
    ::sync_file_range(static_cast<int>(handle_), static_cast<off_t>(Start), static_cast<off_t>(Bytes),
                      SYNC_FILE_RANGE_WRITE);
}

} // namespace platform
