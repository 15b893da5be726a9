#include "platform/Folders.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string PrivateTempFolder()
{
    const char* fromEnvironment = std::getenv("TMPDIR");
    std::string base = fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base != "/") base.push_back('/');
    const std::string folder = base + "tarnwick-" + std::to_string(::getuid());

    // Files extracted here are read by another program on the user's behalf: the folder
    // must be the user's own real folder in a place where nobody else can swap it, so that
    // nobody can plant or swap files in it.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return "";
    Folder checked;
    return checked.Open(folder, true) ? folder + "/" : "";
}

} // namespace platform
