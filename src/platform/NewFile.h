#pragma once

#include "platform/File.h"
#include "platform/Status.h"

#include <cstdint>
#include <string>

namespace platform {

// A file written in place of `FilePath` that becomes visible only when complete. It is an
// unnamed file in the target's folder (Linux O_TMPFILE) where the file system allows it, a
// hidden named file beside the target elsewhere: on POSIX locked while it is written (under
// each name it gets), so that the next Create or edit in that folder removes those that ended
// runs left; on Windows (always named) deleted by the system when its handle closes until the
// commit takes it. Commit() flushes it to disk and puts it at `FilePath` as `How` allows;
// without a successful Commit() the destructor removes it and `FilePath` stays as it was. On
// Windows Create() refuses at once a file at `FilePath` that the commit could not replace: one
// another program holds open without sharing its deletion, or a read-only one.
class NewFile {
public:
    // What the commit replaces when something stands at the path already.
    enum class Replace {
        Never,  // nothing: the file is put there only while the name is free; Taken() tells a
                // name that something took before or during the write (where the file system
                // has neither links nor a rename that refuses to replace, the name is checked
                // just before a plain rename, which replaces what comes in between)
        Entry,  // the entry itself: a link there is replaced, never followed
        Target, // an output the user names again: the file a link leads to is replaced and
                // the link stays; the new file keeps the old one's permission bits, and its
                // owner where the system allows (POSIX), or its hidden, system and
                // not-indexed attributes and its access list (Windows). On POSIX a link
                // the kernel's rule for shared folders would not let this user follow is
                // refused (posix/Links.h).
    };

    NewFile() = default;
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    Status Create(const std::string& FilePath, Replace How = Replace::Entry);
    File& Handle() { return file_; }
    Status Commit();
    void Discard();
    // Whether the last Create or Commit failed because, under Replace::Never, something had
    // the name.
    bool Taken() const { return taken_; }

    const std::string& Target() const { return target_; }

private:
    File file_;
    std::string target_;
    std::string tempName_; // named fallback, "" for an unnamed file
    bool committed_ = false;
    bool taken_ = false;
    Replace how_ = Replace::Entry;
    std::uint32_t keep_ = 0; // Windows: the attributes the finished file takes over
};

} // namespace platform
