/*
 * Tests the bundle format and the functions that add to a bundle, list it and extract from it. An
 * entry is a name, a zero byte, the size in decimal digits, another zero byte and the data;
 * entries follow one another with nothing in front or between. Append, ReadNames and Extract work
 * on a bundle that is a file of its own, ReadsCleanly and ReadEntries on a range inside a larger
 * file. Tests of failing calls also check the old bytes and the folder listing, as neither a
 * partial result nor a working file may stay. Write failures come from a file-size limit in a
 * forked child.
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

using bundle::Append;
using bundle::Extract;
using bundle::ReadNames;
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
    // The limit is set in a child because it holds for the whole process and would hit the tests
    // that follow. Files the operation changes are seen by the parent, but changes to captured
    // variables are lost with the child.
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit are the same.
        const rlimit limit{sizeLimit, sizeLimit};
        // Status 3 keeps a limit that could not be set apart from the operation's own results, 1
        // for success and 0 for failure. _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
        ::_exit(operation() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Callers mostly expect false, which a crashed child would give as well. This check is what
    // makes a crash fail the test.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << "child status " << status;
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}
#endif

} // namespace

// Fixes the layout against literal bytes, so a mistake shared by Append and the readers cannot
// hide.
TEST(Bundle, BuildsTheDocumentedExampleByteForByte)
{
    TempDir dir;
    WriteFile(dir / "a.srt", "xyz");
    WriteFile(dir / "b.ssa", "");
    const std::string bundle = dir / "packed.tmp";

    ASSERT_TRUE(Append(bundle, dir / "a.srt", "a.srt"));
    ASSERT_TRUE(Append(bundle, dir / "b.ssa", "b.ssa"));
    // The first entry takes 5 + 1 + 1 + 1 + 3 = 11 bytes, with the size 3 stored as the digit
    // 0x33. The second takes 8 and ends right after its size, as it has no data.
    EXPECT_EQ(ReadFile(bundle), Bytes({0x61, 0x2E, 0x73, 0x72, 0x74, 0x00, 0x33, 0x00, 0x78, 0x79, 0x7A, 0x62, 0x2E,
                                       0x73, 0x73, 0x61, 0x00, 0x30, 0x00}));

    // The leftover name must be gone afterwards: ReadNames replaces the list and does not add to
    // it.
    std::vector<std::string> names{"stale"};
    ASSERT_TRUE(ReadNames(bundle, names));
    EXPECT_EQ(names, (std::vector<std::string>{"a.srt", "b.ssa"}));

    ASSERT_TRUE(Extract(bundle, "a.srt", dir / "a.out"));
    EXPECT_EQ(ReadFile(dir / "a.out"), "xyz");
    ASSERT_TRUE(Extract(bundle, "b.ssa", dir / "b.out"));
    // ReadFile is not relied on to tell an empty file from a missing one, so existence is checked
    // first.
    EXPECT_TRUE(Exists(dir / "b.out"));
    EXPECT_EQ(ReadFile(dir / "b.out"), "");
}

TEST(Bundle, RoundTripsSizesAroundThePieceBoundaries)
{
    TempDir dir;
    const std::string bundle = dir / "packed.tmp";
    // Sizes just below, at and just above one and two million bytes, plus the empty and the
    // one-byte file.
    const std::vector<std::size_t> sizes{0, 1, 999999, 1000000, 1000001, 2000000, 2000001};
    std::string expected;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::string name = "s" + std::to_string(i) + ".srt";
        // The same two arguments rebuild the data when it is compared after extraction.
        const std::string data = PatternBytes(sizes[i], static_cast<std::uint32_t>(i + 1));
        WriteFile(dir / name, data);
        ASSERT_TRUE(Append(bundle, dir / name, name)) << sizes[i];
        expected += BundleEntry(name, data);
    }
    // Comparing the whole file shows that each Append left the earlier entries as they were. The
    // reading below makes sense only if this holds.
    ASSERT_EQ(ReadFile(bundle), expected);

    std::vector<std::string> names;
    ASSERT_TRUE(ReadNames(bundle, names));
    ASSERT_EQ(names.size(), sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        EXPECT_EQ(names[i], "s" + std::to_string(i) + ".srt");
        // The output path is the same each time, so from the second round on Extract replaces an
        // existing file.
        ASSERT_TRUE(Extract(bundle, names[i], dir / "out"));
        EXPECT_EQ(ReadFile(dir / "out"), PatternBytes(sizes[i], static_cast<std::uint32_t>(i + 1)));
    }
}

TEST(Bundle, LooksUpTheFirstNameIgnoringAsciiCaseOnly)
{
    TempDir dir;
    const std::string bundle = dir / "packed.tmp";
    // The two accented letters differ by 0x20, just as ASCII upper and lower case do, which would
    // catch a comparison that folds more than A to Z.
    const std::string accented = "\xC9t\xE9.srt"; // É t é in Latin-1
    // The first two names are equal when case is ignored. The nameless entry and the one that
    // looks like a path are ordinary names here: Extract writes to the path its caller gives, not
    // to the stored name.
    WriteFile(bundle, BundleEntry("Movie.SRT", "first") + BundleEntry("movie.srt", "second") +
                          BundleEntry(accented, "latin") + BundleEntry("", "nameless") +
                          BundleEntry("../up/x.srt", "path"));

    std::vector<std::string> names;
    ASSERT_TRUE(ReadNames(bundle, names));
    EXPECT_EQ(names, (std::vector<std::string>{"Movie.SRT", "movie.srt", accented, "", "../up/x.srt"}));

    struct Case {
        std::string asked;
        bool found;
        std::string data;
    };
    // Asking for "movie.srt" gives "first", although the second entry matches it letter for
    // letter: order decides, not the closer match. In the accented name only the 't' may change
    // case.
    const std::vector<Case> cases{
        {"movie.srt", true, "first"},  {"MOVIE.srt", true, "first"},     {accented, true, "latin"},
        {"\xE9t\xE9.srt", false, ""},  {"\xC9T\xE9.SRT", true, "latin"}, {"", true, "nameless"},
        {"../UP/X.srt", true, "path"}, {"movie.srt ", false, ""},        {"movie.sr", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        const std::string out = dir / "out";
        // Without this the file from the case before would make the existence check pass.
        std::filesystem::remove(out);
        EXPECT_EQ(Extract(bundle, c.asked, out).IsOk(), c.found);
        EXPECT_EQ(Exists(out), c.found);
        if (c.found) {
            EXPECT_EQ(ReadFile(out), c.data);
        }
    }
}

// Damage is met in order: ReadNames reports failure but keeps the names it got to, and Extract
// still succeeds for an entry that lies before the damage.
TEST(Bundle, AnswersDamagedBundlesAsDocumented)
{
    // A string of one zero byte. Written inside a literal, the zero would end the text when it is
    // turned into a std::string.
    const std::string z(1, '\0');
    struct Case {
        const char* what;
        std::string bytes;
        // Whether ReadNames succeeds. The names below are expected in either case.
        bool listed;
        std::vector<std::string> names;
        std::string asked; // extracted after the listing
        bool extracted;
        std::string data;
    };
    // A name and its zero byte must fit into 256 bytes, so 255 letters pass and 256 do not. A name
    // counts as soon as it is read, even when its size is bad: "a" is listed with size "-1", and
    // "b" with 9 bytes announced and 2 there. Sizes are plain digits up to 2147483647; "003" is
    // read as 3.
    const std::vector<Case> cases{
        {"empty file", "", false, {}, "a", false, ""},
        {"name without 0x00 in 256 bytes", std::string(256, 'n') + z + "0" + z, false, {}, "a", false, ""},
        {"name of 255 bytes",
         BundleEntry(std::string(255, 'n'), "d"),
         true,
         {std::string(255, 'n')},
         std::string(255, 'N'),
         true,
         "d"},
        {"size without 0x00 in 256 bytes", "a" + z + std::string(256, '1'), false, {"a"}, "a", false, ""},
        {"empty size text", "a" + z + z + "x", false, {"a"}, "a", false, ""},
        {"negative size", "a" + z + "-1" + z + "x", false, {"a"}, "a", false, ""},
        {"signed size", "a" + z + "+1" + z + "x", false, {"a"}, "a", false, ""},
        {"spaced size", "a" + z + " 1" + z + "x", false, {"a"}, "a", false, ""},
        {"hex size", "a" + z + "0x1" + z + "x", false, {"a"}, "a", false, ""},
        {"size above 2147483647", "a" + z + "2147483648" + z + "x", false, {"a"}, "a", false, ""},
        {"size of 20 digits", "a" + z + "99999999999999999999" + z, false, {"a"}, "a", false, ""},
        {"size text at the end", "a" + z + "12", false, {"a"}, "a", false, ""},
        {"leading zeros", "a" + z + "003" + z + "xyz", true, {"a"}, "a", true, "xyz"},
        {"last entry runs past the end",
         BundleEntry("a", "x") + "b" + z + "9" + z + "yy",
         false,
         {"a", "b"},
         "b",
         false,
         ""},
        {"largest size past the end", "a" + z + "2147483647" + z + "x", false, {"a"}, "a", false, ""},
        {"good entry before the past-end one",
         BundleEntry("a", "x") + "b" + z + "9" + z + "yy",
         false,
         {"a", "b"},
         "a",
         true,
         "x"},
        {"damaged entry after a good one", BundleEntry("a", "x") + std::string(300, 'q'), false, {"a"}, "a", true, "x"},
        {"name not held", BundleEntry("a", "x") + BundleEntry("b", "y"), true, {"a", "b"}, "c", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string bundle = dir / "b.tmp";
        const std::string out = dir / "out.srt";
        WriteFile(bundle, c.bytes);
        // An output that is already there shows whether a failing Extract touches it.
        WriteFile(out, "old");

        std::vector<std::string> names{"stale"};
        EXPECT_EQ(ReadNames(bundle, names).IsOk(), c.listed);
        EXPECT_EQ(names, c.names);

        EXPECT_EQ(Extract(bundle, c.asked, out).IsOk(), c.extracted);
        EXPECT_EQ(ReadFile(out), c.extracted ? c.data : "old");
        // No working file may stay beside the two, after success or failure.
        EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"b.tmp", "out.srt"}));
        EXPECT_EQ(ReadFile(bundle), c.bytes);
    }
}

TEST(Bundle, ReadingAMissingBundleCreatesNothing)
{
    TempDir dir;
    const std::string bundle = dir / "missing.tmp";
    std::vector<std::string> names{"stale"};
    EXPECT_FALSE(ReadNames(bundle, names));
    // The list is emptied even when the bundle cannot be opened, so a caller does not go on with
    // old names.
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(Extract(bundle, "a.srt", dir / "out"));
    EXPECT_TRUE(FolderEntries(dir.Path()).empty());
}

#ifndef _WIN32
// POSIX only: file-size limits (setrlimit in a forked child), umask and modes, symbolic links.
TEST(Bundle, AFailedAddLeavesTheBundleAsItWas)
{
    TempDir dir;
    const std::string bundle = dir / "packed.tmp";
    const std::string before = BundleEntry("a.srt", "xyz");
    WriteFile(bundle, before);
    WriteFile(dir / "good.srt", "good");
    std::filesystem::create_directory(dir / "folder.srt");
    WriteFile(dir / "huge.srt", "");
    // 2147483648 is one more than the largest size the readers accept.
    std::filesystem::resize_file(dir / "huge.srt", 2147483648ull); // sparse: its size does not fit the size field

    EXPECT_FALSE(Append(bundle, dir / "missing.srt", "missing.srt"));
    EXPECT_FALSE(Exists(dir / "missing.srt"));
    EXPECT_FALSE(Append(bundle, dir / "folder.srt", "folder.srt"));
    EXPECT_FALSE(Append(bundle, dir / "huge.srt", "huge.srt"));
    // With its zero byte this name would take 257 bytes, more than the readers look through.
    EXPECT_FALSE(Append(bundle, dir / "good.srt", std::string(256, 'n')));
    // The length is given so that the string keeps its inner zero byte. Stored in a bundle, that
    // byte would end the name after "a".
    EXPECT_FALSE(Append(bundle, dir / "good.srt", std::string("a\0b", 3)));
    EXPECT_EQ(ReadFile(bundle), before);

    // The data runs into the file-size limit after the name and size were appended.
    const std::string big = PatternBytes(1500000);
    WriteFile(dir / "big.srt", big);
    // The bundle holds 11 bytes, so the limit is 1000011. Name and size of the new entry take 16
    // more, which leaves room for 999984 of the 1500000 data bytes before a write fails.
    const rlim_t limit = before.size() + 1000000;
    EXPECT_FALSE(ResultUnderSizeLimit(limit, [&] { return Append(bundle, dir / "big.srt", "big.srt").IsOk(); }));
    EXPECT_EQ(ReadFile(bundle), before);

    // Even the name does not fit: nothing of it stays.
    WriteFile(dir / "full.tmp", std::string(1000, 'f'));
    // The file already has the 1000 bytes the limit allows, so it cannot grow at all.
    EXPECT_FALSE(ResultUnderSizeLimit(1000, [&] { return Append(dir / "full.tmp", dir / "good.srt", "g").IsOk(); }));
    EXPECT_EQ(ReadFile(dir / "full.tmp"), std::string(1000, 'f'));

    // The same limit still lets an entry through that fits.
    EXPECT_TRUE(ResultUnderSizeLimit(limit, [&] { return Append(bundle, dir / "good.srt", "good.srt").IsOk(); }));
    // The entry follows directly on the old 11 bytes, so the failed attempts left no gap and no
    // remains in between.
    EXPECT_EQ(ReadFile(bundle), before + BundleEntry("good.srt", "good"));
}

// An existing bundle goes back to its old length, but one that the failed call created must
// vanish; an empty file left behind would not read as a bundle.
TEST(Bundle, AFailedAddRemovesABundleItCreated)
{
    TempDir dir;
    WriteFile(dir / "big.srt", PatternBytes(1500000));
    const std::string bundle = dir / "new.tmp";
    EXPECT_FALSE(ResultUnderSizeLimit(1000000, [&] { return Append(bundle, dir / "big.srt", "big.srt").IsOk(); }));
    EXPECT_FALSE(Exists(bundle));
    EXPECT_FALSE(Append(dir / "missing-folder/new.tmp", dir / "big.srt", "big.srt"));
    // The source is missing here, and again no new bundle may appear.
    EXPECT_FALSE(Append(bundle, dir / "missing.srt", "missing.srt"));
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"big.srt"});
}

TEST(Bundle, CreatedFilesGetTheUsualMode)
{
    TempDir dir;
    // Files are usually created with 0666 less the umask, and 0666 without the bits of 027 is
    // 0640. An output that kept a private mode such as 0600 would fail both checks.
    UmaskScope mask(027);
    WriteFile(dir / "a.srt", "abc");
    ASSERT_TRUE(Append(dir / "packed.tmp", dir / "a.srt", "a.srt"));
    EXPECT_EQ(ModeOf(dir / "packed.tmp"), 0640u);
    ASSERT_TRUE(Extract(dir / "packed.tmp", "a.srt", dir / "out.srt"));
    EXPECT_EQ(ModeOf(dir / "out.srt"), 0640u);
}

TEST(Bundle, ExtractReplacesALinkAtTheTargetAndNeverWritesThroughIt)
{
    TempDir dir;
    const std::string bundle = dir / "packed.tmp";
    WriteFile(bundle, BundleEntry("a.srt", "new data"));
    WriteFile(dir / "victim", "precious");
    std::filesystem::create_symlink(dir / "victim", dir / "a.srt");
    // Creating a file through this link would make "nowhere" appear.
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling.srt");

    ASSERT_TRUE(Extract(bundle, "a.srt", dir / "a.srt"));
    // ReadFile would follow a link, so the right content alone does not prove that the link was
    // replaced.
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "a.srt"));
    EXPECT_EQ(ReadFile(dir / "a.srt"), "new data");
    EXPECT_EQ(ReadFile(dir / "victim"), "precious");

    ASSERT_TRUE(Extract(bundle, "a.srt", dir / "dangling.srt"));
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "dangling.srt"));
    EXPECT_FALSE(Exists(dir / "nowhere"));
    EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"a.srt", "dangling.srt", "packed.tmp", "victim"}));
}

TEST(Bundle, AFailedExtractLeavesNoOutput)
{
    TempDir dir;
    const std::string bundle = dir / "packed.tmp";
    const std::string data = PatternBytes(2500000);
    // Written by the parent, which has no limit, so the bundle may be larger than the 1500000
    // bytes allowed to the child. The output runs into the limit with part of its data written.
    WriteFile(bundle, BundleEntry("big.srt", data));
    WriteFile(dir / "old.srt", "old");

    EXPECT_FALSE(ResultUnderSizeLimit(1500000, [&] { return Extract(bundle, "big.srt", dir / "new.srt").IsOk(); }));
    EXPECT_FALSE(ResultUnderSizeLimit(1500000, [&] { return Extract(bundle, "big.srt", dir / "old.srt").IsOk(); }));
    EXPECT_FALSE(Extract(bundle, "big.srt", dir / "missing-folder/new.srt"));
    // The old output survives a write that fails part way, so it cannot have been emptied before
    // the new data was complete.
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
    // The bundle has 11 + 8 = 19 bytes. One byte less cuts off the last zero byte, and one more
    // takes in the 't' of "tail". Starting 6 bytes in, "3" is read as a name and "xyzb.ssa" as its
    // size. From the start of the file, "video bytes a.srt" even passes as a name, and it is
    // "tail", a name without an end, that spoils the range.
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

    // The entry announces 9 bytes and 3 are there. The range of 7 is the whole file, so the size
    // alone gives it away.
    WriteFile(dir / "past-end", "a" + z + "9" + z + "xyz");
    platform::File pastEnd;
    ASSERT_TRUE(pastEnd.Open(dir / "past-end", platform::File::Mode::Read));
    EXPECT_FALSE(ReadsCleanly(pastEnd, 0, 7));
}

// ReadEntries keeps whole entries only, where ReadNames also lists a name whose size or data is
// bad. Start is the offset of the name and Data that of the first data byte, both counted from the
// start of the file and not of the range.
TEST(Bundle, ReadsTheWholeEntriesOfARangeWithTheirOffsets)
{
    TempDir dir;
    const std::string z(1, '\0');
    const std::string prefix = "video bytes ";
    // The middle entry has neither name nor data and still takes three bytes: two zero bytes
    // around the digit 0.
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
    // With the range one byte short, c.sub would end at byte 27 of 26, so it is dropped whole and
    // two entries remain. A range of length 0 is not clean, just as an empty file is no bundle.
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
        // The old element must be gone in each case, even when no entry is found.
        std::vector<Entry> entries{{"stale", 0, 0, 0}};
        const std::int64_t length = c.length < 0 ? static_cast<std::int64_t>(c.bundle.size()) : c.length;
        EXPECT_EQ(bundle::ReadEntries(file, at, length, entries), c.clean);
        // The count has to be right before the loop, which uses it to index the expected entries.
        ASSERT_EQ(entries.size(), c.entries);
        for (std::size_t i = 0; i < entries.size(); ++i) {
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
    // A negative start is refused before it can yield an entry.
    EXPECT_FALSE(bundle::ReadEntries(file, -1, 10, entries));
    EXPECT_TRUE(entries.empty());
}
