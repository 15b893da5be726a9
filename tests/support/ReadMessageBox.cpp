// Runs a window program that answers with a message box (tarnwick.exe --version) as a
// user would see it: `read_message_box PROGRAM [ARGUMENT]...` starts PROGRAM, waits for the
// first message box it shows, writes the box's text to stdout in UTF-8, presses OK, and
// exits with PROGRAM's exit status. Exits 125 when no box appears within 30 seconds or the
// program ends without one, 126 when PROGRAM can't be started.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const std::wstring& wide)
{
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr,
                              nullptr);
    return text;
}

// One argument quoted so that the started program's CommandLineToArgvW gives it back:
// backslashes are literal except before a quote, where they and the quote are escaped.
std::wstring Quoted(const std::wstring& argument)
{
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

struct Search {
    DWORD Process;
    HWND Box;
};

// A message box is a dialog of class #32770 with its text in the static control 0xFFFF.
BOOL CALLBACK FindBox(HWND Window, LPARAM Found)
{
    auto& search = *reinterpret_cast<Search*>(Found);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(Window, &owner);
    wchar_t name[16] = {};
    ::GetClassNameW(Window, name, 16);
    if (owner != search.Process || std::wstring(name) != L"#32770" || ::GetDlgItem(Window, 0xFFFF) == nullptr)
        return TRUE;
    search.Box = Window;
    return FALSE;
}

} // namespace

int main()
{
    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (arguments == nullptr || count < 2) {
        std::fputs("usage: read_message_box PROGRAM [ARGUMENT]...\n", stderr);
        return 2;
    }
    std::wstring line;
    for (int i = 1; i < count; ++i) line += (i > 1 ? L" " : L"") + Quoted(arguments[i]);
    ::LocalFree(arguments);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
        std::fprintf(stderr, "read_message_box: can't start the program (error %lu)\n", ::GetLastError());
        return 126;
    }
    Search search{started.dwProcessId, nullptr};
    for (int tries = 0; tries < 300 && search.Box == nullptr; ++tries) {
        if (::WaitForSingleObject(started.hProcess, 100) == WAIT_OBJECT_0) break;
        ::EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
    }
    if (search.Box == nullptr) {
        std::fputs("read_message_box: the program showed no message box\n", stderr);
        ::TerminateProcess(started.hProcess, 125);
        return 125;
    }
    wchar_t text[4096] = {};
    ::GetDlgItemTextW(search.Box, 0xFFFF, text, 4096);
    std::fputs((Utf8(text) + "\n").c_str(), stdout);
    std::fflush(stdout);
    ::PostMessageW(search.Box, WM_COMMAND, IDOK, 0);
    DWORD status = 125;
    if (::WaitForSingleObject(started.hProcess, 30000) != WAIT_OBJECT_0 ||
        !::GetExitCodeProcess(started.hProcess, &status)) {
        std::fputs("read_message_box: the program did not end after OK\n", stderr);
        ::TerminateProcess(started.hProcess, 125);
        status = 125;
    }
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    return static_cast<int>(status);
}
