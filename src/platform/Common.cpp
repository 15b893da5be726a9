// What the platform does the same way on every system, over the calls each system's half provides:
// File, NewFile, WorkFile and Folder own what they hold (it moves with them and is given back at
// their end), the shape of failure messages, and the folders a run uses.
#include "platform/File.h"
#include "platform/Folders.h"

#include <utility>

namespace platform {

File::~File() { Close(); }

File::File(File&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) { other.handle_ = -1; }

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        other.handle_ = -1;
    }
    return *this;
}

void File::Adopt(std::intptr_t handle, std::string path)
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

NewFile::~NewFile()
{
    if (!committed_) Discard();
}

// Removing a file left behind is tidying up: nothing is reported when it fails.
void NewFile::Discard()
{
    file_.Close();
    DeleteFile(tempName_);
    tempName_.clear();
}

WorkFile::~WorkFile() { Remove(); }

WorkFile::WorkFile(WorkFile&& other) noexcept
    : file_(std::move(other.file_)), folder_(std::move(other.folder_)), name_(std::move(other.name_))
{
    other.name_.clear();
}

WorkFile& WorkFile::operator=(WorkFile&& other) noexcept
{
    if (this != &other) {
        Remove();
        file_ = std::move(other.file_);
        folder_ = std::move(other.folder_);
        name_ = std::move(other.name_);
        other.name_.clear();
    }
    return *this;
}

Folder::~Folder() { Close(); }

Folder::Folder(Folder&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) { other.handle_ = -1; }

Folder& Folder::operator=(Folder&& other) noexcept
{
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        other.handle_ = -1;
    }
    return *this;
}

Status NoWorkFolder(const Places& places, const std::string& Prefix)
{
    return Status::Fail("No work folder for " + Quoted(Prefix) +
                        (places.WorkTried.empty() ? "" : " (tried " + places.WorkTried + ")"));
}

Places DefaultPlaces()
{
    Places folders;
    folders.Program = ProgramFolder();
    folders.Temp = PrivateTempFolder();
    folders.Work = WorkFolder(folders.Program, folders.Temp, folders.WorkTried);
    return folders;
}

} // namespace platform
