// What a File (and a Folder) does the same way on every system: it owns what it holds, which
// moves with it and is given back at its end.
#include "platform/File.h"

#include <utility>

namespace platform {

Held::~Held() { Close(); }

Held::Held(Held&& Other) noexcept : handle_(std::exchange(Other.handle_, -1)), path_(std::move(Other.path_)) {}

Held& Held::operator=(Held&& Other) noexcept
{
    if (this != &Other) {
        Close();
        handle_ = std::exchange(Other.handle_, -1);
        path_ = std::move(Other.path_);
    }
    return *this;
}

void Held::Adopt(std::intptr_t Handle, std::string OpenedPath)
{
    Close();
    handle_ = Handle;
    path_ = std::move(OpenedPath);
}

Status File::ReadExactAt(std::int64_t Offset, void* Buffer, std::size_t Size) const
{
    std::size_t got = 0;
    Status status = ReadAt(Offset, Buffer, Size, got);
    if (!status) return status;
    if (got < Size) return Cannot("read", path_, "the file ends too early");
    return Status::Ok();
}

} // namespace platform
