#pragma once

// Mounts the file systems that users' disks and USB sticks carry, each formatted on a small
// image file, for tests that run the program on them: ext4, XFS and btrfs through the
// kernel's drivers on loop devices; FAT32, exFAT and NTFS through the kernel's drivers where
// /proc/filesystems lists them, else through their FUSE drivers (fusefat, exfat-fuse,
// ntfs-3g). Mounting needs root. Everything is mounted inside a mount namespace of the test
// program's own, the loop devices detach themselves once unmounted and the FUSE drivers run
// as children that die with the program: a test that crashes leaves nothing mounted.

#include "cli/CliHarness.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/loop.h>
#include <map>
#include <memory>
#include <ostream>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fstest {

// One file system of the table. Options and arguments may hold {uid} and {gid}, the ids of
// the user running the tests, so that files there are that user's as on a desktop's mount.
struct FileSystem {
    std::string Name;                     // the test name's suffix
    std::string Mkfs;                     // the formatter
    std::vector<std::string> MkfsOptions; // before the image
    std::string Package;                  // the Debian package of the formatter
    std::uint64_t ImageMiB = 0;
    std::string KernelType;    // as /proc/filesystems names the kernel's driver
    std::string KernelOptions; // its mount data
    // The FUSE driver, for a machine where the kernel's can't mount (no driver, no loop
    // devices): its program, its arguments before the source
    // and the mount point (they keep it in the foreground, as a child of the test program),
    // whether the source must be a block device, and its Debian package.
    std::string Fuse;
    std::vector<std::string> FuseArguments;
    bool FuseOnLoopDevice = false;
    std::string FusePackage;
    // FAT32, exFAT, NTFS: Windows's file systems, whose names follow Windows's rules.
    bool FatLike = false;
};

inline const std::vector<FileSystem>& FileSystems()
{
    // The smallest images each formatter accepts: XFS wants 300 MiB and btrfs 114 MiB, FAT32
    // 33 MiB with its default clusters. The images are sparse: few of those bytes are written.
    static const std::vector<FileSystem> table = {
        {"ext4", "mkfs.ext4", {"-q", "-F"}, "e2fsprogs", 16, "ext4", "", "", {}, false, "", false},
        {"xfs", "mkfs.xfs", {"-q", "-f"}, "xfsprogs", 300, "xfs", "", "", {}, false, "", false},
        {"btrfs", "mkfs.btrfs", {"-q", "-f"}, "btrfs-progs", 128, "btrfs", "", "", {}, false, "", false},
        // fusefat writes only with its experimental "rw+" mode.
        {"fat32",
         "mkfs.vfat",
         {"-F", "32"},
         "dosfstools",
         40,
         "vfat",
         "uid={uid},gid={gid}",
         "fusefat",
         {"-f", "-o", "rw+,uid={uid},gid={gid}"},
         false,
         "fusefat",
         true},
        // Run by root, exfat-fuse mounts a block device only ("blkdev"); -d keeps it in the
        // foreground (and logs each request).
        {"exfat",
         "mkfs.exfat",
         {},
         "exfatprogs",
         16,
         "exfat",
         "uid={uid},gid={gid}",
         "mount.exfat-fuse",
         {"-d", "-o", "uid={uid},gid={gid}"},
         true,
         "exfat-fuse",
         true},
        // windows_names, as desktops mount NTFS, refuses names Windows could not open. Names
        // stay case-sensitive there, as with the kernel's ntfs3 by default.
        {"ntfs",
         "mkntfs",
         {"-q", "-F", "-f"},
         "ntfs-3g",
         16,
         "ntfs3",
         "uid={uid},gid={gid}",
         "ntfs-3g",
         {"-o", "no_detach,uid={uid},gid={gid},windows_names"},
         false,
         "ntfs-3g",
         true},
    };
    return table;
}

// GoogleTest prints a parameter that fails by this.
inline void PrintTo(const FileSystem& fs, std::ostream* out) { *out << fs.Name; }

// The rows of the table with these names, in the table's order.
inline std::vector<FileSystem> Rows(const std::vector<std::string>& names)
{
    std::vector<FileSystem> rows;
    for (const FileSystem& fs : FileSystems())
        if (std::find(names.begin(), names.end(), fs.Name) != names.end()) rows.push_back(fs);
    return rows;
}

inline std::string WithIds(std::string text)
{
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{uid}", std::to_string(::getuid())},
                                     std::pair<std::string, std::string>{"{gid}", std::to_string(::getgid())}}) {
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at))
            text.replace(at, key.size(), value);
    }
    return text;
}

// The program's path through PATH and the folders of system programs (not in a normal
// user's PATH on Debian), "" when it is not installed.
inline std::string FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(std::string(path != nullptr ? path : "") + ":/usr/sbin:/sbin:/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = folder + "/" + name;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// The kernel's driver is there when it is running or a module of it is (a mount loads it).
inline bool KernelHas(const std::string& type)
{
    std::ifstream filesystems("/proc/filesystems");
    for (std::string line; std::getline(filesystems, line);) {
        const auto tab = line.rfind('\t');
        if (line.substr(tab == std::string::npos ? 0 : tab + 1) == type) return true;
    }
    utsname system{};
    if (::uname(&system) != 0) return false;
    std::ifstream modules(std::string("/lib/modules/") + system.release + "/modules.dep");
    const std::string module = "/" + type + ".ko";
    for (std::string line; std::getline(modules, line);) {
        const std::string path = line.substr(0, line.find(':'));
        if (path.rfind("kernel/fs/", 0) == 0 && path.find(module) != std::string::npos) return true;
    }
    return false;
}

inline bool Exists(const char* path) { return ::access(path, F_OK) == 0; }

// A mount namespace of this program's own, entered once: what it mounts is seen by it and
// its children only and goes when they all end.
inline std::string EnterOwnMountNamespace()
{
    static const std::string error = []() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0) return std::string("no mount namespace of its own: ") + std::strerror(errno);
        // Without this the mounts would still travel to the parent's namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("cannot make the mounts private: ") + std::strerror(errno);
        return "";
    }();
    return error;
}

// A loop device over `image` that detaches itself when the last user closes it. Returns its
// descriptor, held until the mount holds the device, or -1 with `error` set.
inline int AttachLoopDevice(const std::string& image, std::string& device, std::string& error)
{
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    const int file = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    int loop = -1;
    // Another program may take the free device between the question and the attach.
    for (int attempt = 0; attempt < 20 && loop < 0 && control >= 0 && file >= 0; ++attempt) {
        const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0) break;
        device = "/dev/loop" + std::to_string(number);
        loop = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
        if (loop < 0) break;
        if (::ioctl(loop, LOOP_SET_FD, file) != 0) {
            const bool taken = errno == EBUSY;
            ::close(loop);
            loop = -1;
            if (taken) continue;
            break;
        }
        loop_info64 info{};
        info.lo_flags = LO_FLAGS_AUTOCLEAR;
        std::strncpy(reinterpret_cast<char*>(info.lo_file_name), image.c_str(), LO_NAME_SIZE - 1);
        if (::ioctl(loop, LOOP_SET_STATUS64, &info) != 0) {
            ::ioctl(loop, LOOP_CLR_FD, 0);
            ::close(loop);
            loop = -1;
            break;
        }
    }
    if (loop < 0) error = "cannot attach a loop device to " + image + ": " + std::strerror(errno);
    if (file >= 0) ::close(file);
    if (control >= 0) ::close(control);
    return loop;
}

inline bool IsMountPoint(const std::string& folder)
{
    struct stat here {};
    struct stat above {};
    return ::stat(folder.c_str(), &here) == 0 && ::stat((folder + "/..").c_str(), &above) == 0 &&
           here.st_dev != above.st_dev;
}

// One file system formatted on an image and mounted; unmounted, its driver ended and its
// image removed when it goes.
class MountedFileSystem {
public:
    // Formats and mounts `fs`. Null with `skip` set when this machine or user can't mount it,
    // null with `failure` set when a step that should work failed.
    static std::unique_ptr<MountedFileSystem> Mount(const FileSystem& fs, std::string& skip, std::string& failure)
    {
        if (::geteuid() != 0) {
            skip = "mounting " + fs.Name + " needs root";
            return nullptr;
        }
        const std::string mkfs = FindProgram(fs.Mkfs);
        if (mkfs.empty()) {
            skip = "no " + fs.Mkfs + " (package " + fs.Package + ")";
            return nullptr;
        }
        // The kernel's driver on a loop device, else the FUSE driver, whichever this machine
        // can run.
        const bool loopDevices = Exists("/dev/loop-control");
        const bool fuseDevice = Exists("/dev/fuse");
        const bool kernelDriver = KernelHas(fs.KernelType);
        const std::string fuse = fs.Fuse.empty() ? "" : FindProgram(fs.Fuse);
        const bool kernel = kernelDriver && loopDevices;
        if (!kernel && (fuse.empty() || !fuseDevice || (fs.FuseOnLoopDevice && !loopDevices))) {
            if (!kernelDriver && fuse.empty()) {
                skip = fs.Fuse.empty() ? "the kernel has no " + fs.KernelType + " driver"
                                       : "neither the kernel's " + fs.KernelType + " driver nor " + fs.Fuse +
                                             " (package " + fs.FusePackage + ") is here";
            } else {
                const std::string noLoop = " needs a loop device and there is no /dev/loop-control";
                if (kernelDriver) skip = "the kernel's " + fs.KernelType + " driver" + noLoop;
                if (!fuse.empty()) {
                    skip += skip.empty() ? "" : "; ";
                    skip += fs.Fuse + (fuseDevice ? noLoop : " needs /dev/fuse, which is not here");
                }
            }
            return nullptr;
        }
        skip = EnterOwnMountNamespace();
        if (!skip.empty()) return nullptr;

        std::unique_ptr<MountedFileSystem> mounted(new MountedFileSystem);
        mounted->name_ = fs.Name;
        failure = mounted->Format(fs, mkfs);
        if (failure.empty()) failure = kernel ? mounted->MountWithKernel(fs) : mounted->MountWithFuse(fs, fuse);
        if (!failure.empty()) return nullptr;
        mounted->ProbeCase();
        return mounted;
    }

    ~MountedFileSystem()
    {
        if (mounted_) Unmount();
        if (driver_ > 0) EndDriver();
    }
    MountedFileSystem(const MountedFileSystem&) = delete;
    MountedFileSystem& operator=(const MountedFileSystem&) = delete;

    const std::string& Root() const { return root_; }
    // "the kernel's vfat driver", "fusefat": for the test's record.
    const std::string& Driver() const { return driverName_; }
    // True when another spelling of a name reaches the same entry.
    bool FoldsCase() const { return foldsCase_; }

private:
    MountedFileSystem() = default;

    std::string Format(const FileSystem& fs, const std::string& mkfs)
    {
        image_ = folder_ / (fs.Name + ".img");
        root_ = folder_ / "mnt";
        std::filesystem::create_directory(root_);
        const int fd = ::open(image_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const bool sized = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(fs.ImageMiB << 20)) == 0;
        if (fd >= 0) ::close(fd);
        if (!sized) return "cannot make the image " + image_ + ": " + std::strerror(errno);
        clitest::ChildOptions options;
        options.Argv = {mkfs};
        options.Argv.insert(options.Argv.end(), fs.MkfsOptions.begin(), fs.MkfsOptions.end());
        options.Argv.push_back(image_);
        options.Env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"};
        const clitest::ChildResult made = clitest::RunChild(options);
        if (made.ExitCode != 0) return clitest::Shown(options.Argv) + " failed: " + clitest::Describe(made);
        return "";
    }

    std::string MountWithKernel(const FileSystem& fs)
    {
        std::string device;
        std::string error;
        const int loop = AttachLoopDevice(image_, device, error);
        if (loop < 0) return error;
        const std::string data = WithIds(fs.KernelOptions);
        const bool done = ::mount(device.c_str(), root_.c_str(), fs.KernelType.c_str(), 0,
                                  data.empty() ? nullptr : data.c_str()) == 0;
        if (!done)
            error = "cannot mount " + device + " (" + fs.KernelType + ") on " + root_ + ": " + std::strerror(errno);
        // The mount holds the device now; closing it lets it detach with the unmount.
        ::close(loop);
        if (!done) return error;
        mounted_ = true;
        driverName_ = "the kernel's " + fs.KernelType + " driver";
        return "";
    }

    std::string MountWithFuse(const FileSystem& fs, const std::string& program)
    {
        std::string source = image_;
        int loop = -1;
        if (fs.FuseOnLoopDevice) {
            std::string error;
            loop = AttachLoopDevice(image_, source, error);
            if (loop < 0) return error;
        }
        std::vector<std::string> argv = {program};
        for (const std::string& a : fs.FuseArguments) argv.push_back(WithIds(a));
        argv.push_back(source);
        argv.push_back(root_);
        log_ = folder_ / "driver.log";
        driver_ = StartDriver(argv, log_);
        std::string error = driver_ < 0 ? std::string("cannot start ") + program + ": " + std::strerror(errno) : "";
        // A driver mounts in a moment; one that ends first has failed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (error.empty() && !IsMountPoint(root_)) {
            int status = 0;
            if (::waitpid(driver_, &status, WNOHANG) == driver_) {
                driver_ = -1;
                error = clitest::Shown(argv) + " ended without mounting: " + testsupport::ReadFile(log_);
            } else if (std::chrono::steady_clock::now() > deadline) {
                error = clitest::Shown(argv) + " did not mount in 20 s: " + testsupport::ReadFile(log_);
                ::kill(driver_, SIGKILL);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        if (loop >= 0) ::close(loop);
        if (!error.empty()) return error;
        mounted_ = true;
        driverName_ = fs.Fuse;
        return "";
    }

    // The driver, in the foreground, its output in `log`; it gets SIGTERM (which makes a FUSE
    // driver unmount and end) when the test program ends, however that ends.
    static pid_t StartDriver(const std::vector<std::string>& args, const std::string& log)
    {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0) return -1;
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid != 0) {
            ::close(out);
            return pid;
        }
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(126);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull > STDIN_FILENO) {
            ::dup2(devNull, STDIN_FILENO);
            ::close(devNull);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }

    // The probe is made and looked up under another spelling.
    void ProbeCase()
    {
        const std::string probe = root_ + "/Case-Probe";
        testsupport::WriteFile(probe, "probe");
        struct stat other {};
        foldsCase_ = ::stat((root_ + "/CASE-PROBE").c_str(), &other) == 0;
        std::filesystem::remove(probe);
    }

    // A test's run may still be closing its files; give it a moment before detaching.
    void Unmount()
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (::umount2(root_.c_str(), 0) == 0) return;
            if (errno != EBUSY) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "cannot unmount " << root_ << " (" << name_ << "): " << std::strerror(errno)
                      << "; detaching it";
        ::umount2(root_.c_str(), MNT_DETACH);
    }

    // An unmounted FUSE driver ends by itself; one that hangs is killed.
    void EndDriver()
    {
        int status = 0;
        for (int attempt = 0; attempt < 500; ++attempt) {
            if (::waitpid(driver_, &status, WNOHANG) == driver_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << name_ << "'s driver did not end after the unmount: " << testsupport::ReadFile(log_);
        ::kill(driver_, SIGKILL);
        ::waitpid(driver_, &status, 0);
    }

    testsupport::TempDir folder_; // the image and the mount point, removed last
    std::string name_;
    std::string image_;
    std::string root_;
    std::string log_;
    std::string driverName_;
    pid_t driver_ = -1;
    bool mounted_ = false;
    bool foldsCase_ = false;
};

// Each file system is formatted and mounted once per run of the test program, when a test
// first asks for it, and unmounted when the program's tests are done.
struct SharedMount {
    std::unique_ptr<MountedFileSystem> Mounted;
    std::string Skip;
    std::string Failure;
};

inline std::map<std::string, SharedMount>& SharedMounts()
{
    static std::map<std::string, SharedMount> mounts;
    return mounts;
}

inline const SharedMount& MountOf(const FileSystem& fs)
{
    auto& mounts = SharedMounts();
    auto found = mounts.find(fs.Name);
    if (found != mounts.end()) return found->second;
    SharedMount shared;
    shared.Mounted = MountedFileSystem::Mount(fs, shared.Skip, shared.Failure);
    if (shared.Mounted)
        std::printf("[ mounted  ] %s at %s with %s\n", fs.Name.c_str(), shared.Mounted->Root().c_str(),
                    shared.Mounted->Driver().c_str());
    return mounts.emplace(fs.Name, std::move(shared)).first->second;
}

// Unmounts them all once the tests are done, while GoogleTest still takes failures.
class UnmountAtTheEnd : public ::testing::Environment {
public:
    void TearDown() override { SharedMounts().clear(); }
};

} // namespace fstest
