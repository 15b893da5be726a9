#pragma once

// Helpers of the Windows tests: UTF-8 paths through the wide API, and programs run as
// child processes with their output caught in files.

#include "host/Process.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include "host/windows/Api.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace wintest {

inline std::wstring Wide(const std::string& utf8)
{
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

// A path given as UTF-8, for std::filesystem (whose narrow strings are in the ANSI code page).
inline std::filesystem::path U8(const std::string& utf8) { return std::filesystem::path(Wide(utf8)); }

inline void WriteFile(const std::string& utf8Path, const std::string& bytes)
{
    const HANDLE file = ::CreateFileW(Wide(utf8Path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "cannot write " << utf8Path;
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
    ASSERT_TRUE(ok && written == bytes.size()) << "cannot write " << utf8Path;
}

inline std::string ReadFile(const std::string& utf8Path)
{
    const HANDLE file = ::CreateFileW(Wide(utf8Path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "";
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    ::CloseHandle(file);
    return bytes;
}

inline bool Exists(const std::string& utf8Path)
{
    return ::GetFileAttributesW(Wide(utf8Path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Waits, within a bound, for a file that another process writes.
inline bool WaitForFile(const std::string& utf8Path)
{
    for (int i = 0; i < 1000 && !Exists(utf8Path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return Exists(utf8Path);
}

// The build's bin folder, which holds the test programs themselves and what they run.
inline std::string BinFolder()
{
    wchar_t self[MAX_PATH * 4] = {};
    const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    const std::u8string folder = std::filesystem::path(std::wstring(self, n)).parent_path().u8string();
    return std::string(folder.begin(), folder.end());
}

struct Result {
    DWORD ExitCode = 9999;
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
    const HANDLE out = ::CreateFileW(Wide(outPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    const HANDLE err = ::CreateFileW(Wide(errPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    const HANDLE in = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE || in == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "cannot make the output files in " << folder;
        return result;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION child{};
    std::wstring line = Wide(host::CommandLine(program, arguments));
    line.push_back(L'\0');
    const std::wstring workIn = Wide(folder);
    if (::CreateProcessW(Wide(program).c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, workIn.c_str(),
                         &startup, &child)) {
        ::WaitForSingleObject(child.hProcess, 120000);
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
