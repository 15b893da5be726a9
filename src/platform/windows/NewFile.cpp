// NewFile on Windows: a hidden file beside the target that the system deletes when its handle
// closes, however the run ends (an error, a crash, TerminateProcess), until the commit takes
// that back and renames it over the target through the same handle. Only a power cut can
// leave one; the next Create in that folder removes it.
#include "platform/NewFile.h"

#include "platform/windows/LeftFiles.h"

#include "platform/windows/Text.h"

#include "platform/windows/Api.h"

#include <aclapi.h>

#include <cstring>
#include <vector>

namespace platform {

using windows::SystemErrorText;
using windows::Wide;

namespace {

HANDLE ToHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t FromHandle(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// FileRenameInfoEx (Windows 10 1607), which these headers name only for later targets.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// What a replaced output passes on to the file that takes its place; the rest (times,
// read-only, links of its own) belongs to the old file.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    ~OwnedHandle()
    {
        if (IsOpen()) ::CloseHandle(handle_);
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

bool SetDeleteOnClose(HANDLE handle, bool remove)
{
    // Its one member is DeleteFile, a name the headers' macros spell otherwise.
    FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(remove ? TRUE : FALSE)};
    return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// The path the system reached through `handle`, past links and reparse points, as a plain
// drive or share path; "" when the system can't tell.
std::string FinalPath(HANDLE handle)
{
    std::wstring path(MAX_PATH, L'\0');
    DWORD n = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), VOLUME_NAME_DOS);
    if (n >= path.size()) {
        path.resize(n);
        n = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), VOLUME_NAME_DOS);
    }
    if (n == 0 || n >= path.size()) return "";
    path.resize(n);
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return windows::Utf8(L"\\\\" + path.substr(8));
    if (path.rfind(L"\\\\?\\", 0) == 0) return windows::Utf8(path.substr(4));
    return windows::Utf8(path);
}

// The access list of a file, read from one handle and given to another; nothing when it
// can't be read.
struct Dacl {
    PSECURITY_DESCRIPTOR Descriptor = nullptr;
    PACL List = nullptr;
    bool Protected = false;
    Dacl() = default;
    Dacl(const Dacl&) = delete;
    Dacl& operator=(const Dacl&) = delete;
    ~Dacl()
    {
        if (Descriptor != nullptr) ::LocalFree(Descriptor);
    }
    void Read(HANDLE handle)
    {
        if (::GetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &List, nullptr,
                              &Descriptor) != ERROR_SUCCESS) {
            Descriptor = nullptr;
            List = nullptr;
            return;
        }
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        if (::GetSecurityDescriptorControl(Descriptor, &control, &revision))
            Protected = (control & SE_DACL_PROTECTED) != 0;
    }
    bool IsRead() const { return Descriptor != nullptr && List != nullptr; }
    // As ReplaceFileW does: the new file gets the old one's list; what it inherited from
    // the folder is inherited anew unless the old list was cut off from inheriting.
    void ApplyTo(HANDLE handle) const
    {
        if (!IsRead()) return;
        const SECURITY_INFORMATION what =
            DACL_SECURITY_INFORMATION |
            (Protected ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
        ::SetSecurityInfo(handle, SE_FILE_OBJECT, what, nullptr, nullptr, List, nullptr);
    }
};

} // namespace

// Before anything is written, the file at `path` must be one that the commit can replace:
// opened here with the delete access a rename over it needs, which fails at once when
// another program holds it without sharing its deletion, instead of after a copy of the
// whole video.
Status NewFile::Create(const std::string& FilePath, Replace How)
{
    Discard();
    committed_ = false;
    taken_ = false;
    how_ = How;
    keep_ = 0;
    target_ = FilePath;
    if (FilePath.empty()) return Cannot("create", FilePath, SystemErrorText(ERROR_FILE_NOT_FOUND));
    if (IsSeparator(FilePath.back())) return Cannot("create", FilePath, windows::kIsFolder);
    if (windows::IsFolder(FilePath)) return Cannot("write", FilePath, windows::kIsFolder);

    Dacl dacl;
    const std::wstring wide = Wide(FilePath);
    const DWORD entryAttributes = ::GetFileAttributesW(wide.c_str());
    if (entryAttributes != INVALID_FILE_ATTRIBUTES && How == Replace::Never) {
        taken_ = true;
        return Cannot("write", FilePath, ErrorText(EEXIST));
    }
    if (entryAttributes != INVALID_FILE_ATTRIBUTES) {
        // Replacing the entry replaces a link there, not what it leads to.
        const DWORD flags = How == Replace::Entry ? FILE_FLAG_OPEN_REPARSE_POINT : 0;
        DWORD access = DELETE | FILE_READ_ATTRIBUTES | READ_CONTROL;
        HANDLE opened = ::CreateFileW(wide.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
        if (opened == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
            // Its access list can't be read; the new file then has the folder's.
            access &= ~static_cast<DWORD>(READ_CONTROL);
            opened = ::CreateFileW(wide.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
        }
        const OwnedHandle old(opened);
        if (!old.IsOpen()) {
            const DWORD code = ::GetLastError();
            if (code == ERROR_SHARING_VIOLATION) return Cannot("replace", FilePath, "another program holds it");
            if ((entryAttributes & FILE_ATTRIBUTE_READONLY) != 0) return Cannot("replace", FilePath, "it is read-only");
            if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
                return Cannot("replace", FilePath, "it is a link that leads to no file");
            return Cannot("replace", FilePath, SystemErrorText(code));
        }
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(old.Get(), &info))
            return Cannot("replace", FilePath, SystemErrorText(::GetLastError()));
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return Cannot("write", FilePath, windows::kIsFolder);
        // Clearing the attribute would undo what the user set; the user decides.
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
            return Cannot("replace", FilePath, "it is read-only");
        if (How == Replace::Target) {
            if (const std::string final = FinalPath(old.Get()); !final.empty()) target_ = final;
            keep_ = info.dwFileAttributes & kKeptAttributes;
            if ((access & READ_CONTROL) != 0) dacl.Read(old.Get());
        }
    }

    // The hidden files that ended runs left in its folder, beside whatever output.
    windows::RemoveLeftFilesBeside(FolderOf(target_));

    // Hidden while it is unfinished, made exclusively so that nothing existing is reused,
    // shared with nobody, and deleted by the system unless the commit says otherwise.
    DWORD code = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS); ++attempt) {
        const std::string name = HiddenNameBeside(target_, windows::RandomTail());
        const DWORD access = GENERIC_READ | GENERIC_WRITE | DELETE | (dacl.IsRead() ? WRITE_DAC : 0);
        const HANDLE handle =
            ::CreateFileW(Wide(name).c_str(), access, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            code = ::GetLastError();
            continue;
        }
        file_.Adopt(FromHandle(handle), FilePath);
        if (!SetDeleteOnClose(handle, true)) {
            code = ::GetLastError();
            file_.Close();
            ::DeleteFileW(Wide(name).c_str());
            return Cannot("create", FilePath, SystemErrorText(code));
        }
        dacl.ApplyTo(handle);
        return Status::Ok();
    }
    return Cannot("create", FilePath, SystemErrorText(code));
}

Status NewFile::Commit()
{
    if (!file_.IsOpen()) return Cannot("write", target_, SystemErrorText(ERROR_INVALID_HANDLE));
    if (committed_) return Status::Ok();
    const HANDLE handle = ToHandle(file_.Native());
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_ARCHIVE | keep_;
    if (!::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic))
        return Cannot("write", target_, SystemErrorText(::GetLastError()));
    if (Status synced = file_.Sync(); !synced) return synced;

    const std::wstring to = Wide(AbsolutePath(target_));
    // The name ends in a NUL, which the buffer's zeros give.
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, to.data(), to.size() * sizeof(wchar_t));
    const auto size = static_cast<DWORD>(buffer.size());
    // A file still marked for deletion would be deleted under its new name.
    if (!SetDeleteOnClose(handle, false)) return Cannot("write", target_, SystemErrorText(::GetLastError()));
    // With POSIX semantics (Windows 10 and later, NTFS) the rename replaces a target that
    // others hold while sharing its deletion, as on Linux: they keep reading the old file.
    // Elsewhere the plain rename can replace only a target that nobody holds.
    // Without leave to replace, the rename fails where the name was taken meanwhile.
    const bool replace = how_ != Replace::Never;
    rename->Flags = (replace ? FILE_RENAME_FLAG_REPLACE_IF_EXISTS : 0) | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    bool renamed = ::SetFileInformationByHandle(handle, kFileRenameInfoEx, rename, size) != 0;
    DWORD code = renamed ? ERROR_SUCCESS : ::GetLastError();
    if (!renamed &&
        (code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION)) {
        rename->Flags = 0;
        rename->ReplaceIfExists = replace ? TRUE : FALSE;
        renamed = ::SetFileInformationByHandle(handle, FileRenameInfo, rename, size) != 0;
        code = renamed ? ERROR_SUCCESS : ::GetLastError();
    }
    if (!renamed) {
        // Marked again, it goes when closed; failing that, it is removed by the name it has.
        if (!SetDeleteOnClose(handle, true)) tempName_ = FinalPath(handle);
        if (!replace && (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)) {
            taken_ = true;
            return Cannot("write", target_, "something else was put at its name meanwhile; nothing was replaced");
        }
        if (code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED)
            if (::GetFileAttributesW(Wide(target_).c_str()) != INVALID_FILE_ATTRIBUTES)
                return Cannot("replace", target_, "another program holds it");
        return Cannot("write", target_, SystemErrorText(code));
    }
    committed_ = true;
    // The new name reaches the disk with the file's own record.
    ::FlushFileBuffers(handle);
    file_.Close();
    return Status::Ok();
}

} // namespace platform
