// What Linux tells of the running process under /proc.
#include "platform/posix/System.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::posix {

std::string RunningProgram()
{
    std::string target(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", target.data(), target.size());
    // readlink cuts a long path without an error, so a result that fills all 4096 bytes counts as
    // unknown.
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return "";
    target.resize(static_cast<std::size_t>(n));
    return target;
}

// Read without changing it, which umask() can't: another thread that makes a file meanwhile
// would get the wrong mode.
mode_t CurrentUmask()
{
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned int mask = 0;
        bool found = false;
        while (std::fgets(line, sizeof line, status) != nullptr) {
            if (std::sscanf(line, "Umask: %o", &mask) == 1) {
                found = true;
                break;
            }
        }
        std::fclose(status);
        if (found) return static_cast<mode_t>(mask);
    }
    // With no Umask line read, the mask can only be learnt by setting another, which is put back
    // at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// An owner with no mapping in a user namespace shows as the overflow id; -1 means the map can't be
// opened or hides no owner.
long HostRootOwner()
{
    std::FILE* map = std::fopen("/proc/self/uid_map", "re");
    if (map == nullptr) return -1;
    unsigned long inside = 0, outside = 0, count = 0;
    const int read = std::fscanf(map, "%lu %lu %lu", &inside, &outside, &count);
    std::fclose(map);
    // The map 0 0 4294967295 takes each id to itself, so root stays 0; 0 1000 1 goes on to the
    // overflow id.
    if (read == 3 && inside == 0 && outside == 0 && count == 4294967295UL) return -1;
    long overflow = 65534;
    if (std::FILE* file = std::fopen("/proc/sys/kernel/overflowuid", "re")) {
        if (std::fscanf(file, "%ld", &overflow) != 1) overflow = 65534;
        std::fclose(file);
    }
    return overflow;
}

} // namespace platform::posix
