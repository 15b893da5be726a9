#include "platform/File.h"

#include <fcntl.h>

namespace platform {

void File::StartWriteBack(std::int64_t at, std::int64_t length) const
{
    ::sync_file_range(static_cast<int>(handle_), static_cast<off_t>(at), static_cast<off_t>(length),
                      SYNC_FILE_RANGE_WRITE);
}

} // namespace platform
