// mplayerc.exe: the player the window starts, here a bridge to mpv. It takes the command
// line of the Windows player
//     mplayerc.exe VIDEO [/sub FILE]... [/PLAY]
// and execs `mpv --quiet --sid=1 --sub-file=FILE... -- VIDEO` in its own place (the first
// subtitle handed over is the one shown, as the Windows player shows it), mpv's messages
// going to "player.log" in the subtitles' folder (OpenLog). Switches are matched
// without regard to letter case, like the Windows player does; anything else, including
// paths that start with '/', is a file.
//
// When started by platform::StartProgram it also answers on the status pipe named in
// platform::kStartStatusVariable (and trusted as Process.h says): a line saying why mpv can't be started, or nothing
// (the pipe closes when mpv's exec succeeds), so the window can show what went wrong.
#include "platform/Process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kLogName = "player.log";

bool IsSwitch(const char* Argument, const char* Name) { return ::strcasecmp(Argument, Name) == 0; }

// The status pipe our starter handed us, or -1. The descriptor must lie above standard
// error and be a pipe open for writing with the very identity the starter wrote beside its
// number: a stray or stale setting never takes over a descriptor we were not given. The
// variables are removed so that mpv and its children don't see them.
int TakeStatusPipe()
{
    const char* number = std::getenv(platform::kStartStatusVariable);
    const char* identity = std::getenv(platform::kStartStatusIdentity);
    int fd = -1;
    int candidate = -1;
    unsigned long long device = 0, inode = 0;
    char rest = '\0';
    if (number != nullptr && identity != nullptr && std::sscanf(identity, "%llu:%llu%c", &device, &inode, &rest) == 2) {
        char* end = nullptr;
        errno = 0;
        const long parsed = std::strtol(number, &end, 10);
        if (errno == 0 && end != number && *end == '\0' && parsed > STDERR_FILENO && parsed < 65536)
            candidate = static_cast<int>(parsed);
    }
    struct stat st {};
    if (candidate >= 0 && ::fstat(candidate, &st) == 0 && S_ISFIFO(st.st_mode) &&
        static_cast<unsigned long long>(st.st_dev) == device && static_cast<unsigned long long>(st.st_ino) == inode &&
        (::fcntl(candidate, F_GETFL) & O_ACCMODE) == O_WRONLY)
        fd = candidate;
    ::unsetenv(platform::kStartStatusVariable);
    ::unsetenv(platform::kStartStatusIdentity);
    return fd;
}

// Tells the problem, as one line, to the starter through its status pipe, which reports it
// itself; on standard error only to a starter that gave no pipe.
void Tell(int StatusPipe, const std::string& Problem)
{
    if (StatusPipe < 0) {
        std::fprintf(stderr, "mplayerc.exe: %s\n", Problem.c_str());
        return;
    }
    // A starter that stopped waiting has closed its end; that must not kill us.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string line = Problem + "\n";
    ssize_t ignored = ::write(StatusPipe, line.data(), line.size());
    (void)ignored;
}

// Where mpv's messages go: "player.log", made new in the folder of the first subtitle when
// that folder is a real one (not a link) of this user that nobody else may enter, as the
// window's play folders are; else /dev/null. Never the terminal that started the window.
// The log is made through the folder's descriptor, never following a link; one that is
// there already is left alone.
int OpenLog(const std::vector<std::string>& Subtitles)
{
    int log = -1;
    if (!Subtitles.empty()) {
        const std::string& first = Subtitles.front();
        const std::size_t slash = first.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : first.substr(0, slash);
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (dir >= 0 && ::fstat(dir, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0)
            log = ::openat(dir, kLogName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (dir >= 0) ::close(dir);
    }
    return log >= 0 ? log : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
}

int Usage(int StatusPipe, const std::string& Problem)
{
    Tell(StatusPipe, Problem);
    if (StatusPipe < 0) std::fprintf(stderr, "usage: mplayerc.exe VIDEO [/sub FILE]... [/PLAY]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const int statusPipe = TakeStatusPipe();

    std::vector<std::string> subtitles;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (IsSwitch(argv[i], "/sub")) {
            if (i + 1 >= argc) return Usage(statusPipe, "/sub needs a subtitle file after it");
            subtitles.push_back(argv[++i]);
        } else if (IsSwitch(argv[i], "/play")) {
            // mpv starts playing anyway.
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty()) return Usage(statusPipe, "no video given");

    // Quiet: no status line, which only a terminal could show.
    std::vector<std::string> command{"mpv", "--quiet"};
    // The first subtitle is the one to show, whatever mpv's language preference would pick.
    if (!subtitles.empty()) command.push_back("--sid=1");
    for (const std::string& s : subtitles) command.push_back("--sub-file=" + s);
    command.push_back("--");
    command.insert(command.end(), files.begin(), files.end());

    std::vector<char*> arguments;
    for (std::string& a : command) arguments.push_back(a.data());
    arguments.push_back(nullptr);
    // A successful exec closes the status pipe: that end of file tells the starter that
    // mpv is running.
    if (statusPipe >= 0) ::fcntl(statusPipe, F_SETFD, FD_CLOEXEC);
    // Our own standard error is kept aside for a problem of ours, said after a failed exec.
    const int ownErrors = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int log = OpenLog(subtitles);
    if (log >= 0) {
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        ::close(log);
    }
    ::execvp(arguments[0], arguments.data());

    const int error = errno;
    if (ownErrors >= 0) ::dup2(ownErrors, STDERR_FILENO);
    if (error == ENOENT) {
        Tell(statusPipe, "the video player mpv is not installed; install the Debian package mpv "
                         "(sudo apt-get install mpv) and try again");
        return 127;
    }
    Tell(statusPipe, std::string("cannot start mpv: ") + std::strerror(error));
    return 126;
}
