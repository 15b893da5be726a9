#pragma once

#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/Status.h"

#include <string>

namespace platform {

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
    WorkFile(WorkFile&& Other) noexcept;
    WorkFile& operator=(WorkFile&& Other) noexcept;
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;

    // Makes a new empty file in places.Work; an earlier one held by this object is removed
    // first. Without a work folder the failure names the folders tried (places.WorkTried).
    Status Create(const Places& Places, const std::string& Prefix);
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

} // namespace platform
