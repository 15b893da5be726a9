#pragma once

// The interoperability tests run the real media tools (ffmpeg, mpv, MPlayer) and the built
// programs as child processes. Every run has a time limit, after which whatever is still
// running is killed, so that a player that does not end fails the test instead of hanging
// it. The tools get home, config and cache folders of the test's own: the user running the
// tests may have no writable home, and a developer's own player settings must not count.

#include "cli/CliHarness.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace interop {

using Clock = std::chrono::steady_clock;

// The full path of `name` in PATH, or "" when it is not installed.
inline std::string FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

// The tools of `names` that are not installed, for a skip message ("" when all are).
inline std::string Missing(const std::vector<std::string>& names)
{
    std::string missing;
    for (const std::string& name : names)
        if (FindProgram(name).empty()) missing += (missing.empty() ? "" : ", ") + name;
    return missing;
}

// Private folders for the tools under `root`, and the environment that points them there.
class ToolHome {
public:
    explicit ToolHome(const std::string& root) : root_(root)
    {
        for (const char* name : {"home", "config", "config/mpv", "cache", "tmp", "mplayer"})
            std::filesystem::create_directories(root_ + "/" + name);
        // An existing config keeps MPlayer from writing one, and saying so, on its first run.
        testsupport::WriteFile(root_ + "/mplayer/config", "");
    }

    // mpv's own configuration file, where a user sets mpv up.
    std::string MpvConfig() const { return root_ + "/config/mpv/mpv.conf"; }
    std::string Temp() const { return root_ + "/tmp"; }

    std::vector<std::string> Environment() const
    {
        const char* path = std::getenv("PATH");
        return {"PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"),
                "LC_ALL=C",
                "HOME=" + root_ + "/home",
                "XDG_CONFIG_HOME=" + root_ + "/config",
                "XDG_CACHE_HOME=" + root_ + "/cache",
                "TMPDIR=" + Temp(),
                "MPLAYER_HOME=" + root_ + "/mplayer"};
    }

private:
    std::string root_;
};

// Starts argv[0] (a full path) with `env` as its whole environment, standard input from
// /dev/null, standard output to `outPath` and standard error to `errPath` (one file when
// they are the same). Returns the child's pid, or -1.
inline pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& outPath, const std::string& errPath)
{
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = errPath == outPath ? out : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_t pid = -1;
    if (out >= 0 && err >= 0) {
        clitest::ChildOptions options;
        options.Argv = argv;
        options.Env = env;
        pid = clitest::StartChild(options, out, err);
    }
    for (int fd : {out, err != out ? err : -1})
        if (fd >= 0) ::close(fd);
    if (pid < 0) ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(errno);
    return pid;
}

struct Outcome {
    int ExitCode = -1; // -1 when it did not exit normally
    int Signal = 0;
    bool Killed = false; // still running at the time limit
    double Seconds = 0;  // from the start of the wait until it ended
};

// The pids of this process's children, from /proc: also the ones it adopted as a
// subreaper, whose pids it never saw.
inline std::vector<pid_t> Children()
{
    std::vector<pid_t> children;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return children;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid ...: comm may hold anything, so parse after its last ')'.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        long parent = 0;
        if (rest >> state >> parent && parent == self) children.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    return children;
}

// Waits until this process has no child left, or until `limit` after `started`; the
// children still running then are killed and reported as Killed. Outcomes by pid.
inline std::map<pid_t, Outcome> WaitForChildren(Clock::time_point started, std::chrono::seconds limit)
{
    std::map<pid_t, Outcome> outcomes;
    const auto record = [&](pid_t pid, int status, bool killed) {
        Outcome& o = outcomes[pid];
        o.Killed = killed;
        o.Seconds = std::chrono::duration<double>(Clock::now() - started).count();
        if (WIFEXITED(status)) o.ExitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) o.Signal = WTERMSIG(status);
    };
    for (bool late = false; !late;) {
        late = Clock::now() >= started + limit;
        int status = 0;
        pid_t pid;
        while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) record(pid, status, false);
        if (pid < 0 && errno == ECHILD) return outcomes;
        if (!late) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (pid_t pid : Children()) {
        ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        record(pid, status, true);
    }
    return outcomes;
}

inline std::string Describe(const Outcome& o)
{
    return o.Killed ? "still running, killed after " + std::to_string(o.Seconds) + " s"
                    : "exit " + std::to_string(o.ExitCode) + ", signal " + std::to_string(o.Signal) + ", after " +
                          std::to_string(o.Seconds) + " s";
}

// Runs one program to its end (or the limit) and returns how it went.
inline Outcome RunToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                        const std::string& outPath, const std::string& errPath,
                        std::chrono::seconds limit = std::chrono::seconds(30))
{
    const auto started = Clock::now();
    const pid_t pid = Start(argv, env, outPath, errPath);
    if (pid < 0) return {};
    return WaitForChildren(started, limit)[pid];
}

// A sample RealMedia video of one second made by ffmpeg: 176x144 RealVideo 1.0 at 10
// frames a second, with AC-3 sound when `sound`. Written to a pipe, as when ffmpeg streams,
// it carries no packet counts and no index; written to a file it has the counts, and still
// no index (ffmpeg's RealMedia muxer never writes one).
inline void MakeVideo(const ToolHome& tools, const std::string& path, bool sound, bool streamed)
{
    std::vector<std::string> argv{FindProgram("ffmpeg"),
                                  "-nostdin",
                                  "-v",
                                  "error",
                                  "-y",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  "testsrc=duration=1:size=176x144:rate=10"};
    if (sound) argv.insert(argv.end(), {"-f", "lavfi", "-i", "sine=duration=1:frequency=440"});
    argv.insert(argv.end(), {"-c:v", "rv10"});
    if (sound) argv.insert(argv.end(), {"-c:a", "ac3"});
    argv.insert(argv.end(), {"-f", "rm", streamed ? "pipe:1" : path});
    const std::string errors = path + ".ffmpeg.txt";
    const Outcome made = RunToEnd(argv, tools.Environment(), streamed ? path : errors, errors);
    ASSERT_EQ(made.ExitCode, 0) << Describe(made) << "\n" << testsupport::ReadFile(errors);
}

inline std::uint32_t Get32(const std::string& b, std::size_t at)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

inline std::uint16_t Get16(const std::string& b, std::size_t at)
{
    return static_cast<std::uint16_t>((static_cast<unsigned char>(b[at]) << 8) | static_cast<unsigned char>(b[at + 1]));
}

inline void Put32(std::string& b, std::size_t at, std::uint32_t v)
{
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

inline std::string Be32(std::uint32_t v)
{
    std::string b(4, '\0');
    Put32(b, 0, v);
    return b;
}

inline std::string Be16(std::uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

// `rm` (a RealMedia file with packet counts) laid out as RealProducer writes it: the
// header, a DATA chunk whose size covers exactly its packets, then one INDX chunk per
// stream listing its key frames, chained, with the PROP header pointing at the first.
// ffmpeg's closing zero bytes are dropped, so the file ends with the index. "" when the
// file is not laid out as expected.
inline std::string WithIndex(std::string rm)
{
    // Header chunks: identifier, 32-bit size; the DATA chunk comes last.
    std::size_t at = 0;
    std::size_t prop = 0;
    while (at + 18 <= rm.size() && rm.compare(at, 4, "DATA") != 0) {
        if (rm.compare(at, 4, "PROP") == 0) prop = at;
        const std::uint32_t size = Get32(rm, at + 4);
        if (size < 8) return "";
        at += size;
    }
    if (prop == 0 || at + 18 > rm.size()) return "";
    const std::size_t data = at;
    const std::uint32_t packets = Get32(rm, data + 10);

    // Packets (version 0): version, length, stream, timestamp, group, flags; flag 2 marks
    // a key frame.
    struct Entry {
        std::uint32_t Timestamp, Offset, Count;
    };
    std::map<std::uint16_t, std::vector<Entry>> keyFrames;
    std::size_t p = data + 18;
    for (std::uint32_t n = 0; n < packets; ++n) {
        if (p + 12 > rm.size() || Get16(rm, p) != 0 || Get16(rm, p + 2) < 12) return "";
        const std::uint16_t stream = Get16(rm, p + 4);
        if ((static_cast<unsigned char>(rm[p + 11]) & 2) != 0)
            keyFrames[stream].push_back({Get32(rm, p + 6), static_cast<std::uint32_t>(p), n});
        p += Get16(rm, p + 2);
    }
    if (packets == 0 || p > rm.size()) return "";
    rm.resize(p);
    Put32(rm, data + 4, static_cast<std::uint32_t>(p - data));
    Put32(rm, prop + 38, static_cast<std::uint32_t>(p)); // index offset

    std::size_t left = keyFrames.size();
    for (const auto& [stream, entries] : keyFrames) {
        const auto size = static_cast<std::uint32_t>(20 + 14 * entries.size());
        const std::uint32_t next = --left == 0 ? 0 : static_cast<std::uint32_t>(rm.size() + size);
        rm += "INDX" + Be32(size) + Be16(0) + Be32(static_cast<std::uint32_t>(entries.size())) + Be16(stream) +
              Be32(next);
        for (const Entry& e : entries) rm += Be16(0) + Be32(e.Timestamp) + Be32(e.Offset) + Be32(e.Count);
    }
    return rm;
}

// The lines of `text` with what differs from run to run or file to file made equal:
// addresses ("0x55d3...") and the path of the file played.
inline std::vector<std::string> Normalized(const std::string& text, const std::string& file)
{
    static const std::regex address("0x[0-9a-fA-F]+");
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        for (std::size_t at; !file.empty() && (at = line.find(file)) != std::string::npos;)
            line.replace(at, file.size(), "FILE");
        line = std::regex_replace(line, address, "0x?");
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// The lines of `output` that `input` does not have, one a line.
inline std::string NewLines(const std::vector<std::string>& output, const std::vector<std::string>& input)
{
    const std::set<std::string> known(input.begin(), input.end());
    std::string added;
    for (const std::string& line : output)
        if (known.count(line) == 0) added += line + "\n";
    return added;
}

} // namespace interop
