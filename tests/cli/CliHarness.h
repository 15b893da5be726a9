#pragma once

// Runs the built tarnwick-cli as a child process, from a copy of it in a sandbox of the
// test's own (its working files go to the program folder, so the copy's folder is what a
// test shares or not):
//
//   ROOT/bin/tarnwick-cli   the copy (program folder; the runs' working files)
//   ROOT/in/                the test's videos and subtitles
//   ROOT/out/               where outputs go
//   ROOT/tmp/, ROOT/cache/  TMPDIR and XDG_CACHE_HOME of the child

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace clitest {

#ifndef _WIN32
// Child processes through fork and exec: POSIX only.
inline constexpr uid_t kNobody = 65534;

inline bool IsRoot() { return ::geteuid() == 0; }

// Folder of the built programs: the one CTest names, else the folder of this test program
// (both land in the build's bin folder).
inline std::string ProgramsFolder()
{
    std::string bin = testsupport::BinFolder();
    if (!bin.empty()) return bin;
    std::error_code ignored;
    return std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path().string();
}

struct ChildOptions {
    std::vector<std::string> Argv; // Argv[0] is the program's path
    std::string WorkingFolder;     // "" keeps the test's
    std::vector<std::string> Env;  // "NAME=value", the child's whole environment
    bool Unprivileged = false;     // when the test runs as root: run as uid/gid 65534
    rlim_t FileSizeLimit = RLIM_INFINITY;
    int StartGate = -1; // when set: the child waits for one byte from this pipe
};

struct ChildResult {
    int ExitCode = -1; // -1 when the child did not exit normally
    int Signal = 0;
    std::string Out;
    std::string Err;
};

// Forks and execs; the child's stdout and stderr go to the given descriptors. Everything
// the child needs is prepared before the fork.
inline pid_t StartChild(const ChildOptions& options, int outFd, int errFd)
{
    std::vector<char*> argv;
    for (const std::string& a : options.Argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : options.Env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const bool drop = options.Unprivileged && IsRoot();

    const pid_t pid = ::fork();
    if (pid != 0) return pid;

    ::dup2(outFd, STDOUT_FILENO);
    ::dup2(errFd, STDERR_FILENO);
    // Standard input from /dev/null, without a second descriptor of it left to the program.
    const int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull > STDIN_FILENO) {
        ::dup2(devNull, STDIN_FILENO);
        ::close(devNull);
    }
    if (!options.WorkingFolder.empty() && ::chdir(options.WorkingFolder.c_str()) != 0) ::_exit(125);
    if (options.StartGate >= 0) {
        char byte;
        while (::read(options.StartGate, &byte, 1) < 0 && errno == EINTR) {
        }
    }
    // As a user's shell leaves it: whatever the program wants done about SIGXFSZ (a write
    // past the file-size limit), it must do itself.
    ::signal(SIGXFSZ, SIG_DFL);
    if (options.FileSizeLimit != RLIM_INFINITY) {
        const rlimit limit{options.FileSizeLimit, options.FileSizeLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
    }
    if (drop) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(126);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

// Reads both pipes until the child closes them, then reaps it.
inline ChildResult RunChild(const ChildOptions& options)
{
    ChildResult result;
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return result;
    }
    const pid_t pid = StartChild(options, out[1], err[1]);
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        ::close(out[0]);
        ::close(err[0]);
        return result;
    }
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.Out, &result.Err};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.Signal = WTERMSIG(status);
    return result;
}

// The whole content of an open file.
inline std::string ReadAll(int fd)
{
    std::string all;
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        all.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    return all;
}

// Runs the children at the same moment: each is forked, waits at a shared gate until
// all are, and then they all go. Their output is collected in memory files.
inline std::vector<ChildResult> RunTogether(std::vector<ChildOptions> children)
{
    std::vector<ChildResult> results(children.size());
    int gate[2];
    if (::pipe2(gate, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return results;
    }
    std::vector<pid_t> pids;
    std::vector<std::pair<int, int>> outputs;
    for (ChildOptions& child : children) {
        const int out = ::memfd_create("stdout", MFD_CLOEXEC);
        const int err = ::memfd_create("stderr", MFD_CLOEXEC);
        child.StartGate = gate[0];
        const pid_t pid = out >= 0 && err >= 0 ? StartChild(child, out, err) : -1;
        if (pid < 0) ADD_FAILURE() << "cannot start a child: " << std::strerror(errno);
        pids.push_back(pid);
        outputs.emplace_back(out, err);
    }
    ::close(gate[0]);
    const std::string go(children.size(), 'g');
    if (::write(gate[1], go.data(), go.size()) != static_cast<ssize_t>(go.size())) ADD_FAILURE() << "the gate stuck";
    ::close(gate[1]);
    for (std::size_t i = 0; i < children.size(); ++i) {
        int status = 0;
        while (pids[i] > 0 && ::waitpid(pids[i], &status, 0) < 0 && errno == EINTR) {
        }
        if (pids[i] > 0 && WIFEXITED(status)) results[i].ExitCode = WEXITSTATUS(status);
        if (pids[i] > 0 && WIFSIGNALED(status)) results[i].Signal = WTERMSIG(status);
        for (int fd : {outputs[i].first, outputs[i].second}) {
            if (fd < 0) continue;
            (fd == outputs[i].first ? results[i].Out : results[i].Err) = ReadAll(fd);
            ::close(fd);
        }
    }
    return results;
}
#endif

// Every regular file under `folder` (relative path -> bytes), for before/after checks.
inline std::map<std::string, std::string> Snapshot(const std::string& folder)
{
    std::map<std::string, std::string> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const auto relative = std::filesystem::relative(it->path(), folder).string();
        if (it->is_symlink()) {
            files[relative] = "symlink";
        } else if (it->is_regular_file()) {
            files[relative] = testsupport::ReadFile(it->path().string());
        } else {
            files[relative + "/"] = "";
        }
    }
    return files;
}

// `files` without the paths that start with any of `prefixes`.
inline std::map<std::string, std::string> Without(std::map<std::string, std::string> files,
                                                  const std::vector<std::string>& prefixes)
{
    for (auto it = files.begin(); it != files.end();) {
        bool drop = false;
        for (const std::string& p : prefixes) drop = drop || it->first.rfind(p, 0) == 0;
        it = drop ? files.erase(it) : std::next(it);
    }
    return files;
}

// A video with a bundle of any bytes attached as older versions wrote it (no guard): for
// bundles that testsupport::MuxedFile does not make, such as damaged ones.
inline std::string WithBundle(const std::string& video, const std::string& bundle)
{
    return video + testsupport::ChunkOf(bundle) + testsupport::TrailerOf(video.size());
}

// Compares file contents without printing megabytes: on a difference, the sizes and the
// first offset that differs.
inline ::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected)
{
    if (actual == expected) return ::testing::AssertionSuccess();
    const auto end = std::min(actual.size(), expected.size());
    std::size_t at = 0;
    while (at < end && actual[at] == expected[at]) ++at;
    return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                         << " were expected, first difference at byte " << at;
}

// The split of `text` at '\n', without the empty piece after a final '\n'.
inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A command line for failure messages: each argument in brackets, so that empty ones and
// spaces show.
inline std::string Shown(const std::vector<std::string>& args)
{
    std::string shown;
    for (const std::string& a : args) shown += "[" + a + "]";
    return shown;
}

#ifndef _WIN32
class Sandbox {
public:
    Sandbox()
    {
        namespace fs = std::filesystem;
        // Reachable by the unprivileged user some cases run as; the folders it must write
        // in are shared as /tmp is: anybody may add entries, only their owners change them.
        fs::permissions(root_.Path(), fs::perms(0755));
        for (const char* name : {"bin", "in", "out", "tmp", "cache", "home"}) fs::create_directory(root_ / name);
        for (const char* name : {"out", "tmp", "cache", "home"}) fs::permissions(root_ / name, fs::perms(01777));
        Cli = Bin() + "/tarnwick-cli";
        std::error_code error;
        fs::copy_file(ProgramsFolder() + "/tarnwick-cli", Cli, error);
        EXPECT_FALSE(error) << "cannot copy tarnwick-cli from " << ProgramsFolder() << ": " << error.message();
        fs::permissions(Cli, fs::perms(0755));
    }
    // Tests close folders to provoke failures; open them again so that all can be removed.
    ~Sandbox()
    {
        namespace fs = std::filesystem;
        std::error_code error;
        fs::permissions(root_.Path(), fs::perms::owner_all, fs::perm_options::add, error);
        for (auto it = fs::recursive_directory_iterator(root_.Path(), error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_directory() && !it->is_symlink())
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
        }
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    std::string Root() const { return root_.Path(); }
    std::string Bin() const { return root_ / "bin"; }
    std::string In(const std::string& name = "") const { return name.empty() ? root_ / "in" : root_ / ("in/" + name); }
    std::string Out(const std::string& name = "") const
    {
        return name.empty() ? root_ / "out" : root_ / ("out/" + name);
    }
    std::string operator/(const std::string& name) const { return root_ / name; }

    std::vector<std::string> Environment() const
    {
        const char* path = std::getenv("PATH");
        return {"PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"), "LC_ALL=C",
                "TMPDIR=" + (root_ / "tmp"), "XDG_CACHE_HOME=" + (root_ / "cache"), "HOME=" + (root_ / "home")};
    }

    ChildOptions Options(const std::vector<std::string>& args) const
    {
        ChildOptions options;
        options.Argv = {Cli};
        options.Argv.insert(options.Argv.end(), args.begin(), args.end());
        options.WorkingFolder = Root();
        options.Env = Environment();
        return options;
    }

    ChildResult Run(const std::vector<std::string>& args) const { return RunChild(Options(args)); }

    std::string Cli;

private:
    testsupport::TempDir root_;
};

// Prints a child's outcome in failure messages.
inline std::string Describe(const ChildResult& r)
{
    return "exit " + std::to_string(r.ExitCode) + " signal " + std::to_string(r.Signal) + "\nstdout: " + r.Out +
           "\nstderr: " + r.Err;
}

// A failure must come as one message that names `file` and `cause`.
inline void ExpectOneMessage(const ChildResult& r, const std::string& file, const std::string& cause)
{
    EXPECT_EQ(r.ExitCode, 1) << Describe(r);
    const auto lines = Lines(r.Err);
    ASSERT_EQ(lines.size(), 1u) << r.Err;
    EXPECT_EQ(lines[0].rfind("tarnwick-cli: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(file), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(cause), std::string::npos) << lines[0];
}
#endif

} // namespace clitest
