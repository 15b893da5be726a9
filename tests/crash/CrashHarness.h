#pragma once

// Runs a copy of the built tarnwick-cli in a sandbox of its own, optionally under the fault
// library (FaultInjection.c), and builds the files the crash tests expect:
//
//   ROOT/bin/tarnwick-cli   the copy (its program folder holds the run's working files)
//   ROOT/video/             the video under test, alone, so that nothing may appear beside it
//   ROOT/subs/              the subtitle files
//   ROOT/tmp, ROOT/cache, ROOT/home   TMPDIR, XDG_CACHE_HOME and HOME of the child

#include "cli/CliHarness.h"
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

using Result = clitest::ChildResult;

using clitest::Describe;

// Runs argv with exactly envp in `folder`, SIGXFSZ at its default as a user's shell gives
// it, and reads its stdout and stderr until it closes them.
inline Result RunChild(const std::vector<std::string>& args, const std::vector<std::string>& env,
                       const std::string& folder, rlim_t fileSizeLimit = RLIM_INFINITY)
{
    clitest::ChildOptions options;
    options.Argv = args;
    options.Env = env;
    options.WorkingFolder = folder;
    options.FileSizeLimit = fileSizeLimit;
    return clitest::RunChild(options);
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
