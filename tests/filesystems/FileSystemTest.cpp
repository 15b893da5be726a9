// The built tarnwick-cli on each file system of the table in MountedFileSystem.h: every
// command's bytes and the folder it leaves, and the rules of Windows's file systems (names
// that differ only in case, names Windows can't hold, FAT32's size limit).

#include "MountedFileSystem.h"
#include "cli/CliHarness.h"
#include "ops/Messages.h"
#include "support/FormatBytes.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using clitest::ChildResult;
using clitest::Describe;
using clitest::SameBytes;
using clitest::Snapshot;
using testsupport::Entries;
using testsupport::MuxedFile;
using testsupport::PatternBytes;
using testsupport::ReadFile;
using testsupport::VideoBytes;
using testsupport::WriteFile;

using Files = std::map<std::string, std::string>; // as clitest::Snapshot gives them

// Files as names, sizes and checksums, so that a difference in videos prints in a few lines.
Files Fingerprints(const Files& files)
{
    Files shown;
    for (const auto& [name, data] : files)
        shown[name] = std::to_string(data.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(data));
    return shown;
}

::testing::Environment* const unmountAtTheEnd = ::testing::AddGlobalTestEnvironment(new fstest::UnmountAtTheEnd);

// Each test works in a fresh folder of its own on the file system; the program runs from a
// sandbox beside it (its working files go there, off the file system under test).
class OnFileSystem : public ::testing::TestWithParam<fstest::FileSystem> {
protected:
    void SetUp() override
    {
        const fstest::SharedMount& shared = fstest::MountOf(GetParam());
        if (!shared.Skip.empty()) GTEST_SKIP() << shared.Skip;
        ASSERT_TRUE(shared.Failure.empty()) << shared.Failure;
        mounted_ = shared.Mounted.get();
        RecordProperty("driver", mounted_->Driver());
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        folder_ = mounted_->Root() + "/" + name;
        // Fresh when the tests run again on the same mount (--gtest_repeat).
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directory(folder_);
    }

    std::string At(const std::string& name) const { return folder_ + "/" + name; }
    bool FoldsCase() const { return mounted_->FoldsCase(); }
    ChildResult Run(const std::vector<std::string>& args) const { return box_.Run(args); }

    // Exit 0 and nothing said but progress.
    static void ExpectSuccess(const ChildResult& r)
    {
        EXPECT_EQ(r.ExitCode, 0) << Describe(r);
        EXPECT_EQ(r.Err.find("tarnwick-cli:"), std::string::npos) << r.Err;
    }

    // The subtitles and the video on the file system, as a user would have them there.
    void WriteInputs(const std::string& video, const Entries& subtitles) const
    {
        WriteFile(At("Clip.rm"), video);
        for (const auto& [name, data] : subtitles) WriteFile(At(name), data);
    }

    // Adds, replaces and removes entries in place, down to the plain video again.
    void CheckEdits() const
    {
        const std::string video = VideoBytes(200000, 5);
        const std::string second = PatternBytes(70000, 6);
        WriteInputs(video, {{"a.srt", "first"}, {"b.ssa", second}, {"c.sub", "third"}});
        std::filesystem::create_directory(At("new"));
        WriteFile(At("new/A.SRT"), "first, again");
        const std::string v = At("Clip.rm");

        ExpectSuccess(Run({"add", "-q", v, At("a.srt"), At("b.ssa")}));
        ASSERT_TRUE(SameBytes(ReadFile(v), MuxedFile(video, {{"a.srt", "first"}, {"b.ssa", second}})));
        ExpectSuccess(Run({"add", "-q", v, At("new/A.SRT"), At("c.sub")}));
        ASSERT_TRUE(SameBytes(ReadFile(v),
                              MuxedFile(video, {{"A.SRT", "first, again"}, {"b.ssa", second}, {"c.sub", "third"}})));
        ExpectSuccess(Run({"remove", v, "B.SSA"}));
        ASSERT_TRUE(SameBytes(ReadFile(v), MuxedFile(video, {{"A.SRT", "first, again"}, {"c.sub", "third"}})));
        ExpectSuccess(Run({"remove", v, "a.srt", "c.sub"}));
        ASSERT_TRUE(SameBytes(ReadFile(v), video));
        ExpectSuccess(Run({"add", "-q", v, At("c.sub"), At("a.srt")}));
        ASSERT_TRUE(SameBytes(ReadFile(v), MuxedFile(video, {{"c.sub", "third"}, {"a.srt", "first"}})));
        ExpectSuccess(Run({"remove", "--all", v}));
        ASSERT_TRUE(SameBytes(ReadFile(v), video));

        EXPECT_EQ(Fingerprints(Snapshot(folder_)), Fingerprints({{"Clip.rm", video},
                                                                 {"a.srt", "first"},
                                                                 {"b.ssa", second},
                                                                 {"c.sub", "third"},
                                                                 {"new/", ""},
                                                                 {"new/A.SRT", "first, again"}}))
            << "an edit left a working file";
    }

    clitest::Sandbox box_;
    const fstest::MountedFileSystem* mounted_ = nullptr;
    std::string folder_;
};

// FAT32 alone: its size limit.
class OnFat32 : public OnFileSystem {};
// XFS and btrfs, which share blocks between files.
class OnSharingFileSystem : public OnFileSystem {};

const auto kName = [](const ::testing::TestParamInfo<fstest::FileSystem>& info) { return info.param.Name; };
INSTANTIATE_TEST_SUITE_P(All, OnFileSystem, ::testing::ValuesIn(fstest::FileSystems()), kName);
INSTANTIATE_TEST_SUITE_P(Fat32, OnFat32, ::testing::ValuesIn(fstest::Rows({"fat32"})), kName);
INSTANTIATE_TEST_SUITE_P(Sharing, OnSharingFileSystem, ::testing::ValuesIn(fstest::Rows({"xfs", "btrfs"})), kName);

// True when the file system reports the first extent of the file at `path` as shared.
bool FirstExtentShared(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::vector<std::uint64_t> room((sizeof(fiemap) + sizeof(fiemap_extent)) / sizeof(std::uint64_t) + 1);
    auto* map = reinterpret_cast<fiemap*>(room.data());
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = 1;
    const bool shared = ::ioctl(fd, FS_IOC_FIEMAP, map) == 0 && map->fm_mapped_extents == 1 &&
                        (map->fm_extents[0].fe_flags & FIEMAP_EXTENT_SHARED) != 0;
    ::close(fd);
    return shared;
}

// The mux shares the video's whole blocks with its output where the system has the call; the
// bytes are the same either way.
TEST_P(OnSharingFileSystem, MuxSharesTheVideosBlocks)
{
    const std::string video = VideoBytes((5 << 20) + 1234, 3);
    const Entries subtitles = {{"en.srt", PatternBytes(5000, 4)}};
    WriteInputs(video, subtitles);
    const ChildResult mux = Run({"mux", "-o", At("out.rmvb"), At("Clip.rm"), At("en.srt")});
    EXPECT_EQ(mux.ExitCode, 0) << Describe(mux);
    EXPECT_TRUE(SameBytes(ReadFile(At("out.rmvb")), MuxedFile(video, subtitles)));
#if defined(TARNWICK_HAVE_FICLONERANGE)
    // Shared in one call, the video is done at once but its last part block.
    EXPECT_EQ(mux.Err, "99 %\n100 %\n");
    EXPECT_TRUE(FirstExtentShared(At("out.rmvb")));
#else
    EXPECT_EQ(mux.Err, "0 %\n39 %\n100 %\n");
    EXPECT_FALSE(FirstExtentShared(At("out.rmvb")));
#endif
}

// New and replaced outputs, a re-mux, list and extract, and nothing left beside them.
TEST_P(OnFileSystem, MuxListAndExtract)
{
    const std::string video = VideoBytes(300000, 3);
    const Entries subtitles = {{"en.srt", PatternBytes(5000, 4)}, {"fr.ssa", "Dialogue: bonjour"}};
    WriteInputs(video, subtitles);
    WriteFile(At("de.srt"), "Hallo");

    ExpectSuccess(Run({"mux", "-q", "-o", At("out.rmvb"), At("Clip.rm"), At("en.srt"), At("fr.ssa")}));
    const std::string muxed = MuxedFile(video, subtitles);
    EXPECT_TRUE(SameBytes(ReadFile(At("out.rmvb")), muxed));

    const ChildResult list = Run({"list", "-l", At("out.rmvb")});
    EXPECT_EQ(list.ExitCode, 0) << Describe(list);
    EXPECT_EQ(list.Out, "5000\ten.srt\n17\tfr.ssa\n");

    // Without -f an existing output stays; with it, it is replaced.
    clitest::ExpectOneMessage(Run({"mux", "-q", "-o", At("out.rmvb"), At("Clip.rm"), At("de.srt")}), "out.rmvb",
                              "already exists");
    EXPECT_TRUE(SameBytes(ReadFile(At("out.rmvb")), muxed));
    ExpectSuccess(Run({"mux", "-q", "-o", At("all.rmvb"), At("out.rmvb"), At("de.srt")}));
    const Entries all = {subtitles[0], subtitles[1], {"de.srt", "Hallo"}};
    EXPECT_TRUE(SameBytes(ReadFile(At("all.rmvb")), MuxedFile(video, all)));
    ExpectSuccess(Run({"mux", "-q", "-f", "-o", At("out.rmvb"), At("Clip.rm"), At("de.srt")}));
    EXPECT_TRUE(SameBytes(ReadFile(At("out.rmvb")), MuxedFile(video, {{"de.srt", "Hallo"}})));

    ExpectSuccess(Run({"extract", "-d", At("subs"), At("all.rmvb")}));
    // Made anew: fusefat ignores O_TRUNC (it can't shorten a file), a quirk of its own.
    std::filesystem::remove(At("subs/en.srt"));
    WriteFile(At("subs/en.srt"), "changed");
    const ChildResult kept = Run({"extract", "-d", At("subs"), At("all.rmvb")});
    EXPECT_EQ(kept.ExitCode, 1) << Describe(kept);
    EXPECT_EQ(ReadFile(At("subs/en.srt")), "changed");
    ExpectSuccess(Run({"extract", "-f", "-d", At("subs"), At("all.rmvb"), "EN.SRT"}));

    Files expected = {{"Clip.rm", video},
                      {"de.srt", "Hallo"},
                      {"out.rmvb", MuxedFile(video, {{"de.srt", "Hallo"}})},
                      {"all.rmvb", MuxedFile(video, all)},
                      {"subs/", ""}};
    for (const auto& [name, data] : all) expected[name] = expected["subs/" + name] = data;
    EXPECT_EQ(Fingerprints(Snapshot(folder_)), Fingerprints(expected)) << "a run left a working file";
}

// fusefat refuses ftruncate to a larger size ("Operation not permitted"), and a write past
// the end that leaves a gap is taken but loses the file's earlier clusters: an edit grows a
// file there by writing on from its end.
TEST_P(OnFileSystem, EditsInPlace) { CheckEdits(); }

// The input under another spelling is the input itself where the file system folds case.
TEST_P(OnFileSystem, MuxRefusesItsInputUnderAnotherSpelling)
{
    const std::string video = VideoBytes(100000, 7);
    WriteInputs(video, {{"a.srt", "sub"}});

    const ChildResult r = Run({"mux", "-q", "-f", "-o", At("CLIP.RM"), At("Clip.rm"), At("a.srt")});
    if (FoldsCase()) {
        clitest::ExpectOneMessage(r, folder_, ops::kSameFileMessage);
        EXPECT_EQ(Fingerprints(Snapshot(folder_)), Fingerprints({{"Clip.rm", video}, {"a.srt", "sub"}}));
    } else {
        ExpectSuccess(r);
        EXPECT_EQ(
            Fingerprints(Snapshot(folder_)),
            Fingerprints({{"Clip.rm", video}, {"CLIP.RM", MuxedFile(video, {{"a.srt", "sub"}})}, {"a.srt", "sub"}}));
    }
}

// A bundle (from another writer) holding names that differ in case alone.
TEST_P(OnFileSystem, ExtractWritesNamesThatDifferInCase)
{
    WriteFile(At("v.rmvb"), MuxedFile(VideoBytes(1000, 8), {{"A.srt", "upper"}, {"a.srt", "lower"}}));

    ExpectSuccess(Run({"extract", "-d", At("subs"), At("v.rmvb")}));
    const Files expected =
        FoldsCase() ? Files{{"A.srt", "upper"}, {"a (2).srt", "lower"}} : Files{{"A.srt", "upper"}, {"a.srt", "lower"}};
    EXPECT_EQ(Snapshot(At("subs")), expected);
}

// Names Windows can't hold, as stored names and as the Windows rules make them.
TEST_P(OnFileSystem, ExtractMakesNamesSafeForWindowsOnItsFileSystems)
{
    const std::vector<std::pair<std::string, std::string>> names = {
        {"first.srt", "first.srt"},       {"a:b.srt", "a_b.srt"},       {"what?.srt", "what_.srt"},
        {"say\"hi\".srt", "say_hi_.srt"}, {"pipe|x.srt", "pipe_x.srt"}, {"<in>.srt", "_in_.srt"},
        {"star*.srt", "star_.srt"},       {"dot.srt.", "dot.srt"},      {"nul.srt", "_nul.srt"},
        {"last.srt", "last.srt"}};
    Entries entries;
    Files expected;
    for (const auto& [stored, windows] : names) {
        entries.emplace_back(stored, "data of " + stored);
        expected[GetParam().FatLike ? windows : stored] = "data of " + stored;
    }
    WriteFile(At("v.rmvb"), MuxedFile(VideoBytes(1000, 9), entries));

    ExpectSuccess(Run({"extract", "-d", At("subs"), At("v.rmvb")}));
    EXPECT_EQ(Snapshot(At("subs")), expected);
}

// Entries that no file system lets -f write (a folder of their name is in the way, with a
// file in it), and one of bytes that are no UTF-8, which only some take: the others are
// written, and each one skipped is named.
TEST_P(OnFileSystem, ExtractWritesTheOthersPastWhatItCannotWrite)
{
    const std::string latin1 = "caf\xE9.srt";
    WriteFile(At("v.rmvb"), MuxedFile(VideoBytes(1000, 10), {{"first.srt", "1"},
                                                             {"in-the-way.srt", "2"},
                                                             {latin1, "3"},
                                                             {"also-in-the-way.srt", "4"},
                                                             {"last.srt", "5"}}));
    for (const char* name : {"in-the-way.srt", "also-in-the-way.srt"}) {
        std::filesystem::create_directories(At("subs/") + name);
        WriteFile(At("subs/") + name + "/kept", "kept");
    }

    const ChildResult r = Run({"extract", "-f", "-d", At("subs"), At("v.rmvb")});
    EXPECT_EQ(r.ExitCode, 1) << Describe(r);
    const auto lines = clitest::Lines(r.Err);
    const auto lineNaming = [&](const std::string& part) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(part) != std::string::npos) return static_cast<int>(i);
        return -1;
    };
    const int first = lineNaming("\"in-the-way.srt\"");
    const int second = lineNaming("also-in-the-way.srt");
    EXPECT_GE(first, 0) << r.Err;
    EXPECT_GE(second, 0) << r.Err;
    EXPECT_NE(first, second) << "one line for each entry skipped: " << r.Err;
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("tarnwick-cli: ", 0), 0u) << line;

    Files written = Snapshot(At("subs"));
    EXPECT_EQ(written["first.srt"], "1");
    EXPECT_EQ(written["last.srt"], "5");
    EXPECT_EQ(written["in-the-way.srt/kept"], "kept");
    EXPECT_EQ(written["also-in-the-way.srt/kept"], "kept");
    if (GetParam().FatLike) {
        // Written under some name, or named as skipped.
        bool found = false;
        for (const auto& [name, data] : written) found = found || data == "3";
        EXPECT_TRUE(found || lineNaming("caf") >= 0) << r.Err;
    } else {
        EXPECT_EQ(written[latin1], "3") << "names are bytes here";
    }
}

// A video (sparse, off the file system) whose output would pass FAT32's largest file.
TEST_P(OnFat32, MuxPastTheSizeLimitIsRefusedBeforeCopying)
{
#ifndef TARNWICK_HAVE_STATFS_TYPE
    GTEST_SKIP() << "the portable build tells FAT from exFAT by no call: the limit shows at the write, after copying";
#endif
    constexpr std::uint64_t kVideo = (std::uint64_t{4} << 30) - 16;
    const std::string video = box_.In("big.rm");
    WriteFile(video, ".RMF");
    std::filesystem::resize_file(video, kVideo);
    WriteFile(box_.In("a.srt"), "sub");
    const std::uint64_t output = kVideo + testsupport::GuardBytes().size() +
                                 testsupport::ChunkOf(testsupport::BundleEntry("a.srt", "sub")).size() +
                                 testsupport::TrailerOf(0).size();

    const ChildResult r = Run({"mux", "-q", "-o", At("big.rmvb"), video, box_.In("a.srt")});
    clitest::ExpectOneMessage(r, "big.rmvb", "4 GiB - 1");
    EXPECT_NE(r.Err.find(std::to_string(output)), std::string::npos) << r.Err;
    EXPECT_EQ(Snapshot(folder_), Files{});
}

} // namespace
