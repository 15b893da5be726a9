// Room reserved ahead of the writes (fallocate), also past the end without changing the
// file's length (FALLOC_FL_KEEP_SIZE).
#include "platform/File.h"

#include <cerrno>
#include <fcntl.h>

namespace platform {

namespace {

Status Allocate(File& file, int mode, std::int64_t at, std::int64_t length)
{
    int result;
    do {
        result = ::fallocate(static_cast<int>(file.Native()), mode, static_cast<off_t>(at), static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    // File systems that cannot reserve are no failure.
    if (result != 0 && errno != EOPNOTSUPP && errno != ENOSYS) return Cannot("write", file.Path(), ErrorText(errno));
    return Status::Ok();
}

} // namespace

Status File::Reserve(std::int64_t Bytes) { return Allocate(*this, 0, 0, Bytes); }

Status File::ReserveBeyondEnd(std::int64_t Start, std::int64_t Bytes)
{
    return Allocate(*this, FALLOC_FL_KEEP_SIZE, Start, Bytes);
}

} // namespace platform
