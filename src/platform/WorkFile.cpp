/*
 * Moves a working file between objects and removes it with its last holder.
 */
#include "platform/WorkFile.h"

#include <utility>

namespace platform {

WorkFile::~WorkFile() { Remove(); }

WorkFile::WorkFile(WorkFile&& Other) noexcept
    : file_(std::move(Other.file_)), folder_(std::move(Other.folder_)), name_(std::exchange(Other.name_, {}))
{
}

WorkFile& WorkFile::operator=(WorkFile&& Other) noexcept
{
    if (this != &Other) {
        // The file held so far goes first, while the members still describe it.
        Remove();
        file_ = std::move(Other.file_);
        folder_ = std::move(Other.folder_);
        name_ = std::exchange(Other.name_, {});
    }
    return *this;
}

} // namespace platform
