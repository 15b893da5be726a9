#pragma once

// What the POSIX half asks of the system beyond POSIX. Each call has a portable form in
// posix/portable/ and may have one of the system's own in linux/; the build compiles one of
// the two for each, as cmake/PlatformChecks.cmake finds the system's calls.
#include "platform/Status.h"

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace platform::posix {

// A new file without a name in the folder `FolderPath` (relative to the folder descriptor `AtFolder`,
// or to the current folder for AT_FDCWD), open for reading and writing, with `Permissions` less the
// umask; nothing can reach it but the descriptor, and it goes when that closes. -1 with errno
// set where the system or the file system has no such files: callers then make a named file.
int OpenUnnamedFile(int AtFolder, const char* FolderPath, mode_t Permissions);

// Gives the unnamed file open at `Descriptor` the name `Name`, which must not exist; 0, or the errno
// of the failure (EEXIST when something has the name).
int NameUnnamedFile(int Descriptor, const std::string& Name);

// Renames `From` to `To` in one step only while nothing has the name `To`: 0, EEXIST when
// something has it, else the errno of the failure (ENOSYS where the system has no such call,
// EINVAL where the file system can't).
int RenameNoReplace(const std::string& From, const std::string& To);

// Takes the edit's lock of the file open at `Descriptor` (`Path`) for OpenForEdit: at once when
// nobody holds it (and, on Linux, no edit waits for it), else Ok once it has the lock after
// all (waiting up to `ReaderWaitMilliseconds` where readers hold it, `EditWaitMilliseconds`
// where another edit does), else the cause alone, as OpenForEdit fails ("another run is
// editing it").
Status TakeEditLock(int Descriptor, const std::string& Path, int ReaderWaitMilliseconds, int EditWaitMilliseconds);

// Fills `Buffer` with random bytes from the system; false when it has none to give.
bool RandomBytes(unsigned char* Buffer, std::size_t Size);

// A pipe whose two ends are close-on-exec; 0, or the errno of the failure.
int MakePipe(int Ends[2]);

// Marks every descriptor from `Lowest` up close-on-exec. Async-signal-safe: it runs between
// fork and exec.
void CloseOnExecFrom(int Lowest);

// The path of the running program's file; "" when the system can't name it.
std::string RunningProgram();

// The process's umask.
mode_t CurrentUmask();

// An owner besides root and the user whose folders above a work folder are trusted: one that
// stands for the host's root, as the owner that files show inside a user namespace where
// their real owner is not mapped; -1 for none.
long HostRootOwner();

// True when the file system keeps a flag for the folder open at `Descriptor` saying that it folds
// the case of names, and the flag is set.
bool CaseFoldingFlag(int Descriptor);

// The file system holding the folder open at `Descriptor`, as the system names it without anything
// written there: Posix for those that keep names as bytes (ext4, XFS, btrfs, tmpfs...), Fat
// for FAT (its drivers fold case; 4 GiB - 1 at most), Windows for exFAT and NTFS, Unknown for
// the rest (every FUSE driver has one type), which RulesOf then asks by a probe.
enum class FileSystemKind { Unknown, Posix, Fat, Windows };
FileSystemKind KindOfFileSystem(int Descriptor);

// Whether a descriptor other than those of the file open for reading at `Descriptor` has it open for
// writing, as a read lease taken and given up at once tells; Unknown where the system has no
// leases or refuses one (another user's file, FUSE, NFS).
enum class OtherWriters { Unknown, None, Some };
OtherWriters WritersOf(int Descriptor);

} // namespace platform::posix
