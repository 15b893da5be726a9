#pragma once

#include "platform/Paths.h"
#include "platform/Status.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// What File and Folder have in common: the system's handle of something open (a descriptor
// on POSIX, a HANDLE on Windows; -1 for none) and the path it was opened by. Move-only: a move
// hands both over and leaves the source closed; the end of the object closes the handle.
class Held {
public:
    Held() = default;
    ~Held();
    Held(Held&& Other) noexcept;
    Held& operator=(Held&& Other) noexcept;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    // Takes ownership of an already open handle, closing the one held before.
    void Adopt(std::intptr_t Handle, std::string OpenedPath);
    void Close();

    bool IsOpen() const { return handle_ != -1; }
    // The system's handle, for platform code.
    std::intptr_t Native() const { return handle_; }
    const std::string& Path() const { return path_; }

protected:
    std::intptr_t handle_ = -1;
    std::string path_;
};

// An open file. Move-only; closes itself. Every failure message names the path and the
// cause (the system's error text).
// Why an edit refuses a file that another program is writing (a download still running).
inline constexpr const char* kOtherWriterCause = "another program is writing to it";

class File : public Held {
public:
    enum class Mode {
        Read,            // existing file, read only
        ReadWrite,       // existing file, read and write
        CreateReadWrite, // read and write, created (0666 less umask) when missing
    };

    Status Open(const std::string& PathToOpen, Mode OpenMode);

    // Opens an existing regular file for reading and writing and takes an exclusive lock on
    // it that lasts until the file is closed; while another run holds that lock this waits
    // up to `EditWaitMilliseconds` (0: refused at once), in turn behind the edits that came
    // first on Linux (in no set order on the other builds). (On the portable POSIX build
    // readers share that lock, and this waits for them up to `ReaderWaitMilliseconds`, as
    // LockForWriting would.) A stop asked for (StopHandler) ends the wait. The turn is
    // waited for with the file open for reading only; on Linux a read lease then asks
    // whether another program has it open for writing (kOtherWriterCause), before it is
    // opened for writing. Fails with the cause alone ("another run is editing it", "not a
    // regular file", the system's text), for the caller to say what could not be done.
    Status OpenForEdit(const std::string& PathToOpen, int ReaderWaitMilliseconds, int EditWaitMilliseconds = 0);

    // True when Path() now names another file than the one open (one renamed over it).
    bool Replaced() const;

    // Reads up to `Size` bytes at `Offset`; `Got` < `Size` only at the end of the file.
    Status ReadAt(std::int64_t Offset, void* Buffer, std::size_t Size, std::size_t& Got) const;
    // Reads exactly `Size` bytes at `Offset`; running into the end of the file is a failure.
    Status ReadExactAt(std::int64_t Offset, void* Buffer, std::size_t Size) const;
    // Writes all `Size` bytes at `Offset` (retrying short writes).
    Status WriteAt(std::int64_t Offset, const void* Buffer, std::size_t Size);

    Status Length(std::int64_t& Bytes) const;
    Status Truncate(std::int64_t NewLength);
    Status Sync();

    // Ok for a regular file, else a failure whose message is the cause alone ("not a
    // regular file", the system's text).
    Status CheckRegular() const;

    // Reserves `Bytes` bytes for the file at once, so that a full disk fails before any
    // copying. File systems that cannot reserve are no failure.
    Status Reserve(std::int64_t Bytes);

    // Reserves room for `Bytes` bytes from `Start` (past the end) without changing the
    // file's length, so that a lack of space shows before an edit writes anything. File
    // systems that cannot reserve, Windows and the portable POSIX build report no failure; a write may still fail
    // then, and the edit undoes what it wrote.
    Status ReserveBeyondEnd(std::int64_t Start, std::int64_t Bytes);

    // Readers and an edit of one video meet at two locks of the file itself, on bytes past
    // any end it can have, so no data is locked: readers share a read lock for as long as
    // they read the attachment; an edit takes it exclusively before its first write. On the
    // way in both pass a turnstile, which the edit keeps while it waits, so that readers who
    // come meanwhile queue behind the edit instead of starving it. Both are released by
    // Close(). The portable POSIX build has one whole-file lock instead, which an edit holds
    // from OpenForEdit on, and no turnstile (ARCHITECTURE.md, "Porting").
    //
    // Waits while an edit writes the file.
    Status LockForReading() const;
    // Waits up to `WaitMilliseconds` for readers to finish; after that a failure whose
    // message is the cause alone ("other programs are reading it").
    Status LockForWriting(int WaitMilliseconds);

    // Starts writing the range to disk in the background. Advice only: Sync() reports any
    // failure to write.
    void StartWriteBack(std::int64_t Start, std::int64_t Bytes) const;

    // Asks the system to start reading the range into its cache, for a read that goes where
    // its own read-ahead does not follow (backwards). Advice only.
    void AdviseWillNeed(std::int64_t Start, std::int64_t Bytes) const;
};

// What CopyInSystem did.
struct SystemCopy {
    enum class Result { Copied, SourceEnded, Unsupported, Failed };
    Result What = Result::Unsupported;
    std::int64_t Bytes = 0;   // Copied: how many (at least one)
    bool TargetFault = false; // Failed: no room, quota or size limit on the target's side
    std::string Cause;        // Failed: the system's text
};

// Copies up to `Length` bytes from `Source` at `FromOffset` to `Target` at `ToOffset` inside the
// system, without a trip through user memory (shared blocks where the file system allows).
// Unsupported means this pair of files cannot be copied so: read and write instead.
SystemCopy CopyInSystem(const File& Source, std::int64_t FromOffset, File& Target, std::int64_t ToOffset,
                        std::int64_t Length);

// Makes `Target` share the blocks of `Source` for the largest part of `Length` bytes from
// `FromOffset` and `ToOffset` that whole blocks of the file systems cover, where a file system
// keeps one copy of blocks that files hold alike. It shares or it refuses, never copies: the
// bytes shared (a multiple of the block size), 0 when the file system or this pair of files
// can't share (the caller then copies the range).
std::int64_t ShareInSystem(const File& Source, std::int64_t FromOffset, File& Target, std::int64_t ToOffset,
                           std::int64_t Length);

// The system's text for an errno value.
std::string ErrorText(int ErrorNumber);

// Ok when `Path` can be read as a regular file, its length then in `Length`; else a
// failure whose message is the cause alone. Never waits on a named pipe.
Status CheckRegularFile(const std::string& Path, std::int64_t& Length);

// Tells the system that the cached pages of an existing file at `Path` are no longer
// needed (it is about to be replaced). Advice only.
void DropCachedPages(const std::string& Path);

// True when `Path` names a file that can be opened for reading (never a folder). Never
// waits on a named pipe.
bool CanReadFile(const std::string& Path);

// True when `Path` is a folder (or a link to one).
bool IsFolder(const std::string& Path);

// True when anything stands at `Path`, a dangling link included (links are not followed).
bool PathExists(const std::string& Path);

// Removes the file at `Path`. A missing file is not an error: afterwards it is gone.
Status DeleteFile(const std::string& Path);

// Size in bytes of the file at `Path`.
Status FileLength(const std::string& Path, std::int64_t& Length);

// The last component of `Path` when it names an existing file, "" otherwise.
std::string FileNamePart(const std::string& Path);

} // namespace platform
