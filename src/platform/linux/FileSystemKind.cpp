// The file system under a folder as the system names it: statfs's type, and for a FUSE
// driver, which statfs gives one type for all, the type /proc/self/mountinfo shows.
#include "platform/posix/System.h"

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

namespace platform::posix {

namespace {

// The type mountinfo gives the mount of the device `device` ("fuse.fusefat", "fuseblk"),
// "" when it lists none.
std::string MountType(dev_t device)
{
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, numbers;
        if (!(fields >> id >> parent >> numbers) || numbers != wanted) continue;
        // The optional fields end at " - ", after which comes the type.
        const auto dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream rest(line.substr(dash + 3));
        std::string type;
        rest >> type;
        return type;
    }
    return "";
}

} // namespace

FileSystemKind KindOfFileSystem(int Descriptor)
{
    struct statfs info {};
    if (::fstatfs(Descriptor, &info) != 0) return FileSystemKind::Unknown;
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x58465342: // XFS
    case 0x9123683E: // btrfs
    case 0x01021994: // tmpfs
    case 0x858458F6: // ramfs
    case 0x794C7630: // overlayfs
    case 0xF2F52010: // f2fs
    case 0x73717368: // squashfs
    case 0x2FC12FC1: // ZFS
        return FileSystemKind::Posix;
    case 0x4D44: // FAT (msdos, vfat)
        return FileSystemKind::Fat;
    case 0x2011BAB0: // exFAT
    case 0x5346544E: // NTFS (ntfs, ntfs3)
    case 0x7366746E: // ntfs3
        return FileSystemKind::Windows;
    case 0x65735546: { // FUSE
        struct stat folder {};
        if (::fstat(Descriptor, &folder) == 0 && MountType(folder.st_dev) == "fuse.fusefat") return FileSystemKind::Fat;
        return FileSystemKind::Unknown;
    }
    default:
        return FileSystemKind::Unknown;
    }
}

} // namespace platform::posix
