#pragma once

#include <cstdint>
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
bool IsSeparator(char Character);

// `FolderPath` + kSeparator + `Name`, without doubling a separator that ends `FolderPath`; just
// `Name` for an empty folder.
std::string JoinPath(const std::string& FolderPath, const std::string& Name);

// The last component of `Path`: what follows its last separator (or a drive's "X:").
std::string BaseName(const std::string& Path);

// The folder part of `Path` including its trailing separator (or a drive's "X:"), "" when
// there is none.
std::string FolderOf(const std::string& Path);

// `Path` made absolute against the current folder ("" stays "").
std::string AbsolutePath(const std::string& Path);

// True when `First` and `Second` reach the same file: the same device and inode for existing
// files (hard links, symbolic links, other spellings), or names of one folder that differ
// only in the case of ASCII letters where that folder folds case (FUSE drivers give each
// spelling an inode number of its own); else the same absolute, normalised path with links
// of the folders resolved. Two empty paths are the same.
bool SameFile(const std::string& First, const std::string& Second);

// True when every folder takes names that differ only in the case of letters for the same
// name (Windows). POSIX leaves that to each folder: see FoldsCase(folder).
bool FoldsCase();

// True when `FolderPath` takes names that differ only in the case of letters for the same name:
// always where FoldsCase() is; on POSIX RulesOf(FolderPath).FoldsCase.
bool FoldsCase(const std::string& FolderPath);

// What the file system holding a folder does with names and sizes.
struct FileSystemRules {
    // Names that differ only in the case of letters reach the same file.
    bool FoldsCase = false;
    // Names follow Windows's rules (FAT, exFAT, NTFS): SafeFileName's Windows form.
    bool WindowsNames = false;
    // The largest file it holds (FAT's 4 GiB - 1); 0 when no limit is known.
    std::int64_t LargestFile = 0;
    // A write past the end of a file leaves a gap that reads as zeros and keeps the rest:
    // known of the file systems the system names as keeping POSIX's names, and on Windows.
    bool GapsReadAsZeros = false;
};

// How RulesOf may ask: by a probe where the system can't tell, or the system and the
// folder's names alone, with nothing written there (names that follow Windows's rules then
// stay unknown, false, unless the system says what the file system is).
enum class Asking { Probe, SystemOnly };

// FAT's largest file.
inline constexpr std::int64_t kFatLargestFile = (std::int64_t{1} << 32) - 1;

// The rules of the file system holding `FolderPath` ("" is the current folder; a missing
// folder is asked of the nearest one above it), asked once per folder in a run. On POSIX
// the folder's case-folding flag, the type the system gives its file system, and where that
// can't tell (FUSE drivers all give one type) a probe: a private empty file made there,
// looked up under its name in capitals, renamed to a name Windows forbids, and removed; a
// folder that can't be written answers what its names show. On Windows the names follow
// Windows's rules everywhere, and the volume's file system names the limit.
FileSystemRules RulesOf(const std::string& FolderPath, Asking How = Asking::Probe);

// A path as std::filesystem takes it, and back: through the wide form on Windows, where its
// narrow strings are in the ANSI code page; the bytes as they are elsewhere.
std::filesystem::path FilesystemPath(const std::string& Path);
std::string FromFilesystemPath(const std::filesystem::path& Path);

// The name of a hidden file beside `Path` that stands in for it while it is written:
// ".NAME.tmp-" in the same folder, then `Tail`, which makes it unique.
std::string HiddenNameBeside(const std::string& Path, const std::string& Tail);

// A plain file name made from a name that came from outside (as UTF-8 text): its last
// component after any '/' or '\', without control characters; "", "." and ".." become
// "subtitle". By the Windows rules (always on Windows) also <>:"|?* become '_', trailing dots
// and spaces go, and a device name ("CON", "nul.srt", "COM0", "LPT¹", "conin$.srt") gets a
// leading '_'.
std::string SafeFileName(const std::string& Name);
std::string SafeFileName(const std::string& Name, bool WindowsRules);

// Bytes in a legacy code page as UTF-8; the bytes unchanged when they don't decode cleanly.
// The code page is the one SetNameCodePage named, else the one TARNWICK_NAME_CODEPAGE names,
// else the system's: the ANSI code page on Windows; elsewhere the code page Windows gives the
// language of the locale that LC_ALL, LC_CTYPE or LANG names (the first set), read from the
// environment so that a locale that is not installed counts too: CP936 for Chinese (CP950 for
// zh_TW, zh_HK and zh_MO), CP932 for Japanese, CP949 for Korean, CP1251 for Russian, Ukrainian
// and Bulgarian, and none (the bytes unchanged) for any other, where CP1252 would take
// almost any bytes for its own.
std::string CodePageText(const std::string& Bytes);

// Makes `Name` ("CP936"; any name iconv knows on POSIX, CPnnn or the number on Windows) the
// code page of CodePageText for the rest of the run. Set once at start, before any thread
// reads names. "" names the system's own: the ANSI code page on Windows, none elsewhere
// (the bytes as they are, as file names are there). False, and nothing changed, when the
// system knows no such code page.
bool SetNameCodePage(const std::string& Name);

} // namespace platform
