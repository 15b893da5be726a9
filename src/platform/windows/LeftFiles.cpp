#include "platform/windows/LeftFiles.h"

#include "platform/Paths.h"
#include "platform/windows/Text.h"

#include "platform/windows/Api.h"

namespace platform::windows {

void RemoveLeftFiles(const std::string& InFolder, const std::string& Start, unsigned long Attributes)
{
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(Wide(JoinPath(InFolder, Start + "??????")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = Utf8(found.cFileName);
        if (name.size() != Start.size() + 6 || name.rfind(Start, 0) != 0 ||
            name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789", Start.size()) != std::string::npos)
            continue;
        const HANDLE left = ::CreateFileW(Wide(JoinPath(InFolder, name)).c_str(), DELETE | FILE_READ_ATTRIBUTES, 0,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (left == INVALID_HANDLE_VALUE) continue;
        const DWORD kind = Attributes | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
        BY_HANDLE_FILE_INFORMATION info{};
        if (::GetFileInformationByHandle(left, &info) && (info.dwFileAttributes & kind) == Attributes) {
            // The one member is DeleteFile, which the headers' macros spell otherwise.
            FILE_DISPOSITION_INFO gone{TRUE};
            ::SetFileInformationByHandle(left, FileDispositionInfo, &gone, sizeof gone);
        }
        ::CloseHandle(left);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

} // namespace platform::windows
