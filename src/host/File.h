#pragma once

#include "host/Status.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

// An open file. Move-only; closes itself. Every failure message names the path and the
// cause (the system's error text).
class File {
public:
    enum class Mode {
        Read,            // existing file, read only
        ReadWrite,       // existing file, read and write
        CreateReadWrite, // read and write, created (0666 less umask) when missing
    };

    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    Status Open(const std::string& path, Mode mode);

    // Takes ownership of an already open descriptor (used by NewFile).
    void Adopt(int fd, std::string path);

    // Reads up to `size` bytes at `offset`; `got` < `size` only at the end of the file.
    Status ReadAt(std::int64_t offset, void* buffer, std::size_t size, std::size_t& got) const;
    // Reads exactly `size` bytes at `offset`; running into the end of the file is a failure.
    Status ReadExactAt(std::int64_t offset, void* buffer, std::size_t size) const;
    // Writes all `size` bytes at `offset` (retrying short writes).
    Status WriteAt(std::int64_t offset, const void* buffer, std::size_t size);

    Status Length(std::int64_t& length) const;
    Status Truncate(std::int64_t length);
    Status Sync();
    void Close();

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    const std::string& Path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

// A file written in place of `path` that becomes visible only when complete. It is an
// unnamed file in the target's folder (O_TMPFILE) where the file system allows it, a
// hidden named file beside the target elsewhere. Commit() flushes it to disk and puts it
// at `path`, replacing any file there in one step; without a successful Commit() the
// destructor removes it and `path` stays as it was.
class NewFile {
public:
    NewFile() = default;
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    Status Create(const std::string& path);
    File& Handle() { return file_; }
    Status Commit();
    void Discard();

    const std::string& Target() const { return target_; }

private:
    File file_;
    std::string target_;
    std::string tempName_; // named fallback, "" for an unnamed file
    bool committed_ = false;
};

// A working file private to one run: "Folder/Prefix-XXXXXX", created exclusively with
// mode 0600, so that runs sharing a work folder never see or replace each other's files.
// It is removed when the object goes (or by Remove()). Move-only.
class WorkFile {
public:
    WorkFile() = default;
    ~WorkFile();
    WorkFile(WorkFile&& other) noexcept;
    WorkFile& operator=(WorkFile&& other) noexcept;
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;

    // Makes a new empty file; an earlier one held by this object is removed first.
    Status Create(const std::string& Folder, const std::string& Prefix);
    void Remove();

    bool IsCreated() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// `path` in double quotes, as messages name files.
inline std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// The system's text for an errno value.
std::string ErrorText(int errnoValue);

// Removes the file at `path`. A missing file is not an error: afterwards it is gone.
Status DeleteFile(const std::string& path);

// Size in bytes of the file at `path`.
Status FileLength(const std::string& path, std::int64_t& length);

// The last component of `path` when it names an existing file, "" otherwise.
std::string FileNamePart(const std::string& path);

// True when `a` and `b` reach the same file: the same device and inode for existing
// files (hard links, symbolic links, other spellings), else the same absolute, normalised
// path with links of the folders resolved. Two empty paths are the same.
bool SameFile(const std::string& a, const std::string& b);

// `path` made absolute against the current folder ("" stays "").
std::string AbsolutePath(const std::string& path);

// A plain file name made from a name that came from outside: its last component after any
// '/' or '\', without control characters; "", "." and ".." become "subtitle".
std::string SafeFileName(const std::string& name);

// The folder part of `path` including its trailing '/', "" when there is none.
std::string FolderOf(const std::string& path);

} // namespace host
