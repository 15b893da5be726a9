#pragma once

// Helpers of the Windows tests: programs run as child processes with their output caught in
// files, and the UTF-8 path helpers under the names these tests use.

#include "platform/Folders.h"
#include "platform/Process.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include "platform/windows/Api.h"
#include "platform/windows/Text.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace wintest {

using platform::windows::Wide;
using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::U8;
using testsupport::WriteFile;

// Waits, within a bound, for a file that another process writes.
inline bool WaitForFile(const std::string& utf8Path)
{
    for (int i = 0; i < 1000 && !Exists(utf8Path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return Exists(utf8Path);
}

// The build's bin folder, which holds the test programs themselves and what they run.
inline std::string BinFolder() { return platform::ProgramFolder(); }

// The exit code Run gives a program it had to end for running too long.
constexpr DWORD kTimedOut = ERROR_TIMEOUT;

struct Result {
    DWORD ExitCode = 9999; // also when the program could not be started
    std::string Out;
    std::string Err;
};

// Runs `program` with `arguments` in `folder`, standard output and error caught in files
// there, and waits for it.
inline Result Run(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder)
{
    Result result;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const std::string outPath = folder + "\\stdout.txt";
    const std::string errPath = folder + "\\stderr.txt";
    const HANDLE out =
        ::CreateFileW(Wide(outPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    const HANDLE err =
        ::CreateFileW(Wide(errPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    const HANDLE in =
        ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE || in == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "cannot make the output files in " << folder;
        for (const HANDLE handle : {out, err, in})
            if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
        return result;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION child{};
    std::wstring line = Wide(platform::CommandLine(program, arguments));
    line.push_back(L'\0');
    const std::wstring workIn = Wide(folder);
    if (::CreateProcessW(Wide(program).c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, workIn.c_str(),
                         &startup, &child)) {
        if (::WaitForSingleObject(child.hProcess, 120000) == WAIT_TIMEOUT) {
            // Ended here so that it lets go of the folder; the exit code then says why.
            ::TerminateProcess(child.hProcess, kTimedOut);
            ::WaitForSingleObject(child.hProcess, INFINITE);
            ADD_FAILURE() << program << " did not finish within 120 s and was ended";
        }
        ::GetExitCodeProcess(child.hProcess, &result.ExitCode);
        ::CloseHandle(child.hThread);
        ::CloseHandle(child.hProcess);
    } else {
        ADD_FAILURE() << "cannot start " << program << ": error " << ::GetLastError();
    }
    ::CloseHandle(out);
    ::CloseHandle(err);
    ::CloseHandle(in);
    result.Out = ReadFile(outPath);
    result.Err = ReadFile(errPath);
    ::DeleteFileW(Wide(outPath).c_str());
    ::DeleteFileW(Wide(errPath).c_str());
    return result;
}

} // namespace wintest
