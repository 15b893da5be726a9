#include "platform/WorkFile.h"

#include <utility>

namespace platform {

WorkFile::~WorkFile() { Remove(); }

WorkFile::WorkFile(WorkFile&& other) noexcept
    : file_(std::move(other.file_)), folder_(std::move(other.folder_)), name_(std::exchange(other.name_, {}))
{
}

WorkFile& WorkFile::operator=(WorkFile&& other) noexcept
{
    if (this != &other) {
        Remove();
        file_ = std::move(other.file_);
        folder_ = std::move(other.folder_);
        name_ = std::exchange(other.name_, {});
    }
    return *this;
}

} // namespace platform
