/*
 * Makes the scratch file of a run, nameless where the system allows and otherwise named in the
 * work folder, and takes it away again through Remove(), for which a non-empty name_ marks the
 * named kind.
 */
#include "platform/WorkFile.h"

#include "platform/posix/LeftFiles.h"
#include "platform/posix/System.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

Status WorkFile::Create(const Places& Places, const std::string& Prefix)
{
    Remove();
    if (Places.Work.empty()) return NoWorkFolder(Places, Prefix);
    const std::string base = JoinPath(Places.Work, Prefix);
    Folder work;
    if (Status s = work.Open(Places.Work); !s) return Cannot("create", base, s.Message());
    const int folder = static_cast<int>(work.Native());
    posix::RemoveLeftFiles(folder, Prefix + "-");

    // Unnamed, nothing can reach it but this descriptor, and it goes with the process however
    // the process ends.
    int fd = posix::OpenUnnamedFile(folder, ".", 0600);
    if (fd >= 0) {
        // name_ stays empty, so Remove() only closes the descriptor; no entry called `base` exists
        // in the folder.
        file_.Adopt(fd, base);
        return Status::Ok();
    }

    // Any failure of the unnamed open leads here, whatever its errno.
    std::string name;
    fd = posix::MakeLockedFile(folder, Prefix + "-", name);
    if (fd < 0) return Cannot("create", base, ErrorText(errno));
    file_.Adopt(fd, JoinPath(Places.Work, name));
    // `work` is local to this call, so Remove() gets a descriptor of its own for the folder.
    folder_.Adopt(::fcntl(folder, F_DUPFD_CLOEXEC, 0), Places.Work);
    name_ = name;
    return Status::Ok();
}

void WorkFile::Remove()
{
    // The check and the unlink use both descriptors, so they come before the closes below.
    if (!name_.empty() && folder_.IsOpen() && file_.IsOpen() &&
        posix::StillThere(static_cast<int>(folder_.Native()), name_, static_cast<int>(file_.Native())))
        ::unlinkat(static_cast<int>(folder_.Native()), name_.c_str(), 0);
    name_.clear();
    folder_.Close();
    file_.Close();
}

} // namespace platform
