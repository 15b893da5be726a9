#include "platform/Process.h"

#include "platform/File.h"
#include "platform/windows/Text.h"

#include "platform/windows/Api.h"

#include <cerrno>

namespace platform {

Status CheckCanRun(const std::string& Path)
{
    const DWORD attributes = ::GetFileAttributesW(windows::Wide(Path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Status::Fail(windows::SystemErrorText(::GetLastError()));
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Status::Fail(ErrorText(EISDIR));
    return Status::Ok();
}

Status StartProgram(const std::string& Program, const std::vector<std::string>& Arguments)
{
    if (Program.empty()) return Cannot("start", Program, ErrorText(ENOENT));
    const std::wstring application = windows::Wide(Program);
    // CreateProcessW may write into the command line, so it gets a buffer of its own.
    std::wstring line = windows::Wide(CommandLine(Program, Arguments));
    line.push_back(L'\0');

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION started{};
    // No handles inherited, its own process group (our Ctrl-C is not its Ctrl-C), never
    // waited for.
    if (!::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE,
                          CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &started))
        return Cannot("start", Program, windows::SystemErrorText(::GetLastError()));
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    return Status::Ok();
}

} // namespace platform
