#pragma once

#include <filesystem>
#include <string>

// Paths as strings of bytes (UTF-8 on Windows): how they are put together and taken apart.
namespace platform {

// The separator this platform writes between folders and names: '/', or '\\' on Windows.
#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

// True for a character that separates path components: '/', and also '\\' on Windows.
bool IsSeparator(char c);

// `folder` + kSeparator + `name`, without doubling a separator that ends `folder`; just
// `name` for an empty folder.
std::string JoinPath(const std::string& folder, const std::string& name);

// The last component of `path`: what follows its last separator (or a drive's "X:").
std::string BaseName(const std::string& path);

// The folder part of `path` including its trailing separator (or a drive's "X:"), "" when
// there is none.
std::string FolderOf(const std::string& path);

// `path` made absolute against the current folder ("" stays "").
std::string AbsolutePath(const std::string& path);

// True when `a` and `b` reach the same file: the same device and inode for existing
// files (hard links, symbolic links, other spellings), else the same absolute, normalised
// path with links of the folders resolved. Two empty paths are the same.
bool SameFile(const std::string& a, const std::string& b);

// True when every folder takes names that differ only in the case of letters for the same
// name (Windows). POSIX leaves that to each folder: see FoldsCase(folder).
bool FoldsCase();

// True when `folder` takes names that differ only in the case of letters for the same name:
// always where FoldsCase() is; on POSIX as the folder answers (a case-folding folder of ext4
// or f2fs, a FUSE or network file system that ignores case), false when it can't tell (an
// empty folder of a file system that keeps no flag for it).
bool FoldsCase(const std::string& folder);

// A path as std::filesystem takes it, and back: through the wide form on Windows, where its
// narrow strings are in the ANSI code page; the bytes as they are elsewhere.
std::filesystem::path FilesystemPath(const std::string& path);
std::string FromFilesystemPath(const std::filesystem::path& path);

// The name of a hidden file beside `path` that stands in for it while it is written:
// ".NAME.tmp-" in the same folder, then `tail`, which makes it unique.
std::string HiddenNameBeside(const std::string& path, const std::string& tail);

// A plain file name made from a name that came from outside (as UTF-8 text): its last
// component after any '/' or '\', without control characters; "", "." and ".." become
// "subtitle". On Windows also <>:"|?* become '_', trailing dots and spaces go, and a device
// name ("CON", "nul.srt", "COM0", "LPT¹", "conin$.srt") gets a leading '_'.
std::string SafeFileName(const std::string& name);

// Bytes in the system's legacy code page as UTF-8: the Windows ANSI code page there (the
// bytes unchanged when they don't decode), the bytes unchanged elsewhere, where file names
// are bytes too.
std::string CodePageText(const std::string& bytes);

} // namespace platform
