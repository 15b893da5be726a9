#include "platform/Console.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <unistd.h>

namespace platform {

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) { stopRequested = 1; }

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
    stopRequested = 0;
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

bool StopHandler::Requested() { return stopRequested != 0; }

} // namespace platform
