#pragma once

#include "platform/Paths.h"
#include "platform/Status.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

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

    // Opens an existing regular file for reading and writing and takes an exclusive lock on
    // it that lasts until the file is closed; a file locked so by another run is refused at
    // once. Fails with the cause alone ("another run is editing it", "not a regular file",
    // the system's text), for the caller to say what could not be done.
    Status OpenForEdit(const std::string& path);

    // Takes ownership of an already open handle (used by NewFile).
    void Adopt(std::intptr_t handle, std::string path);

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

    // Ok for a regular file, else a failure whose message is the cause alone ("not a
    // regular file", the system's text).
    Status CheckRegular() const;

    // Reserves `length` bytes for the file at once, so that a full disk fails before any
    // copying. File systems that cannot reserve are no failure.
    Status Reserve(std::int64_t length);

    // Reserves room for `length` bytes from `at` (past the end) without changing the
    // file's length, so that a lack of space shows before an edit writes anything. File
    // systems that cannot reserve, and Windows, report no failure; a write may still fail
    // then, and the edit undoes what it wrote.
    Status ReserveBeyondEnd(std::int64_t at, std::int64_t length);

    // Readers and an edit of one video meet at two locks of the file itself, on bytes past
    // any end it can have, so no data is locked: readers share a read lock for as long as
    // they read the attachment; an edit takes it exclusively before its first write. On the
    // way in both pass a turnstile, which the edit keeps while it waits, so that readers who
    // come meanwhile queue behind the edit instead of starving it. Both are released by
    // Close().
    //
    // Waits while an edit writes the file.
    Status LockForReading() const;
    // Waits up to `waitMilliseconds` for readers to finish; after that a failure whose
    // message is the cause alone ("other programs are reading it").
    Status LockForWriting(int waitMilliseconds);

    // Starts writing the range to disk in the background. Advice only: Sync() reports any
    // failure to write.
    void StartWriteBack(std::int64_t at, std::int64_t length) const;

    bool IsOpen() const { return handle_ != -1; }
    // The system's handle (a descriptor on POSIX, a HANDLE on Windows), for platform code.
    std::intptr_t Native() const { return handle_; }
    const std::string& Path() const { return path_; }

private:
    std::intptr_t handle_ = -1;
    std::string path_;
};

// What CopyInSystem did.
struct SystemCopy {
    enum class Result { Copied, SourceEnded, Unsupported, Failed };
    Result What = Result::Unsupported;
    std::int64_t Bytes = 0;   // Copied: how many (at least one)
    bool TargetFault = false; // Failed: no room, quota or size limit on the target's side
    std::string Cause;        // Failed: the system's text
};

// Copies up to `length` bytes from `from` at `fromOffset` to `to` at `toOffset` inside the
// system, without a trip through user memory (shared blocks where the file system allows).
// Unsupported means this pair of files cannot be copied so: read and write instead.
SystemCopy CopyInSystem(const File& from, std::int64_t fromOffset, File& to, std::int64_t toOffset,
                        std::int64_t length);

// A file written in place of `path` that becomes visible only when complete. It is an
// unnamed file in the target's folder (Linux O_TMPFILE) where the file system allows it, a
// hidden named file beside the target elsewhere (always on Windows, where the system deletes
// it when its handle closes until the commit takes it). Commit() flushes it to disk and puts
// it at `path`, replacing any file there in one step; without a successful Commit() the
// destructor removes it and `path` stays as it was. On Windows Create() refuses at once a
// file at `path` that the commit could not replace: one another program holds open without
// sharing its deletion, or a read-only one.
class NewFile {
public:
    // What the commit replaces when something stands at the path already.
    enum class Replace {
        Entry,  // the entry itself: a link there is replaced, never followed
        Target, // an output the user names again: the file a link leads to is replaced and
                // the link stays; the new file keeps the old one's permission bits, and its
                // owner where the system allows (POSIX), or its hidden, system and
                // not-indexed attributes and its access list (Windows)
    };

    NewFile() = default;
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    Status Create(const std::string& path, Replace how = Replace::Entry);
    File& Handle() { return file_; }
    Status Commit();
    void Discard();

    const std::string& Target() const { return target_; }

private:
    File file_;
    std::string target_;
    std::string tempName_; // named fallback, "" for an unnamed file
    bool committed_ = false;
    std::uint32_t keep_ = 0; // Windows: the attributes the finished file takes over
};

struct Places;

// A working file private to one run, in the work folder, which is opened and checked as
// Folder::Open does each time. It is held open and read and written only through Handle():
// nothing ever opens it again by its name. It is an unnamed file (Linux O_TMPFILE; Windows a
// file deleted when closed, shared with nobody) where the system has them, so that no end of
// the run can leave it behind. Elsewhere it is "Prefix-" + twelve hex digits, made
// exclusively (mode 0600) and locked while this object holds it; it is removed when the object
// goes (or by Remove()), and a later run removes those of runs that ended without doing so.
// Move-only.
class WorkFile {
public:
    WorkFile() = default;
    ~WorkFile();
    WorkFile(WorkFile&& other) noexcept;
    WorkFile& operator=(WorkFile&& other) noexcept;
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;

    // Makes a new empty file in places.Work; an earlier one held by this object is removed
    // first. Without a work folder the failure names the folders tried (places.WorkTried).
    Status Create(const Places& places, const std::string& Prefix);
    void Remove();

    bool IsCreated() const { return file_.IsOpen(); }
    File& Handle() { return file_; }
    const File& Handle() const { return file_; }
    // The name it has in the work folder, "" for an unnamed file.
    const std::string& Name() const { return name_; }

private:
    File file_;
    File folder_;      // the work folder, held while a named file is in it
    std::string name_; // the named file's name in it, "" for an unnamed file
};

// The system's text for an errno value.
std::string ErrorText(int errnoValue);

// Ok when `path` can be read as a regular file, its length then in `length`; else a
// failure whose message is the cause alone. Never waits on a named pipe.
Status CheckRegularFile(const std::string& path, std::int64_t& length);

// Tells the system that the cached pages of an existing file at `path` are no longer
// needed (it is about to be replaced). Advice only.
void DropCachedPages(const std::string& path);

// True when `Path` names a file that can be opened for reading (never a folder). Never
// waits on a named pipe.
bool CanReadFile(const std::string& Path);

// True when anything stands at `path`, a dangling link included (links are not followed).
bool PathExists(const std::string& path);

// Removes the file at `path`. A missing file is not an error: afterwards it is gone.
Status DeleteFile(const std::string& path);

// Size in bytes of the file at `path`.
Status FileLength(const std::string& path, std::int64_t& length);

// The last component of `path` when it names an existing file, "" otherwise.
std::string FileNamePart(const std::string& path);

} // namespace platform
