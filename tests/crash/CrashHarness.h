#pragma once

// Runs a copy of the built tarnwick-cli in a sandbox of its own, optionally under the fault
// library (FaultInjection.c), and builds the files the crash tests expect:
//
//   ROOT/bin/tarnwick-cli   the copy (its program folder holds the run's working files)
//   ROOT/video/             the video under test, alone, so that nothing may appear beside it
//   ROOT/subs/              the subtitle files
//   ROOT/tmp, ROOT/cache, ROOT/home   TMPDIR, XDG_CACHE_HOME and HOME of the child

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#ifndef TARNWICK_FAULT_LIBRARY
#error "TARNWICK_FAULT_LIBRARY must name the built fault library"
#endif

namespace crashtest {

// Entries of a bundle, in stored order: name and data.
using Entries = std::vector<std::pair<std::string, std::string>>;

// ---- expected files, built by hand ----------------------------------------------------

inline std::string BigEndian32(std::uint32_t v)
{
    return testsupport::Bytes({static_cast<int>(v >> 24), static_cast<int>((v >> 16) & 0xFF),
                               static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF)});
}

inline std::string Bundle(const Entries& entries)
{
    std::string bundle;
    for (const auto& [name, data] : entries) bundle += testsupport::BundleEntry(name, data);
    return bundle;
}

// The empty index chunk and four zero bytes that stand between the video and the chunk.
inline std::string Guard()
{
    return "INDX" + testsupport::Bytes({0, 0, 0, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
}

inline std::string ChunkAndTrailer(const Entries& entries, std::uint64_t chunkAt)
{
    const std::string bundle = Bundle(entries);
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llX", static_cast<unsigned long long>(chunkAt));
    const std::string ff(4, '\xFF');
    return ".SUB" + BigEndian32(static_cast<std::uint32_t>(bundle.size() + 10)) + std::string(2, '\0') + bundle +
           ff + "SUBTITLE" + ff + digits + ff;
}

// A video with an attachment as written now: video, guard, chunk, trailer.
inline std::string Guarded(const std::string& video, const Entries& entries)
{
    return video + Guard() + ChunkAndTrailer(entries, video.size() + 24);
}

// A video with an attachment as older outputs have it: no guard.
inline std::string Unguarded(const std::string& video, const Entries& entries)
{
    return video + ChunkAndTrailer(entries, video.size());
}

// Equal bytes, or where they part (the bytes themselves are too many to print).
inline ::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected)
{
    if (actual == expected) return ::testing::AssertionSuccess();
    const auto parted = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                         << " were expected; the first difference at offset "
                                         << (parted.first - actual.begin());
}

// ---- the child ---------------------------------------------------------------------------

struct Faults {
    std::string Log;        // TARNWICK_FAULT_LOG: one line per counted call
    unsigned long At = 0;   // TARNWICK_FAULT_AT: killed just before this call (0: never)
    std::string NoTmpFile;  // TARNWICK_FAULT_NO_TMPFILE: O_TMPFILE refused, refusals logged here
};

struct Result {
    int ExitCode = -1; // -1 when the child did not exit normally
    int Signal = 0;
    std::string Out;
    std::string Err;
};

inline std::string Describe(const Result& r)
{
    return "exit " + std::to_string(r.ExitCode) + " signal " + std::to_string(r.Signal) + "\nstdout: " + r.Out +
           "\nstderr: " + r.Err;
}

// Forks and execs argv with exactly envp; stdout and stderr are read through pipes until
// the child closes them. The child gets SIGXFSZ at its default, as a user's shell gives it.
inline Result RunChild(const std::vector<std::string>& args, const std::vector<std::string>& env,
                       const std::string& folder, rlim_t fileSizeLimit = RLIM_INFINITY)
{
    Result result;
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return result;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, STDIN_FILENO);
        ::signal(SIGXFSZ, SIG_DFL);
        if (::chdir(folder.c_str()) != 0) ::_exit(125);
        if (fileSizeLimit != RLIM_INFINITY) {
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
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

// The split of `text` at '\n', without the empty piece after a final '\n'.
inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The names in `folder`, hidden ones included, sorted.
inline std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class Sandbox {
public:
    Sandbox()
    {
        namespace fs = std::filesystem;
        for (const char* name : {"bin", "video", "subs", "tmp", "cache", "home"}) fs::create_directory(root_ / name);
        Cli = root_ / "bin/tarnwick-cli";
        // The folder CTest names, else the one of this test program (both are the build's bin).
        const char* bin = std::getenv("TARNWICK_BIN");
        std::error_code error;
        const std::string folder = bin != nullptr && bin[0] != '\0'
                                       ? std::string(bin)
                                       : fs::read_symlink("/proc/self/exe", error).parent_path().string();
        const std::string from = folder + "/tarnwick-cli";
        fs::copy_file(from, Cli, error);
        EXPECT_FALSE(error) << "cannot copy " << from << ": " << error.message();
        fs::permissions(Cli, fs::perms(0755), error);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    std::string operator/(const std::string& name) const { return root_ / name; }
    std::string Video() const { return root_ / "video/v.rmvb"; }
    std::string Sub(const std::string& name) const { return root_ / ("subs/" + name); }

    // The child's whole environment; with faults, the library is preloaded. A sanitizer
    // build of the program then no longer has its runtime first in the library list, which
    // the runtime would refuse.
    std::vector<std::string> Environment(const Faults* faults) const
    {
        const char* path = std::getenv("PATH");
        std::vector<std::string> env = {"PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"), "LC_ALL=C",
                                        "TMPDIR=" + (root_ / "tmp"), "XDG_CACHE_HOME=" + (root_ / "cache"),
                                        "HOME=" + (root_ / "home")};
        std::string asan = "verify_asan_link_order=0";
        if (const char* given = std::getenv("ASAN_OPTIONS"); given != nullptr && given[0] != '\0')
            asan = std::string(given) + ":" + asan;
        env.push_back("ASAN_OPTIONS=" + asan);
        if (const char* given = std::getenv("UBSAN_OPTIONS")) env.push_back("UBSAN_OPTIONS=" + std::string(given));
        if (faults == nullptr) return env;
        env.push_back("LD_PRELOAD=" TARNWICK_FAULT_LIBRARY);
        if (!faults->Log.empty()) env.push_back("TARNWICK_FAULT_LOG=" + faults->Log);
        if (faults->At != 0) env.push_back("TARNWICK_FAULT_AT=" + std::to_string(faults->At));
        if (!faults->NoTmpFile.empty()) env.push_back("TARNWICK_FAULT_NO_TMPFILE=" + faults->NoTmpFile);
        return env;
    }

    Result Run(const std::vector<std::string>& args, const Faults* faults = nullptr,
               rlim_t fileSizeLimit = RLIM_INFINITY) const
    {
        std::vector<std::string> argv = {Cli};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunChild(argv, Environment(faults), root_.Path(), fileSizeLimit);
    }

    std::string Cli;

private:
    testsupport::TempDir root_;
};

} // namespace crashtest
