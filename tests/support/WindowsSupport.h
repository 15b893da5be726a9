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

// Sets an environment variable of this process, which its children inherit, for a scope.
class EnvironmentScope {
public:
    EnvironmentScope(const wchar_t* name, const std::string& value) : name_(name)
    {
        const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
        had_ = size > 0;
        if (had_) {
            old_.resize(size);
            old_.resize(::GetEnvironmentVariableW(name, old_.data(), size));
        }
        ::SetEnvironmentVariableW(name, wintest::Wide(value).c_str());
    }
    ~EnvironmentScope() { ::SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;

private:
    const wchar_t* name_;
    bool had_ = false;
    std::wstring old_;
};

// A registry value set for a scope; then the key Removed (by default the value's own) goes
// with everything under it.
class RegistryValue {
public:
    RegistryValue(HKEY Root, std::wstring Key, const wchar_t* Name, const std::string& Text, std::wstring Removed = {})
        : root_(Root), key_(std::move(Key)), removed_(Removed.empty() ? key_ : std::move(Removed))
    {
        HKEY key = nullptr;
        made_ = ::RegCreateKeyExW(Root, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) ==
                ERROR_SUCCESS;
        if (!made_) return;
        const std::wstring wide = Wide(Text);
        made_ = ::RegSetValueExW(key, Name, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                                 static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
        ::RegCloseKey(key);
    }
    ~RegistryValue() { ::RegDeleteTreeW(root_, removed_.c_str()); }
    RegistryValue(const RegistryValue&) = delete;
    RegistryValue& operator=(const RegistryValue&) = delete;
    bool Made() const { return made_; }

private:
    HKEY root_;
    std::wstring key_;
    std::wstring removed_;
    bool made_ = false;
};

// Held by the tests that set, or depend on, where players are registered (the user's
// registry and the types of file, which every test program of a run shares), so that they
// take turns.
class PlayerRegistryTurn {
public:
    PlayerRegistryTurn() : mutex_(::CreateMutexW(nullptr, FALSE, L"TarnwickTestsPlayerRegistry"))
    {
        if (mutex_ != nullptr) ::WaitForSingleObject(mutex_, INFINITE);
    }
    ~PlayerRegistryTurn()
    {
        if (mutex_ == nullptr) return;
        ::ReleaseMutex(mutex_);
        ::CloseHandle(mutex_);
    }
    PlayerRegistryTurn(const PlayerRegistryTurn&) = delete;
    PlayerRegistryTurn& operator=(const PlayerRegistryTurn&) = delete;

private:
    HANDLE mutex_;
};

} // namespace wintest
