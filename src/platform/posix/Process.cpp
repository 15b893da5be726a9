#include "platform/Process.h"

#include "platform/File.h"
#include "platform/Paths.h"
#include "platform/posix/System.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

// The most of a program's status line that is kept.
constexpr std::size_t kStatusLineLimit = 1024;

// How long StartProgram waits for the status line before it takes the program as started.
constexpr int kStartStatusWaitMilliseconds = 2000;

Status CannotStart(const std::string& program, int errnoValue)
{
    return Cannot("start", program, ErrorText(errnoValue));
}

// Closes the descriptors it holds, so every return path of StartProgram leaves none open.
class Pipe {
public:
    Pipe() = default;
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe()
    {
        CloseRead();
        CloseWrite();
    }

    // Both ends close-on-exec, and above standard error: the child replaces its standard
    // input, and a caller that runs with a standard descriptor closed would otherwise get a
    // pipe end there.
    bool Open()
    {
        int ends[2];
        if (const int err = posix::MakePipe(ends); err != 0) {
            errno = err;
            return false;
        }
        read_ = ends[0];
        write_ = ends[1];
        return AboveStandard(read_) && AboveStandard(write_);
    }

    int Read() const { return read_; }
    int Write() const { return write_; }
    void CloseRead() { Close(read_); }
    void CloseWrite() { Close(write_); }

private:
    static bool AboveStandard(int& fd)
    {
        if (fd > STDERR_FILENO) return true;
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        ::close(fd);
        fd = moved;
        return fd >= 0;
    }

    static void Close(int& fd)
    {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    int read_ = -1;
    int write_ = -1;
};

// Writes the errno of a failed step to the parent; only async-signal-safe calls here.
[[noreturn]] void ReportAndExit(int pipeFd, int errnoValue)
{
    ssize_t ignored = ::write(pipeFd, &errnoValue, sizeof errnoValue);
    (void)ignored;
    ::_exit(127);
}

// Runs in the grandchild between fork and exec: async-signal-safe calls only.
[[noreturn]] void BecomeProgram(const char* program, char* const* argv, char* const* envp, int errorFd, int statusFd)
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) sigaction(signalNumber, &standard, nullptr);

    const int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull < 0) ReportAndExit(errorFd, errno);
    if (devNull != STDIN_FILENO) {
        if (::dup2(devNull, STDIN_FILENO) < 0) ReportAndExit(errorFd, errno);
        ::close(devNull);
    }
    // The program must not inherit our open files: everything above standard error becomes
    // close-on-exec (the error pipe already is), then the status pipe is let through.
    posix::CloseOnExecFrom(STDERR_FILENO + 1);
    if (::fcntl(statusFd, F_SETFD, 0) != 0) ReportAndExit(errorFd, errno);

    ::execve(program, argv, envp);
    ReportAndExit(errorFd, errno);
}

// Our environment with kStartStatusVariable naming `statusFd` and kStartStatusIdentity its
// pipe, as strings that `pointers` (null-terminated) refers to.
bool ChildEnvironment(int statusFd, std::vector<std::string>& strings, std::vector<char*>& pointers)
{
    struct stat pipe {};
    if (::fstat(statusFd, &pipe) != 0) return false;
    const std::string number = std::string(kStartStatusVariable) + "=";
    const std::string identity = std::string(kStartStatusIdentity) + "=";
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (std::strncmp(*entry, number.c_str(), number.size()) != 0 &&
            std::strncmp(*entry, identity.c_str(), identity.size()) != 0)
            strings.emplace_back(*entry);
    strings.push_back(number + std::to_string(statusFd));
    strings.push_back(identity + std::to_string(static_cast<unsigned long long>(pipe.st_dev)) + ":" +
                      std::to_string(static_cast<unsigned long long>(pipe.st_ino)));
    pointers.reserve(strings.size() + 1);
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return true;
}

// The program's status line: empty when it closed the pipe without writing, or when it
// neither wrote nor closed it within the wait.
std::string ReadStatusLine(int fd)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kStartStatusWaitMilliseconds);
    std::string text;
    while (text.size() < kStatusLineLimit && text.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        pollfd waitFor{fd, POLLIN, 0};
        const int ready = ::poll(&waitFor, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[256];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    text = text.substr(0, std::min(text.find('\n'), kStatusLineLimit));
    std::string line;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) line.push_back(c);
    return line;
}

} // namespace

Status CheckCanRun(const std::string& Path)
{
    if (::access(Path.c_str(), X_OK) == 0) return Status::Ok();
    return Status::Fail(ErrorText(errno));
}

Status StartProgram(const std::string& Program, const std::vector<std::string>& Arguments)
{
    if (Program.empty()) return CannotStart(Program, ENOENT);

    Pipe errorPipe;
    Pipe statusPipe;
    if (!errorPipe.Open() || !statusPipe.Open()) return CannotStart(Program, errno);

    // Everything the children need is prepared before forking: after fork only
    // async-signal-safe calls are allowed (the window runs threads).
    std::vector<char*> argv;
    argv.reserve(Arguments.size() + 2);
    argv.push_back(const_cast<char*>(Program.c_str()));
    for (const std::string& argument : Arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environmentStrings;
    std::vector<char*> envp;
    if (!ChildEnvironment(statusPipe.Write(), environmentStrings, envp)) return CannotStart(Program, errno);

    // Two forks: the middle process exits at once and is reaped here, so the program
    // belongs to init, runs in its own session and never becomes our zombie.
    const pid_t middle = ::fork();
    if (middle < 0) return CannotStart(Program, errno);
    if (middle == 0) {
        if (::setsid() < 0) ReportAndExit(errorPipe.Write(), errno);
        const pid_t child = ::fork();
        if (child < 0) ReportAndExit(errorPipe.Write(), errno);
        if (child == 0) BecomeProgram(Program.c_str(), argv.data(), envp.data(), errorPipe.Write(), statusPipe.Write());
        ::_exit(0);
    }

    errorPipe.CloseWrite();
    statusPipe.CloseWrite();
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }

    // The error pipe reaches end of file when exec succeeded (close-on-exec) and carries
    // the errno when any step before it failed.
    int childErrno = 0;
    ssize_t got;
    do {
        got = ::read(errorPipe.Read(), &childErrno, sizeof childErrno);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof childErrno)) return CannotStart(Program, childErrno);
    if (got != 0) return CannotStart(Program, got < 0 ? errno : EIO);

    const std::string line = ReadStatusLine(statusPipe.Read());
    if (!line.empty()) return Cannot("start", Program, line);
    return Status::Ok();
}

Player FindPlayer(const std::string& ProgramFolder, const std::string&)
{
    // Never a name alone, which would be looked for in the current folder.
    return Player{ProgramFolder + kSeparator + "mplayerc.exe", true};
}

} // namespace platform
