// What a File (and a Folder) does the same way on every system: it owns what it holds, which
// moves with it and is given back at its end.
#include "platform/File.h"

#include <utility>

namespace platform {

Held::~Held() { Close(); }

Held::Held(Held&& other) noexcept : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

Held& Held::operator=(Held&& other) noexcept
{
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

void Held::Adopt(std::intptr_t handle, std::string path)
{
    Close();
    handle_ = handle;
    path_ = std::move(path);
}

Status File::ReadExactAt(std::int64_t offset, void* buffer, std::size_t size) const
{
    std::size_t got = 0;
    Status status = ReadAt(offset, buffer, size, got);
    if (!status) return status;
    if (got < size) return Cannot("read", path_, "the file ends too early");
    return Status::Ok();
}

} // namespace platform
