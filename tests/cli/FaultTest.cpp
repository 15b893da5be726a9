// Faults while tarnwick-cli writes a video, provoked from outside the process: a kill in
// the middle of the copy, a full file system, the file-size limit (for a mux and for an
// edit in place), files and folders the program may not read or write. In every case the
// source and any older output must stay as they were, and nothing partial may be left
// beside the output.

#include "CliHarness.h"
#include "format/Attachment.h"
#include "ops/BundlePlan.h"
#include "ops/Edit.h"
#include "ops/Extract.h"
#include "ops/Load.h"
#include "ops/Locate.h"
#include "ops/Messages.h"
#include "ops/Mux.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <ostream>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using clitest::ChildOptions;
using clitest::Describe;
using clitest::ExpectOneMessage;
using clitest::Sandbox;
using testsupport::FolderEntries;
using testsupport::PatternBytes;
using testsupport::ReadFile;
using testsupport::VideoBytes;
using testsupport::WriteFile;

constexpr std::int64_t kPiece = ops::kVideoPiece;
const std::string kOlder = "an older output";

// The source video, a subtitle and an older output, and a way to check that none of them
// changed and that nothing joined the older output in its folder.
struct MuxScene {
    explicit MuxScene(const Sandbox& box, std::size_t videoSize, std::size_t subtitleSize = 100)
        : Box(box), Video(VideoBytes(videoSize, 11)), Subtitle(PatternBytes(subtitleSize, 12))
    {
        WriteFile(box.In("v.rmvb"), Video);
        WriteFile(box.In("a.srt"), Subtitle);
        WriteFile(box.Out("v_muxed.rmvb"), kOlder);
    }

    std::vector<std::string> MuxArgs() const
    {
        return {"mux", "-f", "-o", Box.Out("v_muxed.rmvb"), Box.In("v.rmvb"), Box.In("a.srt")};
    }

    void ExpectNothingChanged() const
    {
        EXPECT_TRUE(clitest::SameBytes(ReadFile(Box.In("v.rmvb")), Video)) << "the source changed";
        EXPECT_EQ(ReadFile(Box.In("a.srt")), Subtitle);
        EXPECT_EQ(FolderEntries(Box.Out()), std::vector<std::string>{"v_muxed.rmvb"})
            << "something was left beside the output";
        EXPECT_EQ(ReadFile(Box.Out("v_muxed.rmvb")), kOlder) << "the older output changed";
    }

    const Sandbox& Box;
    std::string Video;
    std::string Subtitle;
};

// A pipe whose buffer is full: the child's first progress line blocks in write(), which
// holds the mux right after its first 2,097,152-byte piece for as long as the test likes.
struct FullPipe {
    FullPipe()
    {
        if (::pipe2(Fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
        ::fcntl(Fds[1], F_SETPIPE_SZ, 4096);
        const std::string filler(4096, 'x');
        while (::write(Fds[1], filler.data(), filler.size()) > 0) {
        }
        // Blocking again for the child, which shares this open file's flags.
        ::fcntl(Fds[1], F_SETFL, 0);
    }
    ~FullPipe()
    {
        for (int fd : Fds)
            if (fd >= 0) ::close(fd);
    }
    // Only the child may hold the writing end once it runs, or Drain() would never end.
    void CloseWriter()
    {
        ::close(Fds[1]);
        Fds[1] = -1;
    }
    // Everything until the child closes the pipe; gives up after a minute of silence.
    std::string Drain()
    {
        std::string all;
        char buffer[65536];
        pollfd in{Fds[0], POLLIN, 0};
        while (::poll(&in, 1, 60000) > 0) {
            const ssize_t n = ::read(Fds[0], buffer, sizeof buffer);
            if (n > 0) {
                all.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EAGAIN) {
                break;
            }
        }
        return all;
    }
    int Fds[2] = {-1, -1};
};

// Waits until `pid` holds a file in `folder` of at least `size` bytes (the output being
// built); false when it does not within half a minute or the child ends.
bool HoldsFileIn(pid_t pid, const std::string& folder, std::int64_t size)
{
    const std::string fdFolder = "/proc/" + std::to_string(pid) + "/fd";
    for (int attempt = 0; attempt < 3000; ++attempt) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) != 0) return false;
        std::error_code error;
        for (auto it = std::filesystem::directory_iterator(fdFolder, error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
            std::error_code linkError;
            const std::string target = std::filesystem::read_symlink(it->path(), linkError).string();
            struct stat info {};
            if (!linkError && target.rfind(folder + "/", 0) == 0 && ::stat(it->path().c_str(), &info) == 0 &&
                info.st_size >= size)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class CliFaultKill : public ::testing::TestWithParam<int> {};

// SIGKILL cannot be caught: only how the output is built protects the files. SIGTERM is
// caught: the run stops at its next piece, cleans up, says so and ends by the signal.
TEST_P(CliFaultKill, ASignalInTheMiddleOfAMuxLeavesEveryFileAsItWas)
{
    const int signal = GetParam();
    Sandbox box;
    const MuxScene scene(box, static_cast<std::size_t>(8 * kPiece + 1));
    FullPipe err;
    ASSERT_GE(err.Fds[1], 0);
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = clitest::StartChild(box.Options(scene.MuxArgs()), devNull, err.Fds[1]);
    ::close(devNull);
    err.CloseWriter();
    ASSERT_GT(pid, 0);

    // Proof that the kill lands mid-mux: the child lives and its unfinished output already
    // holds the first piece.
    const bool midway = HoldsFileIn(pid, box.Out(), kPiece);
    ::kill(pid, signal);
    std::string errText;
    if (signal != SIGKILL) errText = err.Drain();
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(midway) << "the mux did not stop after its first piece";

    if (signal == SIGKILL) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
#ifndef TARNWICK_HAVE_UNNAMED_FILES
        // Without unnamed files the killed mux leaves its hidden output beside the older one,
        // until the next mux of that output removes it.
        const std::vector<std::string> left = FolderEntries(box.Out());
        ASSERT_EQ(left.size(), 2u) << "no hidden output was left";
        EXPECT_EQ(left[0].rfind(".v_muxed.rmvb.tmp-", 0), 0u) << left[0];
        EXPECT_TRUE(clitest::SameBytes(ReadFile(box.In("v.rmvb")), scene.Video)) << "the source changed";
        EXPECT_EQ(ReadFile(box.Out("v_muxed.rmvb")), kOlder) << "the older output changed";
        const auto again = box.Run(scene.MuxArgs());
        ASSERT_EQ(again.ExitCode, 0) << Describe(again);
        EXPECT_EQ(FolderEntries(box.Out()), std::vector<std::string>{"v_muxed.rmvb"}) << "the next mux left it";
        return;
#endif
    } else {
        // Cleaned up, it ends by the signal it was sent, as a shell's loop expects.
        ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal);
        const std::string message = errText.substr(errText.find_first_not_of('x'));
        EXPECT_EQ(message.rfind("0 %\ntarnwick-cli: ", 0), 0u) << message;
        EXPECT_NE(message.find(box.Out("v_muxed.rmvb")), std::string::npos) << message;
    }
    scene.ExpectNothingChanged();
}

INSTANTIATE_TEST_SUITE_P(Signals, CliFaultKill, ::testing::Values(SIGKILL, SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// The way to give the child a mount of its own here: a mount namespace as root, else one
// inside a user namespace. Empty when neither works.
std::vector<std::string> MountNamespace(const Sandbox& box)
{
    const std::string unshare = "/usr/bin/unshare";
    if (::access(unshare.c_str(), X_OK) != 0) return {};
    const std::vector<std::vector<std::string>> ways = {{unshare, "--mount"},
                                                        {unshare, "--user", "--map-root-user", "--mount"}};
    for (const auto& way : ways) {
        ChildOptions probe = box.Options({});
        probe.Argv = way;
        for (const char* a : {"/bin/sh", "-c", "mount -t tmpfs -o size=64k tmpfs \"$1\" && echo mounted", "sh"})
            probe.Argv.push_back(a);
        probe.Argv.push_back(box.Out());
        if (clitest::RunChild(probe).Out == "mounted\n") return way;
    }
    return {};
}

struct FullCase {
    const char* Name;
    std::size_t VideoSize;
    std::size_t SubtitleSize;
    const char* FileSystemSize;
    friend void PrintTo(const FullCase& c, std::ostream* os) { *os << c.Name; }
};

class CliFaultFull : public ::testing::TestWithParam<FullCase> {};

TEST_P(CliFaultFull, AFullFileSystemFailsCleanly)
{
    const FullCase& c = GetParam();
    Sandbox box;
    const MuxScene scene(box, c.VideoSize, c.SubtitleSize);
    const auto way = MountNamespace(box);
    if (way.empty()) GTEST_SKIP() << "no mount namespace can be had here (neither as root nor in a user namespace)";

    // The output folder becomes a small tmpfs that only this child sees; the older output
    // is put on it first, and what the folder holds afterwards is recorded from inside.
    const std::string script = "mount -t tmpfs -o size=\"$1\" tmpfs \"$2\" || exit 97\n"
                               "printf '%s' \"$3\" > \"$2/v_muxed.rmvb\" || exit 98\n"
                               "dir=$2\n"
                               "shift 3\n"
                               "\"$@\"\n"
                               "rc=$?\n"
                               "ls -A \"$dir\" > \"$LISTING\"\n"
                               "cat \"$dir/v_muxed.rmvb\" > \"$OLDER\"\n"
                               "exit $rc\n";
    ChildOptions options = box.Options({});
    options.Argv = way;
    for (const std::string& a :
         {std::string("/bin/sh"), std::string("-c"), script, std::string("sh"), std::string(c.FileSystemSize),
          box.Out(), kOlder, box.Cli, std::string("mux"), std::string("-qf"), std::string("-o"),
          box.Out("v_muxed.rmvb"), box.In("v.rmvb"), box.In("a.srt")})
        options.Argv.push_back(a);
    options.Env.push_back("LISTING=" + (box / "listing"));
    options.Env.push_back("OLDER=" + (box / "older"));
    ::unlink(box.Out("v_muxed.rmvb").c_str()); // the older output lives on the tmpfs instead

    const auto r = clitest::RunChild(options);
    ASSERT_NE(r.ExitCode, 97) << "the tmpfs could not be mounted: " << r.Err;
    ExpectOneMessage(r, box.Out("v_muxed.rmvb"), "No space left on device");
    EXPECT_EQ(ReadFile(box / "listing"), "v_muxed.rmvb\n") << "something was left beside the output";
    EXPECT_EQ(ReadFile(box / "older"), kOlder);
    EXPECT_TRUE(clitest::SameBytes(ReadFile(box.In("v.rmvb")), scene.Video));
    EXPECT_TRUE(FolderEntries(box.Out()).empty()) << "the tmpfs was visible outside the child";
}

INSTANTIATE_TEST_SUITE_P(Where, CliFaultFull,
                         ::testing::Values(
                             // 4 MiB of room for a video of 8 pieces: full during the copy.
                             FullCase{"DuringTheCopy", static_cast<std::size_t>(8 * kPiece + 1), 100, "4m"},
                             // The 2 MiB video fits, the 1.5 MB chunk after it does not.
                             FullCase{"DuringTheChunk", static_cast<std::size_t>(kPiece), 1500000, "3m"}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct LimitCase {
    const char* Name;
    std::size_t VideoSize;
    std::size_t SubtitleSize;
    rlim_t Limit;
    friend void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.Name; }
};

class CliFaultLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(CliFaultLimit, TheFileSizeLimitFailsCleanly)
{
    const LimitCase& c = GetParam();
    Sandbox box;
    const MuxScene scene(box, c.VideoSize, c.SubtitleSize);
    ChildOptions options = box.Options(scene.MuxArgs());
    options.Argv.insert(options.Argv.begin() + 2, "-q");
    options.FileSizeLimit = c.Limit;
    const auto r = clitest::RunChild(options);
    EXPECT_EQ(r.Signal, 0) << "the program must ignore SIGXFSZ: the write fails, and is reported";
    ExpectOneMessage(r, box.Out("v_muxed.rmvb"), "File too large");
    scene.ExpectNothingChanged();
}

INSTANTIATE_TEST_SUITE_P(
    Where, CliFaultLimit,
    ::testing::Values(LimitCase{"DuringTheCopy", static_cast<std::size_t>(8 * kPiece + 1), 100, 3 * kPiece},
                      LimitCase{"DuringTheChunk", static_cast<std::size_t>(kPiece), 300000, kPiece + 100000}),
    [](const auto& info) { return std::string(info.param.Name); });

// An edit in place reserves its room and writes its record, at its new end, first: a
// limit anywhere below that end fails the first write, and the video is left as it was.
// A retry without the limit then completes.
TEST(CliFaultLimitEdit, AnAddPastTheFileSizeLimitFailsCleanly)
{
    // The video is larger than the subtitle, so that each limit leaves room for the
    // working file the bundle is packed in.
    const std::string video = VideoBytes(3000000, 13);
    const std::string subtitle = PatternBytes(1000000, 14);
    const std::string attached = testsupport::MuxedFile(video, {{"x.srt", "x"}});
    struct Case {
        const char* name;
        std::string before;
        testsupport::Entries after;
        rlim_t limit;
    };
    const Case cases[] = {
        {"plain video, just past its end", video, {{"a.srt", subtitle}}, video.size() + 1000},
        {"plain video, halfway through the copy", video, {{"a.srt", subtitle}}, video.size() + subtitle.size() / 2},
        {"plain video, just short of the end", video, {{"a.srt", subtitle}}, video.size() + 2 * subtitle.size()},
        {"attached video, halfway through the copy",
         attached,
         {{"x.srt", "x"}, {"a.srt", subtitle}},
         attached.size() + subtitle.size() + 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        WriteFile(box.Out("v.rmvb"), c.before);
        WriteFile(box.In("a.srt"), subtitle);
        ChildOptions options = box.Options({"add", "-q", box.Out("v.rmvb"), box.In("a.srt")});
        options.FileSizeLimit = c.limit;
        const auto r = clitest::RunChild(options);
        EXPECT_EQ(r.Signal, 0) << "the program must ignore SIGXFSZ: the write fails, and is reported";
        ExpectOneMessage(r, box.Out("v.rmvb"), "File too large");
        EXPECT_TRUE(clitest::SameBytes(ReadFile(box.Out("v.rmvb")), c.before)) << "the video changed";
        EXPECT_EQ(FolderEntries(box.Out()), std::vector<std::string>{"v.rmvb"});
        EXPECT_EQ(FolderEntries(box.Bin()), std::vector<std::string>{"tarnwick-cli"}) << "a working file was left";

        const auto retry = box.Run({"add", "-q", box.Out("v.rmvb"), box.In("a.srt")});
        ASSERT_EQ(retry.ExitCode, 0) << Describe(retry);
        EXPECT_TRUE(clitest::SameBytes(ReadFile(box.Out("v.rmvb")), testsupport::MuxedFile(video, c.after)));
    }
}

// The same with a file system that has no room for the edit: the lack of space shows
// before anything is written.
TEST(CliFaultFullEdit, AnAddOnAFullFileSystemChangesNothing)
{
    Sandbox box;
    const std::string video = VideoBytes(1500000, 15);
    WriteFile(box.In("a.srt"), PatternBytes(1500000, 16));
    const auto way = MountNamespace(box);
    if (way.empty()) GTEST_SKIP() << "no mount namespace can be had here (neither as root nor in a user namespace)";
    WriteFile(box / "video", video);
    // The video is put on a 2 MiB tmpfs that only this child sees; after the refused add
    // the file is copied out for the checks, and an add of a small file must still work.
    const std::string script = "mount -t tmpfs -o size=2m tmpfs \"$1\" || exit 97\n"
                               "cp \"$2\" \"$1/v.rmvb\" || exit 98\n"
                               "\"$3\" add -q \"$1/v.rmvb\" \"$4\" 2> \"$5\"\n"
                               "echo $? > \"$6\"\n"
                               "ls -A \"$1\" > \"$7\"\n"
                               "cat \"$1/v.rmvb\" > \"$8\"\n";
    ChildOptions options = box.Options({});
    options.Argv = way;
    for (const std::string& a :
         {std::string("/bin/sh"), std::string("-c"), script, std::string("sh"), box.Out(), box / "video", box.Cli,
          box.In("a.srt"), box / "err", box / "rc", box / "listing", box / "after"})
        options.Argv.push_back(a);
    const auto r = clitest::RunChild(options);
    ASSERT_NE(r.ExitCode, 97) << "the tmpfs could not be mounted: " << r.Err;
    ASSERT_EQ(r.ExitCode, 0) << Describe(r);
    EXPECT_EQ(ReadFile(box / "rc"), "1\n");
    EXPECT_NE(ReadFile(box / "err").find("No space left on device"), std::string::npos) << ReadFile(box / "err");
    EXPECT_NE(ReadFile(box / "err").find(box.Out("v.rmvb")), std::string::npos) << ReadFile(box / "err");
    EXPECT_EQ(ReadFile(box / "listing"), "v.rmvb\n") << "something was left beside the video";
    EXPECT_TRUE(clitest::SameBytes(ReadFile(box / "after"), video)) << "the refused add changed the video";
}

// Whether the user the child runs as passes `test FLAG path`.
bool ChildPasses(const Sandbox& box, const std::string& flag, const std::string& path)
{
    ChildOptions options = box.Options({});
    options.Argv = {"/bin/sh", "-c", "test " + flag + " \"$1\"", "sh", path};
    options.Unprivileged = true;
    return clitest::RunChild(options).ExitCode == 0;
}

TEST(CliFaultAccess, FilesAndFoldersTheProgramMayNotUse)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* Name;
        std::string Closed; // made inaccessible ("" for none)
        fs::perms Mode;
        const char* Test;   // the check the child user must fail, proving the case real
        std::string Output; // -o
        std::string Named;  // the path the message names
        const char* Cause;
    };
    Sandbox box;
    const MuxScene scene(box, static_cast<std::size_t>(kPiece + 5));
    const std::vector<Case> cases = {
        {"unreadable video", box.In("v.rmvb"), fs::perms::none, "-r", box.Out("v_muxed.rmvb"), box.In("v.rmvb"),
         "Permission denied"},
        {"unreadable subtitle", box.In("a.srt"), fs::perms::none, "-r", box.Out("v_muxed.rmvb"), box.In("a.srt"),
         "Permission denied"},
        {"output folder not writable", box.Out(), fs::perms(0555), "-w", box.Out("v_muxed.rmvb"),
         box.Out("v_muxed.rmvb"), "Permission denied"},
        {"output folder missing", "", fs::perms::none, "", box / "missing/v.rmvb", box / "missing/v.rmvb",
         "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto before = clitest::Snapshot(box.Root());
        fs::perms old{};
        if (!c.Closed.empty()) {
            old = fs::status(c.Closed).permissions();
            fs::permissions(c.Closed, c.Mode);
            ASSERT_FALSE(ChildPasses(box, c.Test, c.Closed)) << "the child could still use " << c.Closed;
        }
        ChildOptions options = box.Options({"mux", "-q", "-f", "-o", c.Output, box.In("v.rmvb"), box.In("a.srt")});
        options.Unprivileged = true;
        const auto r = clitest::RunChild(options);
        if (!c.Closed.empty()) fs::permissions(c.Closed, old);

        ExpectOneMessage(r, c.Named, c.Cause);
        const std::vector<std::string> working = {"bin/", "tmp/", "cache/"};
        EXPECT_EQ(clitest::Without(clitest::Snapshot(box.Root()), working), clitest::Without(before, working));
        EXPECT_FALSE(testsupport::Exists(box / "missing"));
    }
    scene.ExpectNothingChanged();
}

} // namespace
