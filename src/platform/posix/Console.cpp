#include "platform/Console.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <unistd.h>

namespace platform {

namespace {

// The signal that asked for the stop; 0 for none.
volatile std::sig_atomic_t stopSignal = 0;

void RequestStop(int Signal) { stopSignal = Signal; }

constexpr std::size_t kCount = 3;
constexpr int kSignals[kCount] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[kCount] {};

} // namespace

// POSIX programs take their help from options alone.
bool IsSystemHelpRequest(const std::string&) { return false; }

bool ErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

bool OutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool OutputWentAway() { return errno == EPIPE; }

void PrepareConsoleProcess()
{
    // Ignored, a write past the limit fails with EFBIG and the run reports it, and a write to
    // a closed pipe fails with EPIPE and the run ends cleanly, its working files removed.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

std::vector<std::string> CommandArguments(int ArgumentCount, char** ArgumentValues)
{
    return std::vector<std::string>(ArgumentValues + (ArgumentCount > 0 ? 1 : 0), ArgumentValues + ArgumentCount);
}

StopHandler::StopHandler()
{
    stopSignal = 0;
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND gives the second signal its default action.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (std::size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &action, &previous[i]);
}

StopHandler::~StopHandler()
{
    for (std::size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &previous[i], nullptr);
}

bool StopHandler::Requested() { return stopSignal != 0; }

void StopHandler::EndIfStopped()
{
    const int signal = stopSignal;
    if (signal == 0) return;
    // The signal's own action, so that a shell sees the program ended by it.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal);
    _exit(128 + signal); // only if the signal's action could not end the program
}

} // namespace platform
