#include "platform/WorkFile.h"

#include "platform/windows/LeftFiles.h"
#include "platform/windows/Text.h"

#include "platform/windows/Api.h"

namespace platform {

using windows::Wide;

Status WorkFile::Create(const Places& Places, const std::string& Prefix)
{
    Remove();
    if (Places.Work.empty()) return NoWorkFolder(Places, Prefix);
    const std::string base = JoinPath(Places.Work, Prefix);
    // Held while the file is made, the checked folder can't be renamed or replaced.
    Folder work;
    if (Status s = work.Open(Places.Work); !s) return Cannot("create", base, s.Message());
    windows::RemoveLeftFiles(Places.Work, Prefix + "-", 0);
    // Shared with nobody and deleted by the system when its handle closes, however the
    // run ends.
    DWORD code = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS); ++attempt) {
        const std::string name = Prefix + "-" + windows::RandomTail();
        const HANDLE handle = ::CreateFileW(
            Wide(JoinPath(Places.Work, name)).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            file_.Adopt(reinterpret_cast<std::intptr_t>(handle), JoinPath(Places.Work, name));
            name_ = name;
            return Status::Ok();
        }
        code = ::GetLastError();
    }
    return Cannot("create", base, windows::SystemErrorText(code));
}

void WorkFile::Remove()
{
    name_.clear();
    folder_.Close();
    file_.Close();
}

} // namespace platform
