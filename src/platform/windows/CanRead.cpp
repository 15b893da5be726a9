#include "platform/File.h"

#include "platform/windows/Text.h"

#include "platform/windows/Api.h"

namespace platform {

bool CanReadFile(const std::string& Path)
{
    if (Path.empty()) return false;
    // A folder does not open without FILE_FLAG_BACKUP_SEMANTICS, so it answers false.
    const HANDLE handle =
        ::CreateFileW(windows::Wide(Path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool isFile = ::GetFileType(handle) == FILE_TYPE_DISK;
    ::CloseHandle(handle);
    return isFile;
}

} // namespace platform
