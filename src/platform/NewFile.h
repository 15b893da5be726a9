#pragma once

#include "platform/File.h"
#include "platform/Status.h"

#include <cstdint>
#include <string>

namespace platform {

// A file written in place of `FilePath` that becomes visible only when complete. It is an
// unnamed file in the target's folder (Linux O_TMPFILE) where the file system allows it, a
// hidden named file beside the target elsewhere: on POSIX locked while it is written, so that
// a later Create for the same target removes one that an ended run left; on Windows (always
// named) deleted by the system when its handle closes until the commit takes it. Commit() flushes it to disk and puts
// it at `FilePath`, replacing any file there in one step; without a successful Commit() the
// destructor removes it and `FilePath` stays as it was. On Windows Create() refuses at once a
// file at `FilePath` that the commit could not replace: one another program holds open without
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

    Status Create(const std::string& FilePath, Replace How = Replace::Entry);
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

} // namespace platform
