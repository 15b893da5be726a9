// The named files a run makes where the system has no unnamed ones, and the removal of those
// that ended runs left.
#include "platform/posix/LeftFiles.h"

#include "platform/posix/System.h"

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::posix {

namespace {

constexpr std::size_t kTailLength = 12;

bool IsLeftFileName(const std::string& name, const std::string& start)
{
    if (name.size() != start.size() + kTailLength || name.compare(0, start.size(), start) != 0) return false;
    return name.find_first_not_of("0123456789abcdef", start.size()) == std::string::npos;
}

// ".NAME.tmp-" and the tail, as HiddenNameBeside gives for any NAME.
bool IsHiddenNewFileName(const std::string& name)
{
    static const std::string middle = ".tmp-";
    if (name.size() < 2 + middle.size() + kTailLength || name.front() != '.') return false;
    const std::size_t tail = name.size() - kTailLength;
    return name.compare(tail - middle.size(), middle.size(), middle) == 0 &&
           name.find_first_not_of("0123456789abcdef", tail) == std::string::npos;
}

template <typename Matches>
void RemoveLeft(int folder, Matches matches)
{
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return;
    DIR* listing = ::fdopendir(listed);
    if (listing == nullptr) {
        ::close(listed);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing))
        if (matches(std::string(entry->d_name))) names.emplace_back(entry->d_name);
    ::closedir(listing);
    for (const std::string& name : names) {
        const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && StillThere(folder, name, fd))
            ::unlinkat(folder, name.c_str(), 0);
        ::close(fd);
    }
}

} // namespace

std::string RandomTail()
{
    unsigned char random[kTailLength / 2] = {};
    if (!RandomBytes(random, sizeof random)) {
        // Names are made exclusively, so a guessable one costs another attempt at worst.
        const auto seed = static_cast<unsigned long>(::getpid()) ^ static_cast<unsigned long>(::time(nullptr));
        for (std::size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(seed >> (i * 5));
    }
    static const char digits[] = "0123456789abcdef";
    std::string tail;
    for (unsigned char b : random) {
        tail.push_back(digits[b >> 4]);
        tail.push_back(digits[b & 15]);
    }
    return tail;
}

int MakeLockedFile(int FolderDescriptor, const std::string& Start, std::string& Name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        Name = Start + RandomTail();
        const int fd = ::openat(FolderDescriptor, Name.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return -1;
        // The lock tells later runs that this file is still in use. Until it is taken, a run
        // beside may take the new file for an ended run's: it holds the lock while it removes
        // the name, so a lock refused, or had on a file whose name is gone, means another try.
        const bool refused = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (refused || !StillThere(FolderDescriptor, Name, fd)) {
            ::close(fd);
            continue;
        }
        return fd;
    }
    errno = EEXIST;
    return -1;
}

bool StillThere(int FolderDescriptor, const std::string& Name, int Descriptor)
{
    struct stat entry {
    }, held{};
    return ::fstatat(FolderDescriptor, Name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstat(Descriptor, &held) == 0 && entry.st_dev == held.st_dev && entry.st_ino == held.st_ino;
}

void RemoveLeftFiles(int InFolder, const std::string& Start)
{
    RemoveLeft(InFolder, [&](const std::string& name) { return IsLeftFileName(name, Start); });
}

void RemoveLeftFilesBeside(int InFolder) { RemoveLeft(InFolder, IsHiddenNewFileName); }

} // namespace platform::posix
