/*
 * Asks the system whether a path is a folder; outside Windows a failed stat counts as no.
 */
#include "ui/Settings.h"

#ifdef _WIN32
#include "platform/windows/Text.h"
#else
#include <sys/stat.h>
#endif

namespace ui {

bool IsFolder(const std::string& Path)
{
    if (Path.empty()) return false;
#ifdef _WIN32
    return platform::windows::IsFolder(Path);
#else
    struct stat info {};
    return ::stat(Path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
#endif
}

} // namespace ui
