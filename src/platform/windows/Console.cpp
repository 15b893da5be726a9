#include "platform/Console.h"

#include "platform/windows/Text.h"

#include "platform/windows/Api.h"
#include <shellapi.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>

namespace platform {

namespace {

// Set from the system's own thread for console events.
std::atomic<bool> stopRequested{false};

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        // The second one goes on to the default handler, which ends the program.
        if (stopRequested.exchange(true)) return FALSE;
        return TRUE;
    case CTRL_CLOSE_EVENT:
        // The system ends the program as soon as this returns: hold it back for a while (it
        // gives five seconds), so that the run cleans up and the program ends on its own.
        stopRequested = true;
        ::Sleep(4500);
        return TRUE;
    default:
        return FALSE;
    }
}

// The console's own code page, given back at exit: the console outlives the program.
UINT consolePage = 0;

void RestoreConsolePage() { ::SetConsoleOutputCP(consolePage); }

} // namespace

// The Windows convention for a program's help.
bool IsSystemHelpRequest(const std::string& Argument) { return Argument == "/?"; }

bool ErrorIsTerminal()
{
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool OutputIsTerminal()
{
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool OutputWentAway() { return errno == EPIPE; }

void PrepareConsoleProcess()
{
    consolePage = ::GetConsoleOutputCP();
    if (consolePage != 0 && consolePage != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) std::atexit(RestoreConsolePage);
    // Bytes out as the program wrote them (listings are the stored names, "\n" ends a line),
    // and in as they came.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY); // mux reads a SUBTITLE of "-" as it is
}

std::vector<std::string> CommandArguments(int ArgumentCount, char** ArgumentValues)
{
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr)
        return std::vector<std::string>(ArgumentValues + (ArgumentCount > 0 ? 1 : 0), ArgumentValues + ArgumentCount);
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(windows::Utf8(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

StopHandler::StopHandler()
{
    stopRequested = false;
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

StopHandler::~StopHandler() { ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE); }

bool StopHandler::Requested() { return stopRequested; }

// As the system's default handler ends a program on Ctrl-C.
void StopHandler::EndIfStopped()
{
    if (stopRequested) ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

} // namespace platform
