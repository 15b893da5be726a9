#include "host/Process.h"

#include "host/File.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace host {

namespace {

Status CannotStart(const std::string& program, int errnoValue)
{
    return Status::Fail("Can't start \"" + program + "\": " + ErrorText(errnoValue));
}

// Writes the errno of a failed step to the parent; only async-signal-safe calls here.
[[noreturn]] void ReportAndExit(int pipeFd, int errnoValue)
{
    ssize_t ignored = ::write(pipeFd, &errnoValue, sizeof errnoValue);
    (void)ignored;
    ::_exit(127);
}

// Runs in the grandchild between fork and exec: async-signal-safe calls only.
[[noreturn]] void BecomeProgram(const char* program, char* const* argv, int pipeFd)
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) sigaction(signalNumber, &standard, nullptr);

    const int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull < 0) ReportAndExit(pipeFd, errno);
    if (devNull != STDIN_FILENO) {
        if (::dup2(devNull, STDIN_FILENO) < 0) ReportAndExit(pipeFd, errno);
        ::close(devNull);
    }
    // The player must not inherit the program's open files; the error pipe is already
    // close-on-exec, so marking everything above stderr that way keeps it working.
    ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);

    ::execv(program, argv);
    ReportAndExit(pipeFd, errno);
}

} // namespace

Status StartProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    if (program.empty()) return CannotStart(program, ENOENT);

    // Everything the children need is prepared before forking: after fork only
    // async-signal-safe calls are allowed (the window runs threads).
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) return CannotStart(program, errno);

    // Two forks: the middle process exits at once and is reaped here, so the player
    // belongs to init, runs in its own session and never becomes our zombie.
    const pid_t middle = ::fork();
    if (middle < 0) {
        const int err = errno;
        ::close(errorPipe[0]);
        ::close(errorPipe[1]);
        return CannotStart(program, err);
    }
    if (middle == 0) {
        ::close(errorPipe[0]);
        if (::setsid() < 0) ReportAndExit(errorPipe[1], errno);
        const pid_t player = ::fork();
        if (player < 0) ReportAndExit(errorPipe[1], errno);
        if (player == 0) BecomeProgram(program.c_str(), argv.data(), errorPipe[1]);
        ::_exit(0);
    }

    ::close(errorPipe[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }

    // The pipe reaches end of file when exec succeeded (close-on-exec) and carries the
    // errno when any step before it failed.
    int childErrno = 0;
    ssize_t got;
    do {
        got = ::read(errorPipe[0], &childErrno, sizeof childErrno);
    } while (got < 0 && errno == EINTR);
    ::close(errorPipe[0]);
    if (got == static_cast<ssize_t>(sizeof childErrno)) return CannotStart(program, childErrno);
    if (got != 0) return CannotStart(program, got < 0 ? errno : EIO);
    return Status::Ok();
}

} // namespace host
