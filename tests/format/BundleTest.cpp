/*
 * Checks the bundle format from both ends: entries are built as bytes, written to a temporary
 * file, read by ReadEntries or ReadsCleanly and copied out by ExtractAt. An entry is a name, 0x00,
 * its size in decimal text, 0x00 and then that many bytes of data. Listing yields offsets into the
 * file and not the data itself, so the platform::File that was read stays open until extraction is
 * done. Two tests also compare the folder's whole list of names, which would show a leftover
 * working file. Tests of modes, links and size limits are built on POSIX alone.
 */
#include "format/Bundle.h"
#include "platform/File.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#ifndef _WIN32
#include <csignal>
#endif
#include <filesystem>
#include <functional>
#include <string>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <vector>

using bundle::ExtractAt;
using bundle::ReadsCleanly;
using testsupport::BundleEntry;
using testsupport::Bytes;
using testsupport::Exists;
using testsupport::FolderEntries;
using testsupport::PatternBytes;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
#ifndef _WIN32
using testsupport::ModeOf;
using testsupport::UmaskScope;
#endif

namespace {

#ifndef _WIN32
// POSIX only: file-size limits (setrlimit in a forked child), umask and modes, symbolic links.
// Runs `operation` in a child process whose files may grow to at most `sizeLimit` bytes,
// so that writes beyond it fail with EFBIG (also for root). The child ignores SIGXFSZ as
// both programs do from their first line; the programs themselves are tested with the
// signal at its default. Returns the operation's result,
// or fails the test when the child did not exit normally.
bool ResultUnderSizeLimit(rlim_t sizeLimit, const std::function<bool()>& operation)
{
    // The limit is set in a child because a lowered hard limit cannot be raised again without
    // privilege; the test process keeps its own and can still write large files. The operation's
    // result comes back through the exit status: 1 for true, 0 for false.
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{sizeLimit, sizeLimit};
        // Status 3 lies outside 0 and 1, so the parent can tell a limit that was not set from an
        // operation that returned false. _exit runs no atexit handlers and flushes no stdio
        // buffers copied from the test process.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
        ::_exit(operation() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << "child status " << status;
    // A child ended by a signal gives false here, the very result a caller expects of a failed
    // extract, so it is the EXPECT above that turns a crash into a failed test.
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}
#endif

// Opens the bundle file at `path` into `file` and gives its whole entries.
std::vector<bundle::Entry> EntriesOf(platform::File& file, const std::string& path)
{
    std::int64_t length = 0;
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and do not
    // compile in a function that returns one. The result of ReadEntries is dropped below; callers
    // check the number of entries instead.
    EXPECT_TRUE(file.Open(path, platform::File::Mode::Read).IsOk()) << path;
    EXPECT_TRUE(file.Length(length).IsOk()) << path;
    std::vector<bundle::Entry> entries;
    bundle::ReadEntries(file, 0, length, entries);
    return entries;
}

} // namespace

TEST(Bundle, BuildsTheDocumentedExampleByteForByte)
{
    TempDir dir;
    const std::string bundle = dir / "packed.tmp";
    const std::string bytes = bundle::EntryHeader("a.srt", 3) + "xyz" + bundle::EntryHeader("b.ssa", 0);
    // The header of a.srt takes 5 + 1 + 1 + 1 = 8 bytes, its data 3 and the empty b.ssa another 8,
    // 19 in all. The size 3 stands there as the digit 0x33, not as a binary number.
    EXPECT_EQ(bytes, Bytes({0x61, 0x2E, 0x73, 0x72, 0x74, 0x00, 0x33, 0x00, 0x78, 0x79, 0x7A, 0x62, 0x2E, 0x73, 0x73,
                            0x61, 0x00, 0x30, 0x00}));
    WriteFile(bundle, bytes);

    platform::File file;
    const std::vector<bundle::Entry> entries = EntriesOf(file, bundle);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Name, "a.srt");
    EXPECT_EQ(entries[1].Name, "b.ssa");

    ASSERT_TRUE(ExtractAt(file, entries[0], dir / "a.out"));
    EXPECT_EQ(ReadFile(dir / "a.out"), "xyz");
    ASSERT_TRUE(ExtractAt(file, entries[1], dir / "b.out"));
    // An entry of size 0 must still make a file, so its existence is checked apart from its empty
    // content.
    EXPECT_TRUE(Exists(dir / "b.out"));
    EXPECT_EQ(ReadFile(dir / "b.out"), "");
}

TEST(Bundle, RoundTripsSizesAroundThePieceBoundaries)
{
    TempDir dir;
    const std::string bundle = dir / "packed.tmp";
    // One below, at and one above 1,000,000, then at and one above 2,000,000, with 0 and 1 as the
    // smallest cases.
    const std::vector<std::size_t> sizes{0, 1, 999999, 1000000, 1000001, 2000000, 2000001};
    std::string bytes;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::string name = "s" + std::to_string(i) + ".srt";
        const std::string data = PatternBytes(sizes[i], static_cast<std::uint32_t>(i + 1));
        const std::string entry = bundle::EntryHeader(name, static_cast<std::int64_t>(data.size())) + data;
        // Ties the test helper to the real header writer: the other tests build their bundles with
        // BundleEntry and rely on the two agreeing.
        ASSERT_EQ(entry, BundleEntry(name, data)) << sizes[i];
        bytes += entry;
    }
    WriteFile(bundle, bytes);

    platform::File file;
    const std::vector<bundle::Entry> entries = EntriesOf(file, bundle);
    ASSERT_EQ(entries.size(), sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        EXPECT_EQ(entries[i].Name, "s" + std::to_string(i) + ".srt");
        // All extractions go to the same path, so from the second on each has to replace the
        // output of the one before.
        ASSERT_TRUE(ExtractAt(file, entries[i], dir / "out"));
        EXPECT_EQ(ReadFile(dir / "out"), PatternBytes(sizes[i], static_cast<std::uint32_t>(i + 1)));
    }
}

#ifndef _WIN32
// POSIX only: file-size limits (setrlimit in a forked child), umask and modes, symbolic links.
TEST(Bundle, ExtractedFilesGetTheUsualMode)
{
    TempDir dir;
    UmaskScope mask(027);
    WriteFile(dir / "packed.tmp", BundleEntry("a.srt", "abc"));
    platform::File file;
    const std::vector<bundle::Entry> entries = EntriesOf(file, dir / "packed.tmp");
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_TRUE(ExtractAt(file, entries[0], dir / "out.srt"));
    // 0666 without the bits of 027 is 0640: the group loses write, others lose everything.
    EXPECT_EQ(ModeOf(dir / "out.srt"), 0640u);
}

TEST(Bundle, ExtractReplacesALinkAtTheTargetAndNeverWritesThroughIt)
{
    TempDir dir;
    const std::string bundle = dir / "packed.tmp";
    WriteFile(bundle, BundleEntry("a.srt", "new data"));
    WriteFile(dir / "victim", "precious");
    std::filesystem::create_symlink(dir / "victim", dir / "a.srt");
    // Writing through this link would create "nowhere", which is why that name is looked for after
    // the extraction.
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling.srt");
    platform::File file;
    const std::vector<bundle::Entry> entries = EntriesOf(file, bundle);
    ASSERT_EQ(entries.size(), 1u);

    ASSERT_TRUE(ExtractAt(file, entries[0], dir / "a.srt"));
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "a.srt"));
    EXPECT_EQ(ReadFile(dir / "a.srt"), "new data");
    EXPECT_EQ(ReadFile(dir / "victim"), "precious");

    ASSERT_TRUE(ExtractAt(file, entries[0], dir / "dangling.srt"));
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "dangling.srt"));
    EXPECT_FALSE(Exists(dir / "nowhere"));
    EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"a.srt", "dangling.srt", "packed.tmp", "victim"}));
}

TEST(Bundle, AFailedExtractLeavesNoOutput)
{
    TempDir dir;
    const std::string bundle = dir / "packed.tmp";
    // Beyond the limit of 1,500,000 bytes used below, so the write breaks off partway instead of
    // at its first byte.
    const std::string data = PatternBytes(2500000);
    WriteFile(bundle, BundleEntry("big.srt", data));
    WriteFile(dir / "old.srt", "old");
    platform::File file;
    const std::vector<bundle::Entry> entries = EntriesOf(file, bundle);
    ASSERT_EQ(entries.size(), 1u);
    const bundle::Entry& big = entries[0];

    EXPECT_FALSE(ResultUnderSizeLimit(1500000, [&] { return ExtractAt(file, big, dir / "new.srt").IsOk(); }));
    EXPECT_FALSE(ResultUnderSizeLimit(1500000, [&] { return ExtractAt(file, big, dir / "old.srt").IsOk(); }));
    EXPECT_FALSE(ExtractAt(file, big, dir / "missing-folder/new.srt"));
    // An entry said to run past the end of the file it is read from.
    bundle::Entry pastEnd = big;
    // The header is 8 + 8 = 16 bytes, so the data ends exactly at the file's end, 2,500,016; one
    // byte more in Size reaches past it.
    pastEnd.Size += 1;
    EXPECT_FALSE(ExtractAt(file, pastEnd, dir / "old.srt"));
    EXPECT_EQ(ReadFile(dir / "old.srt"), "old");
    EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"old.srt", "packed.tmp"}));
}
#endif

TEST(Bundle, ReadsCleanlyOnlyWhenTheRangeIsExactlyABundle)
{
    TempDir dir;
    const std::string z(1, '\0');
    const std::string bundle = BundleEntry("a.srt", "xyz") + BundleEntry("b.ssa", "");
    const std::string prefix = "video bytes ";
    WriteFile(dir / "video", prefix + bundle + "tail");
    platform::File file;
    ASSERT_TRUE(file.Open(dir / "video", platform::File::Mode::Read));

    const long long start = static_cast<long long>(prefix.size());
    const long long length = static_cast<long long>(bundle.size());
    struct Case {
        const char* what;
        long long start;
        long long length;
        bool clean;
    };
    // The bundle is 11 + 8 = 19 bytes from offset 12. One byte short loses the last 0x00, one byte
    // more begins a name with the "t" of "tail". Six bytes in, "3" reads as a name and "xyzb.ssa"
    // as its size. From offset 0 the first name is "video bytes a.srt", and it is "tail" that
    // spoils the range.
    const std::vector<Case> cases{
        {"exact range", start, length, true},
        {"first entry alone", start, 11, true},
        {"one byte short", start, length - 1, false},
        {"one byte more", start, length + 1, false},
        {"starting inside the first entry", start + 6, length - 6, false},
        {"empty range", start, 0, false},
        {"negative start", -1, length, false},
        {"name terminator beyond the range", start, 3, false},
        {"whole file", 0, start + length + 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReadsCleanly(file, c.start, c.length), c.clean);
    }

    WriteFile(dir / "past-end", "a" + z + "9" + z + "xyz");
    platform::File pastEnd;
    ASSERT_TRUE(pastEnd.Open(dir / "past-end", platform::File::Mode::Read));
    EXPECT_FALSE(ReadsCleanly(pastEnd, 0, 7));
}

TEST(Bundle, ReadsTheWholeEntriesOfARangeWithTheirOffsets)
{
    TempDir dir;
    const std::string z(1, '\0');
    const std::string prefix = "video bytes ";
    const std::string sound = BundleEntry("a.srt", "xyz") + BundleEntry("", "") + BundleEntry("c.sub", "12345");
    using Entry = bundle::Entry;
    const std::int64_t at = static_cast<std::int64_t>(prefix.size());
    // Offsets in the file: a.srt's name at 12, its data at 20; the empty name at 23, no
    // data at 26; c.sub at 26, its data at 34.
    const std::vector<Entry> whole = {
        {"a.srt", at, at + 8, 3}, {"", at + 11, at + 14, 0}, {"c.sub", at + 14, at + 22, 5}};
    struct Case {
        const char* what;
        std::string bundle;
        std::int64_t length; // -1: the bundle's own length
        bool clean;
        std::size_t entries;
    };
    const std::vector<Case> cases{
        {"sound", sound, -1, true, 3},
        {"range ending before the last data", sound, static_cast<std::int64_t>(sound.size()) - 1, false, 2},
        {"negative size", BundleEntry("a.srt", "xyz") + "b" + z + "-5" + z, -1, false, 1},
        {"name without terminator", BundleEntry("a.srt", "xyz") + std::string(300, 'n'), -1, false, 1},
        {"size too large", BundleEntry("a.srt", "xyz") + "b" + z + "2147483648" + z, -1, false, 1},
        {"no entry at all", "", 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Bytes after the range never count, even when they would complete an entry.
        WriteFile(dir / "video", prefix + c.bundle + "tail bytes");
        platform::File file;
        ASSERT_TRUE(file.Open(dir / "video", platform::File::Mode::Read));
        // An entry from earlier use must be gone after the call, also when nothing is read.
        std::vector<Entry> entries{{"stale", 0, 0, 0}};
        const std::int64_t length = c.length < 0 ? static_cast<std::int64_t>(c.bundle.size()) : c.length;
        EXPECT_EQ(bundle::ReadEntries(file, at, length, entries), c.clean);
        ASSERT_EQ(entries.size(), c.entries);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // Where the conditional makes a temporary Entry, the const reference keeps it alive to
            // the end of this round.
            const Entry& expected = i == 0 && c.entries == 1 ? Entry{"a.srt", at, at + 8, 3} : whole[i];
            EXPECT_EQ(entries[i].Name, expected.Name) << i;
            EXPECT_EQ(entries[i].Start, expected.Start) << i;
            EXPECT_EQ(entries[i].Data, expected.Data) << i;
            EXPECT_EQ(entries[i].Size, expected.Size) << i;
        }
    }

    platform::File file;
    ASSERT_TRUE(file.Open(dir / "video", platform::File::Mode::Read));
    std::vector<Entry> entries;
    EXPECT_FALSE(bundle::ReadEntries(file, -1, 10, entries));
    EXPECT_TRUE(entries.empty());
}
