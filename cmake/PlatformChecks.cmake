# What the system offers beyond POSIX, one check per call the POSIX half can use (as LevelDB
# checks for fdatasync and O_CLOEXEC). Each found call sets TARNWICK_HAVE_<NAME>, which picks
# its file of src/platform/linux/ over the portable one of src/platform/posix/portable/ and
# becomes a compile definition of the platform library for the code and tests that must know.
# TARNWICK_PORTABLE_POSIX turns every one off, so that a Linux build takes the road a system
# without them takes.
include(CheckCXXSourceCompiles)
# As the program is built: 64-bit file offsets everywhere.
set(CMAKE_REQUIRED_DEFINITIONS -D_FILE_OFFSET_BITS=64)


function(tarnwick_check_feature name code)
    if(TARNWICK_PORTABLE_POSIX)
        set(TARNWICK_HAVE_${name} OFF PARENT_SCOPE)
        return()
    endif()
    check_cxx_source_compiles("${code}" tarnwick_compiles_${name})
    if(tarnwick_compiles_${name})
        set(TARNWICK_HAVE_${name} ON PARENT_SCOPE)
    else()
        set(TARNWICK_HAVE_${name} OFF PARENT_SCOPE)
    endif()
endfunction()

# Unnamed files, and naming one by its descriptor.
tarnwick_check_feature(UNNAMED_FILES "
#include <fcntl.h>
#include <unistd.h>
int main() { int fd = openat(AT_FDCWD, \".\", O_TMPFILE | O_RDWR, 0600);
             return linkat(fd, \"\", AT_FDCWD, \"x\", AT_EMPTY_PATH); }")
# A rename that refuses to replace.
tarnwick_check_feature(RENAME_NOREPLACE "
#include <cstdio>
#include <fcntl.h>
int main() { return renameat2(AT_FDCWD, \"a\", AT_FDCWD, \"b\", RENAME_NOREPLACE); }")
tarnwick_check_feature(FALLOCATE "
#include <fcntl.h>
int main() { return fallocate(0, FALLOC_FL_KEEP_SIZE, 0, 1); }")
tarnwick_check_feature(SYNC_FILE_RANGE "
#include <fcntl.h>
int main() { return sync_file_range(0, 0, 1, SYNC_FILE_RANGE_WRITE); }")
tarnwick_check_feature(COPY_FILE_RANGE "
#include <fcntl.h>
#include <unistd.h>
int main() { off_t in = 0, out = 0; return static_cast<int>(copy_file_range(0, &in, 1, &out, 1, 0)); }")
# Blocks shared between two files (reflink), which shares or refuses and never copies.
tarnwick_check_feature(FICLONERANGE "
#include <linux/fs.h>
#include <sys/ioctl.h>
int main() { file_clone_range range {}; return ioctl(1, FICLONERANGE, &range); }")
# Locks that belong to the open file and lock a range.
tarnwick_check_feature(OFD_LOCKS "
#include <fcntl.h>
int main() { struct flock lock {}; return fcntl(0, F_OFD_SETLKW, &lock) + fcntl(0, F_OFD_GETLK, &lock); }")
tarnwick_check_feature(PIPE2 "
#include <fcntl.h>
#include <unistd.h>
int main() { int ends[2]; return pipe2(ends, O_CLOEXEC); }")
tarnwick_check_feature(CLOSE_RANGE "
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>
int main() { return static_cast<int>(syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC)); }")
tarnwick_check_feature(GETRANDOM "
#include <sys/random.h>
int main() { unsigned char b[6]; return static_cast<int>(getrandom(b, sizeof b, 0)); }")
tarnwick_check_feature(CASEFOLD_FLAG "
#include <linux/fs.h>
#include <sys/ioctl.h>
int main() { int flags = 0; return ioctl(0, FS_IOC_GETFLAGS, &flags) + (flags & FS_CASEFOLD_FL); }")
# The type of a folder's file system (statfs's f_type); a FUSE driver's is read from
# /proc/self/mountinfo.
tarnwick_check_feature(STATFS_TYPE "
#include <sys/vfs.h>
int main() { struct statfs info {}; return fstatfs(0, &info) + static_cast<int>(info.f_type); }")
# A read lease, which tells whether another descriptor has a file open for writing.
tarnwick_check_feature(LEASES "
#include <fcntl.h>
int main() { return fcntl(0, F_SETLEASE, F_RDLCK) + fcntl(0, F_SETLEASE, F_UNLCK); }")
# The running process under /proc: its program, its umask, its user namespace's map. No
# call to compile: the system is Linux and the files are there.
if(NOT TARNWICK_PORTABLE_POSIX AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND EXISTS /proc/self/exe
   AND EXISTS /proc/self/status)
    set(TARNWICK_HAVE_PROC_SELF ON)
else()
    set(TARNWICK_HAVE_PROC_SELF OFF)
endif()
