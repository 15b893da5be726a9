/*
 * Checks how entries of a loaded bundle are looked up, named and written to disk, and what is left
 * there when that fails. The naming tests compare plain strings, while the others build a bundle
 * in memory, let LoadBundle put it in a video and load it, and then extract from the result. An
 * entry is a name, 0x00, a decimal size, 0x00 and the data, and the damage cases spell this out by
 * hand to break one piece at a time.
 */
#include "ops/Extract.h"
#include "ops/Load.h"

#include "support/OpsFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using testsupport::BundleEntry;
using testsupport::Exists;
using testsupport::FolderEntries;
using testsupport::kSep;
using testsupport::LoadBundle;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace fs = std::filesystem;

// Loads one bundle before each test. Two of its entries are called a.srt, so a lookup has to show
// which one it takes.
class Extracting : public testsupport::OpsTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up before the load, and a failed ASSERT here keeps the test body
        // from running.
        OpsTest::SetUp();
        ASSERT_TRUE(LoadBundle(video, bundle, loaded));
    }

    const std::string video = root / "src/clip.rmvb";
    const std::string bundle = BundleEntry("a.srt", "first") + BundleEntry("B.ssa", "second") +
                               BundleEntry("../x", "hostile") + BundleEntry("a.srt", "shadowed");
    ops::LoadedAttachment loaded;
};

// Entries written together get files of their own even where their safe names coincide.
TEST(DistinctFileNames, NumbersNamesThatWouldCoincide)
{
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> files;
    };
    // Only the last part of a stored path counts, so x/same.srt and y/same.srt meet as same.srt
    // and the second gets a number. Where nothing usable is left, as with .. or sub/dir/, the name
    // is subtitle. When m (2).idx comes first, the second m.idx moves on to 3, and its m.sub
    // follows to 3 although m (2).sub is free. The dot that starts .hidden opens no extension, so
    // the number goes at the end.
    const Case cases[] = {
        {{"a.srt", "b.ssa"}, {"a.srt", "b.ssa"}},
        {{"x/same.srt", "y/same.srt", "same.srt"}, {"same.srt", "same (2).srt", "same (3).srt"}},
        {{"..", ".", "", "sub/dir/"}, {"subtitle", "subtitle (2)", "subtitle (3)", "subtitle (4)"}},
        // A VobSub pair keeps one base name.
        {{"a/m.idx", "a/m.sub", "b/m.idx", "b/m.sub"}, {"m.idx", "m.sub", "m (2).idx", "m (2).sub"}},
        // Also where one half has to pass a number over.
        {{"m (2).idx", "m.idx", "m.sub", "m.idx", "m.sub"}, {"m (2).idx", "m.idx", "m.sub", "m (3).idx", "m (3).sub"}},
        {{"m.sub", "m.idx"}, {"m.sub", "m.idx"}},
        // A number already taken by a stored name is passed over.
        {{"a.srt", "a (2).srt", "a.srt"}, {"a.srt", "a (2).srt", "a (3).srt"}},
        {{".hidden", ".hidden"}, {".hidden", ".hidden (2)"}},
#ifdef _WIN32
        {{"A.srt", "a.srt"}, {"A.srt", "a (2).srt"}},
#else
        {{"A.srt", "a.srt"}, {"A.srt", "a.srt"}},
#endif
    };
    // The failure text calls back() on the expected names, so a case needs at least one.
    for (const Case& c : cases) EXPECT_EQ(ops::DistinctFileNames(c.names), c.files) << c.files.back();
}

TEST_F(Extracting, EntryTargetStaysInsideItsFolder)
{
    EXPECT_EQ(ops::EntryTarget("/d", "a.srt"), "/d" + kSep + "a.srt");
    EXPECT_EQ(ops::EntryTarget("/d/", "a.srt"), "/d/a.srt");
    // Slash and backslash both separate parts, and only the last part reaches the target.
    EXPECT_EQ(ops::EntryTarget("/d", "../../etc/x"), "/d" + kSep + "x");
    EXPECT_EQ(ops::EntryTarget("/d", "sub\\..\\y"), "/d" + kSep + "y");
    EXPECT_EQ(ops::EntryTarget("/d", "."), "/d" + kSep + "subtitle");
}

TEST_F(Extracting, ExtractEntryKeepsExistingFilesUnlessReplacing)
{
    const std::string folder = root / "out";
    std::string written;
    // The lookup ignores case and finds B.ssa, while the file takes the spelling asked for.
    ASSERT_TRUE(ops::ExtractEntry("b.ssa", folder, false, loaded, written).IsOk());
    EXPECT_EQ(written, folder + kSep + "b.ssa");
    EXPECT_EQ(ReadFile(written), "second");

    // The entry is found by its full stored name, but only x names the file. Joined as it stands,
    // the path would land in root, which the last check of this group rules out.
    ASSERT_TRUE(ops::ExtractEntry("../x", folder, false, loaded, written).IsOk());
    EXPECT_EQ(written, folder + kSep + "x");
    EXPECT_EQ(ReadFile(written), "hostile");
    EXPECT_FALSE(Exists(root / "x"));

    WriteFile(folder + kSep + "a.srt", "mine");
    // written still holds the path of x, so finding it empty below shows that a refused extraction
    // clears it.
    const platform::Status kept = ops::ExtractEntry("a.srt", folder, false, loaded, written);
    EXPECT_FALSE(kept.IsOk());
    EXPECT_NE(kept.Message().find("\"" + folder + kSep + "a.srt\""), std::string::npos) << kept.Message();
    EXPECT_EQ(ReadFile(folder + kSep + "a.srt"), "mine");
    EXPECT_TRUE(written.empty());

    // Of the two a.srt entries the first in the bundle is written.
    ASSERT_TRUE(ops::ExtractEntry("a.srt", folder, true, loaded, written).IsOk());
    EXPECT_EQ(ReadFile(folder + kSep + "a.srt"), "first");
}

TEST_F(Extracting, ExtractEntryNamesWhatIsMissing)
{
    const std::string folder = root / "out";
    std::string written;
    const platform::Status absent = ops::ExtractEntry("c.sub", folder, false, loaded, written);
    EXPECT_FALSE(absent.IsOk());
    EXPECT_NE(absent.Message().find("\"c.sub\""), std::string::npos) << absent.Message();
    EXPECT_FALSE(Exists(folder + kSep + "c.sub"));

    const std::string missingFolder = root / "absent";
    const platform::Status nowhere = ops::ExtractEntry("a.srt", missingFolder, false, loaded, written);
    EXPECT_FALSE(nowhere.IsOk());
    // The cause is the system's own text: strerror's here, FormatMessageW's on Windows.
#ifdef _WIN32
    const std::string cause;
#else
    const std::string cause = "No such file or directory";
#endif
    EXPECT_NE(nowhere.Message().find("\"" + missingFolder + kSep + "a.srt\": " + cause), std::string::npos)
        << nowhere.Message();

    // A damaged entry doesn't hide the sound ones before it.
    ops::LoadedAttachment damagedLoad;
    // The second entry has the size -5. LoadBundle still returns true, since damage is recorded in
    // the attachment and is not a failed load.
    ASSERT_TRUE(
        LoadBundle(root / "src/damaged.rmvb", BundleEntry("a.srt", "xyz") + "b.ssa" + '\0' + "-5" + '\0', damagedLoad));
    ASSERT_TRUE(ops::ExtractEntry("a.srt", folder, false, damagedLoad, written).IsOk());
    EXPECT_EQ(ReadFile(folder + kSep + "a.srt"), "xyz");
    const platform::Status damaged = ops::ExtractEntry("b.ssa", folder, false, damagedLoad, written);
    EXPECT_FALSE(damaged.IsOk());
    EXPECT_NE(damaged.Message().find("\"b.ssa\""), std::string::npos) << damaged.Message();
    EXPECT_FALSE(Exists(folder + kSep + "b.ssa"));
    fs::remove(folder + kSep + "a.srt");
    // With a.srt removed, an empty folder shows that the failed calls left no partial file behind.
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST(Extract, LooksUpTheFirstNameIgnoringAsciiCaseOnly)
{
    TempDir dir;
    const std::string accented = "\xC9t\xE9.srt"; // É t é in Latin-1
    ops::LoadedAttachment loaded;
    ASSERT_TRUE(LoadBundle(dir / "v.rmvb",
                           BundleEntry("Movie.SRT", "first") + BundleEntry("movie.srt", "second") +
                               BundleEntry(accented, "latin") + BundleEntry("", "nameless") +
                               BundleEntry("../up/x.srt", "path"),
                           loaded));
    EXPECT_FALSE(loaded.Damaged);
    EXPECT_EQ(loaded.Names, (std::vector<std::string>{"Movie.SRT", "movie.srt", accented, "", "../up/x.srt"}));

    struct Case {
        std::string asked;
        bool found;
        std::string data;
    };
    // Only ASCII letters are folded: \xC9T\xE9.SRT is found, while \xE9t\xE9.srt would need É to
    // equal é. An empty request matches the entry with the empty name, and an added space or a
    // missing last letter is no match.
    const std::vector<Case> cases{
        {"movie.srt", true, "first"},  {"MOVIE.srt", true, "first"},     {accented, true, "latin"},
        {"\xE9t\xE9.srt", false, ""},  {"\xC9T\xE9.SRT", true, "latin"}, {"", true, "nameless"},
        {"../UP/X.srt", true, "path"}, {"movie.srt ", false, ""},        {"movie.sr", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        const std::string out = dir / "out";
        // A file left from an earlier round would spoil the check for names that aren't found.
        // Removing a missing file is no error.
        std::filesystem::remove(out);
        EXPECT_EQ(ops::ExtractTo(loaded, c.asked, out, false).IsOk(), c.found);
        EXPECT_EQ(Exists(out), c.found);
        if (c.found) {
            EXPECT_EQ(ReadFile(out), c.data);
        }
    }
}

TEST(Extract, AnswersDamagedBundlesAsDocumented)
{
    const std::string z(1, '\0');
    struct Case {
        const char* what;
        std::string bytes;
        bool listed; // loads as sound
        // A name is listed once its 0x00 has been read, so an entry with a damaged size or data
        // still appears.
        std::vector<std::string> names;
        std::string asked; // extracted after the listing
        bool extracted;
        std::string data;
    };
    // Name and size text each have to end in 0x00 within 256 bytes, so 255 letters pass and 256
    // don't. A size is digits only, up to 2147483647: 003 means 3, while -1, +1, a leading space
    // and 0x1 are damage. Twenty nines exceed even 64 bits and must not wrap to a small size.
    // Entry b claims 9 bytes and has 2, yet entry a before it can still be extracted.
    const std::vector<Case> cases{
        {"empty bundle", "", false, {}, "a", false, ""},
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
        const std::string video = dir / "v.rmvb";
        const std::string out = dir / "out.srt";
        // Replacing is on below, so a failed extraction has to leave the old content in place
        // instead of emptying the file.
        WriteFile(out, "old");
        ops::LoadedAttachment loaded;
        ASSERT_TRUE(LoadBundle(video, c.bytes, loaded));
        const std::string before = ReadFile(video);

        EXPECT_EQ(!loaded.Damaged, c.listed);
        EXPECT_EQ(loaded.Names, c.names);

        EXPECT_EQ(ops::ExtractTo(loaded, c.asked, out, true).IsOk(), c.extracted);
        EXPECT_EQ(ReadFile(out), c.extracted ? c.data : "old");
        EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"out.srt", "v.rmvb"}));
        EXPECT_EQ(ReadFile(video), before);
    }
}

} // namespace
