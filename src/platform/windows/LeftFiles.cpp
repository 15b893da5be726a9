#include "platform/windows/LeftFiles.h"

#include "platform/Paths.h"
#include "platform/windows/Text.h"

#include "platform/windows/Api.h"

namespace platform::windows {

namespace {

constexpr std::size_t kTailLength = 6;

bool IsTail(const std::string& name, std::size_t from)
{
    return name.size() == from + kTailLength &&
           name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789", from) == std::string::npos;
}

// Removes the files that `pattern` finds in `folder` and `matches` takes, as RemoveLeftFiles
// says.
template <typename Matches>
void RemoveLeft(const std::string& folder, const std::string& pattern, unsigned long attributes, Matches matches)
{
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(Wide(JoinPath(folder, pattern)).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = Utf8(found.cFileName);
        if (!matches(name)) continue;
        const HANDLE left = ::CreateFileW(Wide(JoinPath(folder, name)).c_str(), DELETE | FILE_READ_ATTRIBUTES, 0,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (left == INVALID_HANDLE_VALUE) continue;
        const DWORD kind = attributes | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
        BY_HANDLE_FILE_INFORMATION info{};
        if (::GetFileInformationByHandle(left, &info) && (info.dwFileAttributes & kind) == attributes) {
            // The one member is DeleteFile, which the headers' macros spell otherwise.
            FILE_DISPOSITION_INFO gone{TRUE};
            ::SetFileInformationByHandle(left, FileDispositionInfo, &gone, sizeof gone);
        }
        ::CloseHandle(left);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

} // namespace

void RemoveLeftFiles(const std::string& InFolder, const std::string& Start, unsigned long Attributes)
{
    RemoveLeft(InFolder, Start + "??????", Attributes,
               [&](const std::string& name) { return name.rfind(Start, 0) == 0 && IsTail(name, Start.size()); });
}

void RemoveLeftFilesBeside(const std::string& InFolder)
{
    static const std::string middle = ".tmp-";
    RemoveLeft(InFolder, ".*" + middle + "??????", FILE_ATTRIBUTE_HIDDEN, [](const std::string& name) {
        return name.size() > 1 + middle.size() + kTailLength && name.front() == '.' &&
               name.compare(name.size() - kTailLength - middle.size(), middle.size(), middle) == 0 &&
               IsTail(name, name.size() - kTailLength);
    });
}

} // namespace platform::windows
