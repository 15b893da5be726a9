// Damaged and hostile inputs, one table per family: each case gets its documented result,
// changes no file it should not, and writes nothing outside the folder it is given.
#include "format/Attachment.h"
#include "format/Bundle.h"
#include "ops/BundlePlan.h"
#include "ops/Edit.h"
#include "ops/Extract.h"
#include "ops/Load.h"
#include "ops/Locate.h"
#include "ops/Messages.h"
#include "ops/Mux.h"
#include "ops/Play.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "support/OpsFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#endif
#include <vector>

namespace {

using namespace std::string_literals;
using testsupport::BundleEntry;
using testsupport::ChunkOf;
using testsupport::EarlierEditRecordOf;
using testsupport::Exists;
using testsupport::GuardBytes;
using testsupport::HexDigits;
using testsupport::LoadBundle;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::TrailerOf;
using testsupport::WriteFile;

namespace fs = std::filesystem;

// An entry whose size text is given as it stands in the file.
std::string RawEntry(const std::string& name, const std::string& sizeText, const std::string& data)
{
    // The 0x00 bytes are added as single chars, since a string literal would end at the first of
    // them. Nothing checks sizeText against data, which is the point: RawEntry("a.srt", "-1", "x")
    // gives 5 + 1 + 2 + 1 + 1 = 10 bytes with a size no sound entry has.
    return name + '\0' + sizeText + '\0' + data;
}

// A trailer with its digits and marker given as they stand in the file.
std::string Trailer(const std::string& digits, const std::string& marker = "SUBTITLE")
{
    // With 16 digits this makes 4 + 8 + 4 + 16 + 4 = 36 bytes: the marker at byte 4, the digits at
    // byte 16, the closing FF at byte 32. The offset arithmetic in the tables below rests on that
    // length.
    const std::string ff = "\xFF\xFF\xFF\xFF";
    return ff + marker + ff + digits + ff;
}

// Every path below `root`, relative to it, folders marked with a final '/'.
std::set<std::string> Tree(const std::string& root)
{
    std::set<std::string> paths;
    // The error_code forms do not throw, and an error ends the loop, so a root that cannot be read
    // gives an empty or partial set. Comparing two such sets is how the tests find files that were
    // added or lost.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        // generic_string writes '/' on Windows as well, so expected paths such as "work/name" can
        // be spelt one way for all platforms.
        std::string relative = fs::relative(it->path(), root).generic_string();
        paths.insert(it->is_directory() ? relative + "/" : relative);
    }
    return paths;
}

// Turns bytes outside 0x20 to 0x7E into \xhh so that names and file contents can be read in a
// failure message; byte 0x01 becomes the four characters \x01.
std::string Printable(const std::string& bytes)
{
    std::string out;
    // unsigned char matters here: a negative char would be widened to a negative int, print as
    // ffffffe9 instead of e9 and be cut off by the buffer, which has room for four characters and
    // the closing 0x00.
    for (unsigned char c : bytes) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        out += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : std::string(hex);
    }
    return out;
}

// Program and Work are the same folder, so whatever an operation keeps in either shows up under
// one path in Tree. Temp stays empty except in the test that plays subtitles.
platform::Places PlacesIn(const std::string& work, const std::string& temp = "")
{
    platform::Places places;
    places.Program = work;
    places.Work = work;
    places.Temp = temp;
    return places;
}

// ---- Bundles -------------------------------------------------------------------------------

struct BundleCase {
    std::string what;
    std::string bytes;
    // True when the whole bundle reads without damage; compared with the negated Damaged flag of
    // the loaded attachment.
    bool listed;
    // The names a load must show, in file order. The name of a damaged entry belongs here too as
    // long as it could be read: a.srt with the size "-1" is listed although it cannot be
    // extracted.
    std::vector<std::string> names;
    // Names to extract and the data each must give; nothing means false and no output.
    std::vector<std::pair<std::string, std::optional<std::string>>> extracts;
};

// The table goes from names to size texts to data that runs out. A size must be plain decimal
// digits: signs, spaces, 0x and fractions are damage. Damage stops at its own entry, so the sound
// a.srt before a damaged b.srt still gives "abc", and asking for A.SRT finds it as well.
std::vector<BundleCase> BundleCases()
{
    // The 0x00 counts towards the 256 bytes a name may take. 255 letters and the 0x00 just fit;
    // with 256 letters the 0x00 would be byte 257, so the entry is damaged and not even its name
    // is listed. Size texts have the same bound, which is why 255 zeros are still the number 0 and
    // 256 zeros are damage.
    const std::string n255(255, 'n');
    const std::string n256(256, 'n');
    return {
        {"an empty file", "", false, {}, {{"", std::nullopt}}},
        {"a name without its 0x00 within 256 bytes", n256 + BundleEntry("", "x"), false, {}, {{n256, std::nullopt}}},
        {"a name of 255 bytes still fits its window", BundleEntry(n255, "x"), true, {n255}, {{n255, "x"}}},
        {"a file ending in a name's 0x00", "a.srt\0"s, false, {"a.srt"}, {{"a.srt", std::nullopt}}},
        {"an empty size text", RawEntry("a.srt", "", "x"), false, {"a.srt"}, {{"a.srt", std::nullopt}}},
        {"a negative size", RawEntry("a.srt", "-1", "x"), false, {"a.srt"}, {{"a.srt", std::nullopt}}},
        {"a size with a plus sign", RawEntry("a.srt", "+1", "x"), false, {"a.srt"}, {{"a.srt", std::nullopt}}},
        {"a size with a space", RawEntry("a.srt", " 1", "x"), false, {"a.srt"}, {{"a.srt", std::nullopt}}},
        {"a hexadecimal size", RawEntry("a.srt", "0x1", "x"), false, {"a.srt"}, {{"a.srt", std::nullopt}}},
        {"a size with a fraction", RawEntry("a.srt", "1.0", "x"), false, {"a.srt"}, {{"a.srt", std::nullopt}}},
        {"a size of 2,147,483,648", RawEntry("a.srt", "2147483648", "x"), false, {"a.srt"}, {{"a.srt", std::nullopt}}},
        {"a size of twenty digits",
         RawEntry("a.srt", "99999999999999999999", "x"),
         false,
         {"a.srt"},
         {{"a.srt", std::nullopt}}},
        {"a size text without its 0x00 within 256 bytes",
         RawEntry("a.srt", std::string(256, '0'), ""),
         false,
         {"a.srt"},
         {{"a.srt", std::nullopt}}},
        {"a size text of 255 zeros is 0",
         RawEntry("a.srt", std::string(255, '0'), "") + BundleEntry("b", "y"),
         true,
         {"a.srt", "b"},
         {{"a.srt", ""}, {"b", "y"}}},
        {"a size of 2,147,483,647 past the end",
         RawEntry("a.srt", "2147483647", "xyz"),
         false,
         {"a.srt"},
         {{"a.srt", std::nullopt}}},
        {"a last entry declaring more data than the file holds",
         BundleEntry("a.srt", "abc") + RawEntry("b.srt", "100", "short"),
         false,
         {"a.srt", "b.srt"},
         {{"a.srt", "abc"}, {"b.srt", std::nullopt}}},
        {"a damaged entry after a sound one",
         BundleEntry("a.srt", "abc") + RawEntry("b.srt", "x", ""),
         false,
         {"a.srt", "b.srt"},
         {{"a.srt", "abc"}, {"A.SRT", "abc"}, {"b.srt", std::nullopt}}},
        {"a name the bundle does not hold",
         BundleEntry("a.srt", "abc") + BundleEntry("b.srt", ""),
         true,
         {"a.srt", "b.srt"},
         {{"c.srt", std::nullopt}, {"b.srt", ""}}},
    };
}

TEST(BadInput, DamagedBundlesGiveTheirDocumentedResult)
{
    for (const BundleCase& c : BundleCases()) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string video = dir / "video.rmvb";
        ops::LoadedAttachment loaded;
        ASSERT_TRUE(LoadBundle(video, c.bytes, loaded));
        // Taken after the load and compared at the end, so it covers the extractions; the load
        // itself is checked for changes to the video by the test of trailers.
        const std::string before = ReadFile(video);

        EXPECT_EQ(!loaded.Damaged, c.listed);
        EXPECT_EQ(loaded.Names, c.names);

        const std::string out = dir / "out";
        for (const auto& [name, data] : c.extracts) {
            SCOPED_TRACE("extracting " + Printable(name));
            // Starts each name without an output. Otherwise the file of the previous name would
            // hide an extraction that reported success and wrote nothing.
            fs::remove(out);
            EXPECT_EQ(ops::ExtractTo(loaded, name, out, true).IsOk(), data.has_value());
            if (data) {
                EXPECT_EQ(ReadFile(out), *data);
            } else {
                EXPECT_FALSE(Exists(out));
                // The failure is tried twice because it has two ways to go wrong: with no file at
                // the target it must not leave a partial one, and with a file there it must keep
                // the old content.
                WriteFile(out, "older output");
                EXPECT_FALSE(ops::ExtractTo(loaded, name, out, true));
                EXPECT_EQ(ReadFile(out), "older output");
            }
        }
        EXPECT_EQ(ReadFile(video), before);
        // The attachment is still loaded at this point, so a working copy with a visible name in
        // this folder would be caught too.
        const std::set<std::string> left = Tree(dir.Path());
        EXPECT_TRUE(left == std::set<std::string>{"video.rmvb"} ||
                    left == (std::set<std::string>{"out", "video.rmvb"}));
    }
}

// Damage is judged entry by entry: with a bundle known to be damaged, the entry before the damage
// extracts with a status that is OK, and the damaged one fails with a message that names it and
// leaves no file.
TEST(BadInput, SoundEntriesBeforeTheDamageStillExtractIntoAFolder)
{
    TempDir dir;
    const std::string target = dir / "target";
    fs::create_directories(target);
    ops::LoadedAttachment loaded;
    ASSERT_TRUE(LoadBundle(dir / "video.rmvb", BundleEntry("a.srt", "xyz") + RawEntry("b.ssa", "-5", ""), loaded));

    std::string written;
    const platform::Status sound = ops::ExtractEntry("a.srt", target, false, loaded, written);
    EXPECT_TRUE(sound.IsOk()) << sound.Message();
    EXPECT_EQ(ReadFile(target + "/a.srt"), "xyz");

    const platform::Status damaged = ops::ExtractEntry("b.ssa", target, false, loaded, written);
    EXPECT_FALSE(damaged.IsOk());
    EXPECT_NE(damaged.Message().find("b.ssa"), std::string::npos) << damaged.Message();
    EXPECT_FALSE(Exists(target + "/b.ssa"));
}

// ---- Trailers and offsets ------------------------------------------------------------------

// What a load must give for an attachment it finds.
struct Found {
    std::vector<std::string> names;
    // Counts the entries that are complete, and so can be smaller than names.size(). A whole a.srt
    // followed by a b.ssa of size "-5" gives two names and whole = 1.
    std::size_t whole;
    bool damaged;
};

Found Sound(const std::vector<std::string>& names) { return {names, names.size(), false}; }
Found DamagedAfter(std::size_t whole, const std::vector<std::string>& names) { return {names, whole, true}; }

struct LoadCase {
    std::string what;
    std::string bytes;
    // The not-found message goes with a load that fails and leaves the caller's LoadedAttachment
    // as it was.
    std::optional<Found> found; // nothing: the not-found message
};

std::vector<LoadCase> LoadCases()
{
    // The video has 106 bytes so that its end, 0x6A, contains a hexadecimal letter; the lower-case
    // digits and the broken last digit need one to be worth testing.
    const std::string video = testsupport::VideoBytes(106, 7);
    const std::string bundle = BundleEntry("a.srt", "xyz") + BundleEntry("b.ssa", "");
    const std::string damaged = BundleEntry("a.srt", "xyz") + RawEntry("b.ssa", "-5", "");
    const std::string body = video + ChunkOf(bundle);
    // The bundle is 11 + 8 = 19 bytes and its chunk header 10, so body is 106 + 29 = 135 bytes and
    // the file with its trailer 171. The offsets below are counted back from this end.
    const std::uint64_t length = body.size() + 36;
    const Found both = Sound({"a.srt", "b.ssa"});

    // An offset counts when a chunk starts there and its bundle ends where the trailer begins. At
    // length - 45 = 126 the bundle would start at 136, one past the trailer's start at 135, hence
    // -1 bytes; at length - 46 it would have 0. Offset 120 lies inside the bundle, which starts at
    // 116.
    std::vector<LoadCase> cases{
        {"a sound trailer", body + TrailerOf(106), both},
        {"lower-case hexadecimal digits", body + Trailer("000000000000006a"), both},
        {"the marker in lower case", body + Trailer(HexDigits(106), "subtitle"), std::nullopt},
        {"the marker in mixed case", body + Trailer(HexDigits(106), "SubTitle"), std::nullopt},
        {"a digit that is not hexadecimal", body + Trailer("000000000000006G"), std::nullopt},
        {"a leading space in the digits", body + Trailer(" 00000000000006A"), std::nullopt},
        {"a minus sign in the digits", body + Trailer("-00000000000006A"), std::nullopt},
        {"a 0x prefix in the digits", body + Trailer("0x0000000000006A"), std::nullopt},
        {"a 0x00 in the digits",
         body + Trailer("00000000\0"
                        "000006A"s),
         std::nullopt},
        {"an offset one past the end", body + TrailerOf(length + 1), std::nullopt},
        {"an offset at the end", body + TrailerOf(length), std::nullopt},
        {"the largest offset", body + Trailer("FFFFFFFFFFFFFFFF"), std::nullopt},
        {"an offset with the sign bit of 32 bits", body + Trailer("0000000080000000"), std::nullopt},
        {"an offset at the trailer", body + TrailerOf(length - 36), std::nullopt},
        {"an offset inside the trailer", body + TrailerOf(length - 20), std::nullopt},
        {"an offset leaving a bundle of -1 bytes", body + TrailerOf(length - 45), std::nullopt},
        // Digits that point at no ".SUB" chunk framed by the trailer are no attachment.
        {"an offset leaving an empty bundle", body + TrailerOf(length - 46), std::nullopt},
        {"an offset at the start of the video", body + TrailerOf(0), std::nullopt},
        {"an offset inside the video", body + TrailerOf(53), std::nullopt},
        {"an offset inside the bundle", body + TrailerOf(120), std::nullopt},
        // A chunk whose size field is wrong is still framed when its bundle ends at the trailer.
        {"a wrong size field, a bundle that ends at the trailer",
         video + ".SUB" + std::string("\0\0\0\x05\0\0", 6) + bundle + TrailerOf(106), both},
        // A bundle that yields no entry is damage, not an empty list.
        {"a bundle with no readable entry", video + ChunkOf("abc") + TrailerOf(106), DamagedAfter(0, {})},
        {"a bundle damaged after its first entry", video + ChunkOf(damaged) + TrailerOf(106),
         DamagedAfter(1, {"a.srt", "b.ssa"})},
        {"a last entry declaring more data than the bundle holds",
         video + ChunkOf(BundleEntry("a.srt", "xyz") + RawEntry("b.ssa", "9", "short")) + TrailerOf(106),
         DamagedAfter(1, {"a.srt", "b.ssa"})},
        {"no trailer and .SUB only inside the video", video.substr(0, 50) + ".SUB" + video, std::nullopt},
        {"no trailer and a chunk size one short of the end", body + "x", std::nullopt},
        {"no trailer and a chunk whose bundle is damaged",
         video + ChunkOf(BundleEntry("a.srt", "xyz") + RawEntry("b.ssa", "7", "")), std::nullopt},
        // A trailer further back counts when it frames its chunk, as one at the end does; its
        // last four bytes are not read.
        {"bytes after a sound trailer", body + TrailerOf(106) + "appended", both},
        {"a trailer without its last four bytes", body + TrailerOf(106).substr(0, 32), both},
        // The same evidence as for a trailer at the end: a chunk framed by its size field.
        {"bytes after a trailer whose chunk is damaged", video + ChunkOf(damaged) + TrailerOf(106) + "appended",
         DamagedAfter(1, {"a.srt", "b.ssa"})},
        {"bytes after a trailer whose offset misses the chunk", body + TrailerOf(105) + "appended", std::nullopt},
        {"bytes after a trailer that does not follow its chunk", body + "x" + TrailerOf(106) + "appended",
         std::nullopt},
        {"bytes after a trailer with the marker in lower case", body + Trailer(HexDigits(106), "subtitle") + "appended",
         std::nullopt},
    };
    // A chunk its size field frames, whose bundle is damaged, reads the same whatever follows
    // its trailer (172 bytes with the trailer at the end).
    const std::string framedBySize = testsupport::VideoBytes(100, 7) +
                                     ChunkOf(BundleEntry("a.srt", "xyz") + RawEntry("bb.ssa", "10", "01234")) +
                                     TrailerOf(100);
    // The appended bytes push the trailer 0, 1 and 2 bytes away from the end of the file, giving
    // 172, 173 and 174 bytes. The expected result is the same for the three, so finding the chunk
    // may not depend on the trailer being last.
    for (const std::string after : {"", "x", "xy"})
        cases.push_back(
            {std::to_string(framedBySize.size() + after.size()) + " bytes: a damaged chunk framed by its size",
             framedBySize + after, DamagedAfter(1, {"a.srt", "bb.ssa"})});
    // Any byte of the marker changed is no marker.
    for (std::size_t i = 0; i < 16; ++i) {
        // The first 16 bytes of the trailer are FF four times, the eight letters and FF four
        // times. Flipping the lowest bit makes FF into FE and S into R, a change no comparison
        // that ignores letter case could let through.
        std::string bytes = body + TrailerOf(106);
        bytes[body.size() + i] = static_cast<char>(bytes[body.size() + i] ^ 0x01);
        cases.push_back({"marker byte " + std::to_string(i) + " changed", bytes, std::nullopt});
    }
    // Too short for a trailer: the tail of a sound file, a run of FF, the marker's start.
    const std::string sound = body + TrailerOf(106);
    // Stops at 35 because 36 bytes would be a whole trailer. Each length gives three files, 108
    // cases in all, and at n = 0 the three are empty files.
    for (std::size_t n = 0; n < 36; ++n) {
        cases.push_back(
            {std::to_string(n) + " bytes of a trailer's end", sound.substr(sound.size() - n), std::nullopt});
        cases.push_back({std::to_string(n) + " bytes of FF", std::string(n, '\xFF'), std::nullopt});
        cases.push_back({std::to_string(n) + " bytes of a trailer's start", TrailerOf(0).substr(0, n), std::nullopt});
    }
    // The generated cases above put their lengths and indexes into the name, since that text is
    // what tells one failing case from another in the trace.
    return cases;
}

TEST(BadInput, DamagedTrailersAndOffsetsGiveTheirDocumentedResult)
{
    for (const LoadCase& c : LoadCases()) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string work = dir / "work";
        fs::create_directory(work);
        const std::string video = dir / "video.rmvb";
        // The fixed name older versions kept their copy under: no run touches it now.
        const std::string fixed = work + "/" + ops::kExtractedName;
        WriteFile(video, c.bytes);
        WriteFile(fixed, "previous attachment");
        // Taken once both files are in place, so the comparison at the end covers the video, the
        // file under the fixed name and the work folder itself.
        const std::set<std::string> before = Tree(dir.Path());
        {
            // The inner block ends the life of loaded before the last checks. While it lives, its
            // working copy may show in the work folder; after that the folder must look as it did
            // before the load.
            ops::LoadedAttachment loaded;
            // A name from an earlier load. Success must replace it, and failure must leave it, so
            // that a file without an attachment does not wipe what the caller already has.
            loaded.Names = {"previous.srt"};
            testsupport::RecordingReporter report;
            const platform::Status status = ops::Load(video, loaded, PlacesIn(work));

            if (c.found) {
                ASSERT_TRUE(status.IsOk()) << status.Message();
                EXPECT_EQ(loaded.Names, c.found->names);
                // Entries holds the whole entries and Names may hold one more, so the two sizes
                // are checked apart: a bundle damaged after its first entry gives Names of size 2
                // and Entries of size 1.
                EXPECT_EQ(loaded.Entries.size(), c.found->whole);
                EXPECT_EQ(loaded.Damaged, c.found->damaged);
                const std::size_t n = c.found->whole;
                // Without damage the message must be empty. The wording depends on the count,
                // "after 1 entry" but "after 0 entries", and the table has a case for each.
                EXPECT_EQ(loaded.Damage().Message(), c.found->damaged
                                                         ? "The attachment of \"" + video + "\" is damaged after " +
                                                               std::to_string(n) + (n == 1 ? " entry" : " entries")
                                                         : "");
                // The copy is a working file of this load's own, which shows in no folder
                // where the system makes it unnamed.
                EXPECT_TRUE(loaded.Bundle.IsCreated());
                std::set<std::string> during = before;
                if (!loaded.Bundle.Name().empty()) during.insert("work/" + loaded.Bundle.Name());
                EXPECT_EQ(Tree(dir.Path()), during);
            } else {
                EXPECT_FALSE(status.IsOk());
                EXPECT_EQ(status.Message(), ops::kNotFoundMessage);
                EXPECT_EQ(status.Message(), ops::kNotFoundMessage);
                EXPECT_EQ(loaded.Names, std::vector<std::string>{"previous.srt"});
                // A failed load must not have made a working copy that the caller would then own.
                EXPECT_FALSE(loaded.Bundle.IsCreated());
            }
        }
        EXPECT_EQ(ReadFile(video), c.bytes);
        EXPECT_EQ(ReadFile(fixed), "previous attachment");
        EXPECT_EQ(Tree(dir.Path()), before);
    }
}

// ---- Guards and edit records ---------------------------------------------------------------

struct PlaceCase {
    std::string what;
    std::string bytes;
    // Where the video stops and, below, where its chunk belongs. The two differ by 24 when a guard
    // stands between them and are equal when there is none.
    std::int64_t videoEnd;
    std::int64_t chunkAt;
    // Where the current bundle lies. It need not follow chunkAt: after an edit stopped with its
    // copy written, the chunk belongs at 124 while the bundle is read from the copy further on.
    std::int64_t bundleStart;
    std::int64_t bundleLength;
};

// A file that an edit in place left with its copy written: `before`, zeros up to
// `recordAt`, then `record`, `gap`, the chunk of `bundle` and a trailer pointing at it.
std::string WithCopy(const std::string& before, std::size_t recordAt, const std::string& record,
                     const std::string& bundle, const std::string& gap = "")
{
    std::string file = before;
    // Pads with zeros, which needs recordAt to be at least before.size(); a smaller value would
    // cut the file instead.
    file.resize(recordAt, '\0');
    // The trailer points at the copy itself, not at the place the copy is meant for; that place is
    // known from the record alone.
    const std::size_t copyAt = recordAt + record.size() + gap.size();
    return file + record + gap + ChunkOf(bundle) + TrailerOf(copyAt);
}

std::vector<PlaceCase> PlaceCases()
{
    const std::string video = testsupport::VideoBytes(100, 9);
    const std::string bundle = BundleEntry("a.srt", "xyz") + BundleEntry("b.ssa", "");
    const std::string grown = bundle + BundleEntry("c.sub", "{1}{25}new");
    const auto n = static_cast<std::int64_t>(bundle.size());
    const auto g = static_cast<std::int64_t>(grown.size());
    // 100 bytes of video, 24 of guard, 10 + 19 of chunk and 36 of trailer: 189 bytes, with the
    // chunk at 124.
    const std::string guarded = video + GuardBytes() + ChunkOf(bundle) + TrailerOf(124);
    // Where an edit of `guarded` to `grown` puts its record: beyond both tails.
    const std::size_t recordAt = 124 + std::max(bundle.size(), grown.size()) + 46;
    // The old bundle has 19 bytes and the grown one 38, and 46 is the chunk header and the
    // trailer, 10 + 36. The record therefore starts at 124 + 38 + 46 = 208, and the copy 52 bytes
    // later at 260: 4 + 8 + 4 + 16 + 16 + 4 is the length of the record.
    const auto copy = static_cast<std::int64_t>(recordAt + 52);
    auto withRecord = [&](const std::string& record) { return WithCopy(guarded, recordAt, record, grown); };
    const std::string ff = "\xFF\xFF\xFF\xFF";

    // A record counts when its chunk lies 0 or 24 bytes after its video end and not beyond the
    // record itself, and when it touches the copy. Then the video end comes from the record and
    // the bundle from the copy. Otherwise the copy counts as an ordinary attachment where it
    // stands, and everything before 260 is video. Cut off at 208 + 80 = 288, the copy has 28 of
    // its 48 bytes, and the old attachment holds.
    std::vector<PlaceCase> cases{
        {"a guard", guarded, 100, 124, 134, n},
        {"a guard without trailer", video + GuardBytes() + ChunkOf(bundle), 100, 124, 134, n},
        {"a guard and bytes after the trailer", guarded + "appended", 100, 124, 134, n},
        {"two guards: only the one right before the chunk goes with it",
         video + GuardBytes() + GuardBytes() + ChunkOf(bundle) + TrailerOf(148), 124, 148, 158, n},
        {"a guard at the start of the file", GuardBytes() + ChunkOf(bundle) + TrailerOf(24), 0, 24, 34, n},
        {"an edit's whole copy", withRecord(EarlierEditRecordOf(100, 124)), 100, 124, copy + 10, g},
        {"an edit's copy cut short", withRecord(EarlierEditRecordOf(100, 124)).substr(0, recordAt + 80), 100, 124, 134,
         n},
        {"an edit record with lower-case digits",
         withRecord(ff + "SUBVIDEO" + ff + HexDigits(100) + "000000000000007c" + ff), 100, 124, copy + 10, g},
        {"an edit record for a video without guard", withRecord(EarlierEditRecordOf(124, 124)), 124, 124, copy + 10, g},
        {"an edit record whose chunk belongs right at it", withRecord(EarlierEditRecordOf(recordAt - 24, recordAt)),
         static_cast<std::int64_t>(recordAt - 24), static_cast<std::int64_t>(recordAt), copy + 10, g},
        // Anything that is not exactly a consistent record leaves the copy where it stands.
        {"an edit record whose chunk belongs after it", withRecord(EarlierEditRecordOf(recordAt - 23, recordAt + 1)),
         copy, copy, copy + 10, g},
        {"an edit record whose video ends after its chunk", withRecord(EarlierEditRecordOf(125, 124)), copy, copy,
         copy + 10, g},
        {"an edit record with 1 byte between video and chunk", withRecord(EarlierEditRecordOf(123, 124)), copy, copy,
         copy + 10, g},
        {"an edit record with 23 bytes between video and chunk", withRecord(EarlierEditRecordOf(101, 124)), copy, copy,
         copy + 10, g},
        {"an edit record with 25 bytes between video and chunk", withRecord(EarlierEditRecordOf(99, 124)), copy, copy,
         copy + 10, g},
        {"an edit record with a digit that is not hexadecimal",
         withRecord(ff + "SUBVIDEO" + ff + HexDigits(100) + "000000000000007G" + ff), copy, copy, copy + 10, g},
        {"an edit record with the marker in lower case",
         withRecord(ff + "subvideo" + ff + HexDigits(100) + HexDigits(124) + ff), copy, copy, copy + 10, g},
        {"an edit record without its closing FF",
         withRecord(ff + "SUBVIDEO" + ff + HexDigits(100) + HexDigits(124) + "\xFF\xFF\xFF\xFE"), copy, copy, copy + 10,
         g},
        {"an edit record one byte before the chunk",
         WithCopy(guarded, recordAt, EarlierEditRecordOf(100, 124), grown, "x"), copy + 1, copy + 1, copy + 11, g},
    };
    // Any byte of the guard changed is no guard.
    for (std::size_t i = 0; i < 24; ++i) {
        // The guard fills bytes 100 to 123. With one bit changed those 24 bytes belong to the
        // video, so its end moves from 100 to 124, while the chunk is found as before.
        std::string bytes = guarded;
        bytes[100 + i] = static_cast<char>(bytes[100 + i] ^ 0x01);
        cases.push_back({"guard byte " + std::to_string(i) + " changed", bytes, 124, 124, 134, n});
    }
    return cases;
}

// Locate works on the open file alone and reports positions, so this test pins what the edits
// later cut and overwrite: a video end that is too small would cost video, one that is too large
// would leave a guard behind.
TEST(BadInput, GuardsAndEditRecordsPlaceTheVideoEnd)
{
    for (const PlaceCase& c : PlaceCases()) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir / "video.rmvb", c.bytes);
        platform::File video;
        ASSERT_TRUE(video.Open(dir / "video.rmvb", platform::File::Mode::Read).IsOk());
        ops::Location where;
        const platform::Status status = ops::Locate(video, where);
        ASSERT_TRUE(status.IsOk()) << status.Message();
        // FileLength is checked along with the places because some cases have bytes after the
        // trailer, and those count towards it.
        EXPECT_TRUE(where.Found);
        EXPECT_EQ(where.FileLength, static_cast<std::int64_t>(c.bytes.size()));
        EXPECT_EQ(where.VideoEnd, c.videoEnd);
        EXPECT_EQ(where.ChunkAt, c.chunkAt);
        EXPECT_EQ(where.BundleStart, c.bundleStart);
        EXPECT_EQ(where.BundleLength, c.bundleLength);
    }
}

// ---- Edits of damaged and unusual files ----------------------------------------------------

struct EditCase {
    std::string what;
    std::string before;
    // Add puts in new.srt, Remove takes out a.srt and RemoveAll strips the whole attachment.
    enum { Add, Remove, RemoveAll } edit;
    std::optional<std::string> after; // nothing: refused, the file unchanged
    // Compared as a prefix, so a case may give just the start of a message. The empty default
    // matches any text, and the test asks separately that a refusal says something.
    std::string message = "";         // what a refusal's message starts with, when it matters
};

// The path is a parameter because refusals quote it, so the table has to be built for the very
// file the test will write.
std::vector<EditCase> EditCases(const std::string& path)
{
    const std::string video = testsupport::VideoBytes(100, 9);
    const std::string bundle = BundleEntry("a.srt", "xyz") + BundleEntry("b.ssa", "");
    const std::string added = BundleEntry("new.srt", "{1}{2}new");
    const std::string damaged = BundleEntry("a.srt", "xyz") + RawEntry("b.ssa", "-5", "");
    const std::string guarded = video + GuardBytes() + ChunkOf(bundle) + TrailerOf(124);
    const std::string grown = bundle + BundleEntry("c.sub", "{1}{25}c");
    // The grown bundle has 19 + 16 = 35 bytes, so the record stands at 124 + 35 + 46 = 205 and the
    // copy at 257. Cutting 40 bytes off the end removes the 36 of the trailer and the last 4 of
    // the copy, after which the old bundle is the one in force.
    const std::string copied = WithCopy(guarded, 124 + grown.size() + 46, EarlierEditRecordOf(100, 124), grown);
    const std::string damage = "The attachment of \"" + path + "\" is damaged after 1 entry";
    // The right length with a wrong first byte. An edit has to compare the content: going by
    // length alone it would take 24 bytes of video for a guard and cut them.
    const std::string notGuard = "J" + GuardBytes().substr(1);
    // One bad digit makes the whole trailer unreadable, so the file counts as a plain video of 100
    // + 29 + 36 = 165 bytes and an added attachment gets its guard at 165 and its chunk at 189.
    const std::string unreadable = video + ChunkOf(bundle) + Trailer("000000000000006G");
    const std::string framedBySize = video + ChunkOf(damaged) + TrailerOf(100) + "x";
    // Records with sound checksums and a whole copy whose places are not the file's: the
    // video end inside the video, the old end short of the trailer.
    const std::string bigger = testsupport::VideoBytes(3000, 9);
    const std::string attached = bigger + GuardBytes() + ChunkOf(bundle) + TrailerOf(3024);
    const testsupport::Entries grownEntries = {{"a.srt", "xyz"}, {"b.ssa", ""}, {"c.sub", "{1}{25}c"}};
    // The video really ends at 3000. Here and in the two files below, the distance between the
    // recorded video end and chunk is a valid 24 or 0, so it takes a comparison with the file
    // itself to find the record wrong. Going by it would cut 2000 or all 3000 bytes of video.
    const std::string videoEnd1000 = testsupport::WithPendingEdit(attached, 1000, 1024, grownEntries);
    const std::string videoEnd0 = testsupport::WithPendingEdit(attached, 0, 24, grownEntries);
    const std::string videoEnd0NoGuard = testsupport::WithPendingEdit(attached, 0, 0, grownEntries);
    std::string shortOldEnd = testsupport::WithPendingEdit(attached, 3000, 3024, grownEntries);
    {
        // The same bytes as the copy already in the file, built again so that the new record can
        // carry their true length and checksum. The old end is then the one thing in it that is
        // wrong.
        const std::string copy =
            ChunkOf(BundleEntry("a.srt", "xyz") + BundleEntry("b.ssa", "") + BundleEntry("c.sub", "{1}{25}c"));
        const std::size_t copyAt = testsupport::RoundUpToPage(attached.size());
        // Puts the new record over the last 64 bytes, where the old one stands. The old end it
        // names is 40 bytes short of the 3089 bytes the attached file has.
        shortOldEnd.replace(shortOldEnd.size() - 64, 64,
                            testsupport::EditRecordOf(3000, 3024, attached.size() - 40, copyAt, copy.size(),
                                                      testsupport::Crc32cOf(copy)));
    }
    // Builds the refusal for foreign bytes. For a file of 173 bytes whose attachment ends at 165
    // it reads "8 bytes from offset 165 on follow its attachment".
    auto follow = [&](const std::string& file, std::size_t from) {
        return "Can't edit \"" + path + "\": " + std::to_string(file.size() - from) + " bytes from offset " +
               std::to_string(from) + " on follow its attachment";
    };
    // What an edit cut short leaves when the file's new length reached the disk before its
    // record did: zeros alone after a whole attachment.
    const std::string zeros(3 << 20, '\0');
    // Looks like the leftover of an interrupted edit, but the attachment before the zeros is
    // damaged. Stripping is refused here, although the same damaged attachment without the zeros
    // can be stripped.
    const std::string damagedWithZeros = video + GuardBytes() + ChunkOf(damaged) + TrailerOf(124) + zeros;

    // Adding or removing one entry needs a bundle that reads whole, since it is written anew;
    // stripping needs no more than its place and so works on a damaged one. The layout found is
    // kept: a chunk at 100 without guard stays at 100 and gets a trailer if it had none, while a
    // video without attachment gets a guard first. Where after is empty, the file must stay as it
    // was, byte for byte.
    return {
        {"adding to a damaged attachment", video + GuardBytes() + ChunkOf(damaged) + TrailerOf(124), EditCase::Add,
         std::nullopt, damage},
        {"removing a whole entry of a damaged attachment", video + GuardBytes() + ChunkOf(damaged) + TrailerOf(124),
         EditCase::Remove, std::nullopt, damage},
        {"removing everything from a damaged attachment", video + GuardBytes() + ChunkOf(damaged) + TrailerOf(124),
         EditCase::RemoveAll, video},
        {"removing everything from a bundle without a readable entry",
         video + GuardBytes() + ChunkOf("abc") + TrailerOf(124), EditCase::RemoveAll, video},
        {"removing everything keeps 24 bytes that are not exactly the guard",
         video + notGuard + ChunkOf(bundle) + TrailerOf(124), EditCase::RemoveAll, video + notGuard},
        {"adding keeps 24 bytes that are not exactly the guard", video + notGuard + ChunkOf(bundle) + TrailerOf(124),
         EditCase::Add, video + notGuard + ChunkOf(bundle + added) + TrailerOf(124)},
        // Bytes after the attachment that are not an edit's own are kept: every edit refuses.
        {"adding to a file with bytes after its trailer", video + ChunkOf(bundle) + TrailerOf(100) + "appended",
         EditCase::Add, std::nullopt, "Can't edit \"" + path + "\": 8 bytes from offset 165 on follow its attachment"},
        {"removing from a file with bytes after its trailer", video + ChunkOf(bundle) + TrailerOf(100) + "appended",
         EditCase::Remove, std::nullopt, "Can't edit \"" + path + "\": 8 bytes from offset 165 on"},
        {"stripping a file with bytes after its trailer", video + ChunkOf(bundle) + TrailerOf(100) + "appended",
         EditCase::RemoveAll, std::nullopt, "Can't edit \"" + path + "\": 8 bytes from offset 165 on"},
        {"stripping a muxed file with another video joined after it",
         video + ChunkOf(bundle) + TrailerOf(100) + testsupport::VideoBytes(700, 3), EditCase::RemoveAll, std::nullopt,
         "Can't edit \"" + path + "\": 700 bytes from offset 165 on"},
        {"stripping two muxed files joined",
         video + ChunkOf(bundle) + TrailerOf(100) + video + ChunkOf(bundle) + TrailerOf(100), EditCase::RemoveAll,
         std::nullopt, "Can't edit \"" + path + "\": 165 bytes from offset 165 on"},
        // A trailer whose digits point at no chunk it frames is no attachment: nothing to strip.
        {"stripping a video followed by a trailer pointing at 0", video + TrailerOf(0), EditCase::RemoveAll,
         std::nullopt, ops::kNotFoundMessage},
        {"stripping a video followed by a trailer pointing into it", video + TrailerOf(50), EditCase::RemoveAll,
         std::nullopt, ops::kNotFoundMessage},
        {"adding to a file whose edit was cut short in its copy", copied.substr(0, copied.size() - 40), EditCase::Add,
         video + GuardBytes() + ChunkOf(bundle + added) + TrailerOf(124)},
        {"adding to a file whose edit stopped after its copy", copied, EditCase::Add,
         video + GuardBytes() + ChunkOf(grown + added) + TrailerOf(124)},
        {"removing from a file whose edit stopped after its copy", copied, EditCase::Remove,
         video + GuardBytes() + ChunkOf(BundleEntry("b.ssa", "") + BundleEntry("c.sub", "{1}{25}c")) + TrailerOf(124)},
        {"removing everything from a file whose edit stopped after its copy", copied, EditCase::RemoveAll, video},
        {"adding to a chunk without trailer", video + ChunkOf(bundle), EditCase::Add,
         video + ChunkOf(bundle + added) + TrailerOf(100)},
        {"removing from a video without attachment", video, EditCase::Remove, std::nullopt, ops::kNotFoundMessage},
        {"removing everything from a video without attachment", video, EditCase::RemoveAll, std::nullopt,
         ops::kNotFoundMessage},
        // Without an attachment found, all of it is video: the new one goes after it.
        {"adding to a video whose trailer is damaged", unreadable, EditCase::Add,
         unreadable + GuardBytes() + ChunkOf(added) + TrailerOf(unreadable.size() + 24)},
        // A byte after a trailer that frames its chunk by its size field: that chunk is still
        // the attachment, and the byte is foreign.
        {"adding to a damaged chunk with a byte after its trailer", framedBySize, EditCase::Add, std::nullopt,
         follow(framedBySize, framedBySize.size() - 1)},
        {"stripping a damaged chunk with a byte after its trailer", framedBySize, EditCase::RemoveAll, std::nullopt,
         follow(framedBySize, framedBySize.size() - 1)},
        // A record that does not describe the file is no edit's: what follows the attachment
        // is foreign, and nothing is cut.
        {"stripping a file whose record puts the video end at 1000", videoEnd1000, EditCase::RemoveAll, std::nullopt,
         follow(videoEnd1000, attached.size())},
        {"adding to a file whose record puts the video end at 1000", videoEnd1000, EditCase::Add, std::nullopt,
         follow(videoEnd1000, attached.size())},
        {"stripping a file whose record puts the video end at 0", videoEnd0, EditCase::RemoveAll, std::nullopt,
         follow(videoEnd0, attached.size())},
        {"removing from a file whose record puts the video end at 0", videoEnd0NoGuard, EditCase::Remove, std::nullopt,
         follow(videoEnd0NoGuard, attached.size())},
        {"stripping a file whose record puts the old end inside the trailer", shortOldEnd, EditCase::RemoveAll,
         std::nullopt, follow(shortOldEnd, attached.size())},
        // Zeros alone after a whole attachment are an edit's cut short: the next edit cuts them.
        {"adding to a file with zeros after its trailer", guarded + zeros, EditCase::Add,
         video + GuardBytes() + ChunkOf(bundle + added) + TrailerOf(124)},
        {"removing from a file with zeros after its trailer", guarded + zeros, EditCase::Remove,
         video + GuardBytes() + ChunkOf(BundleEntry("b.ssa", "")) + TrailerOf(124)},
        {"stripping a file with zeros after its trailer", guarded + zeros, EditCase::RemoveAll, video},
        // No edit starts on a damaged attachment, and a byte among the zeros is no edit's.
        {"stripping a damaged attachment with zeros after its trailer", damagedWithZeros, EditCase::RemoveAll,
         std::nullopt, follow(damagedWithZeros, damagedWithZeros.size() - zeros.size())},
        {"stripping a file with zeros and a byte after its trailer", guarded + zeros + "x", EditCase::RemoveAll,
         std::nullopt, follow(guarded + zeros + "x", guarded.size())},
        // A plain video has no attachment for its zeros to follow: they are the video's.
        {"adding to a plain video that ends in zeros", video + zeros, EditCase::Add,
         video + zeros + GuardBytes() + ChunkOf(added) + TrailerOf(video.size() + zeros.size() + 24)},
        {"stripping a plain video that ends in zeros", video + zeros, EditCase::RemoveAll, std::nullopt,
         ops::kNotFoundMessage},
    };
}

TEST(BadInput, EditsOfDamagedAndUnusualFilesGiveTheirDocumentedResult)
{
    // One folder serves all cases because the messages in the table contain the path of the video.
    // Each round therefore sets up the work folder, the video and the subtitle afresh, so that
    // nothing carries over from the case before.
    TempDir dir;
    const std::string video = dir / "video.rmvb";
    for (const EditCase& c : EditCases(video)) {
        SCOPED_TRACE(c.what);
        const std::string work = dir / "work";
        fs::remove_all(work);
        fs::create_directory(work);
        WriteFile(video, c.before);
        WriteFile(dir / "new.srt", "{1}{2}new");
        // Also compared after a successful edit: the video changes its content, but no working
        // file may stay beside it or in the work folder.
        const std::set<std::string> before = Tree(dir.Path());

        testsupport::RecordingReporter report;
        platform::Status status;
        // The content of new.srt is the same "{1}{2}new" the table builds its added entry from;
        // changing one without the other breaks the Add cases. Stripping passes no names and sets
        // the flag instead.
        if (c.edit == EditCase::Add)
            status = ops::AddToVideo(video, {dir / "new.srt"}, PlacesIn(work), report);
        else if (c.edit == EditCase::Remove)
            status = ops::RemoveFromVideo(video, {"a.srt"}, false, PlacesIn(work));
        else
            status = ops::RemoveFromVideo(video, {}, true, PlacesIn(work));
        if (c.after) {
            EXPECT_TRUE(status.IsOk()) << status.Message();
            // Both sides go through Printable so that a mismatch prints as readable escapes and
            // not as raw bytes.
            EXPECT_EQ(Printable(ReadFile(video)), Printable(*c.after));
        } else {
            EXPECT_FALSE(status.IsOk());
            EXPECT_FALSE(status.Message().empty());
            // rfind with position 0 can match at the start alone, so this tests for a prefix
            // without searching the rest of the message.
            EXPECT_EQ(status.Message().rfind(c.message, 0), 0u) << status.Message();
            EXPECT_EQ(ReadFile(video), c.before);
        }
        EXPECT_EQ(ReadFile(dir / "new.srt"), "{1}{2}new");
        EXPECT_EQ(Tree(dir.Path()), before);
    }
}

// ---- Hostile entry names -------------------------------------------------------------------

struct NameCase {
    std::string name;
    std::string safe; // the file name it must be written under
};

std::vector<NameCase> HostileNames()
{
    // The part after the last '/' or '\\' counts, and control characters are dropped from it. What
    // is then empty, "." or ".." becomes "subtitle". The order matters: ".\x01." is harmless to
    // look at until its control byte is gone and ".." is left. Shell characters such as $( ) and a
    // leading '-' stay, as they are ordinary in a file name. Windows also replaces '"' and ':'
    // with '_' and puts '_' before a device name such as nul.
    return {
        {"../x", "x"},
        {"../../x", "x"},
        {"/etc/x", "x"},
        {"..\\x", "x"},
        {"..\\..\\x", "x"},
        {"C:\\x", "x"},
        {"", "subtitle"},
        {".", "subtitle"},
        {"..", "subtitle"},
        {"a/", "subtitle"},
        {"a/..", "subtitle"},
        {".\x01.", "subtitle"},
        {"\x01\x02", "subtitle"},
        {"a\x01"
         "b\x1f",
         "ab"},
        {"new\nline", "newline"},
        {"tab\there", "tabhere"},
        {"x\x7f", "x"},
#ifdef _WIN32
        {"q\"uote", "q_uote"},
        {"a:b", "a_b"},
        {"nul.srt", "_nul.srt"},
#else
        {"q\"uote", "q\"uote"},
#endif
        {"it's", "it's"},
        {"$(touch y)", "$(touch y)"},
        {"-x", "-x"},
    };
}

// A bundle holding every hostile name, each with its own data.
std::string HostileBundle()
{
    std::string bundle;
    int i = 0;
    // The number in the data is the position in HostileNames(). The tests count along in the same
    // order, which lets them tell which entry a file came from even where several names come down
    // to "x".
    for (const NameCase& c : HostileNames()) bundle += BundleEntry(c.name, "data " + std::to_string(i++));
    return bundle;
}

TEST(BadInput, HostileNamesAreExtractedOnlyInsideTheTargetFolder)
{
    TempDir dir;
    ops::LoadedAttachment loaded;
    ASSERT_TRUE(LoadBundle(dir / "video.rmvb", HostileBundle(), loaded));
    // The machine may have an /etc/x of its own, so the test compares before and after instead of
    // asking that there is none.
    const bool etcHadX = Exists("/etc/x");

    int i = 0;
    for (const NameCase& c : HostileNames()) {
        SCOPED_TRACE("name " + Printable(c.name));
        // Deep enough that "../../x" would still land inside dir.
        const std::string rel = "a/b/target" + std::to_string(i);
        // A new folder for each name, because many of the names come down to the same "x" or
        // "subtitle" and would otherwise meet a file that is already there.
        const std::string target = dir / rel;
        fs::create_directories(target);
        const std::set<std::string> before = Tree(dir.Path());

        // The target is asked for before anything is written and must be the path the extraction
        // then reports, so a caller can rely on it to look for an existing file.
        EXPECT_EQ(ops::EntryTarget(target, c.name), target + testsupport::kSep + c.safe);
        std::string written;
        const platform::Status status = ops::ExtractEntry(c.name, target, false, loaded, written);
        ASSERT_TRUE(status.IsOk()) << status.Message();
        EXPECT_EQ(written, target + testsupport::kSep + c.safe);
        EXPECT_EQ(ReadFile(target + testsupport::kSep + c.safe), "data " + std::to_string(i));

        std::set<std::string> expected = before;
        // Exactly one path more than before, in the whole tree and not just in the target. A file
        // that climbed out by "../" would appear as another path further up.
        expected.insert(rel + "/" + c.safe);
        EXPECT_EQ(Tree(dir.Path()), expected);
        ++i;
    }
    EXPECT_EQ(Exists("/etc/x"), etcHadX);
}

#ifndef _WIN32
// POSIX only: a shell script stands in for the player, and the command line runs through the shell.
TEST(BadInput, HostileNamesArePlayedOnlyFromTheTemporaryFolder)
{
    TempDir dir;
    const std::string work = dir / "work";
    // Two levels down for the same reason as the extraction targets: a name with "../../" would
    // still land where Tree sees it.
    const std::string temp = dir / "a/b/temp";
    fs::create_directories(work);
    fs::create_directories(temp);
    ops::LoadedAttachment loaded;
    ASSERT_TRUE(LoadBundle(dir / "video.rmvb", HostileBundle(), loaded));
    // A player that only starts and ends.
    const std::string player = work + "/" + ops::kPlayerName;
    WriteFile(player, "#!/bin/sh\nexit 0\n");
    // Execute permission is needed for the script to be started as a program.
    fs::permissions(player, fs::perms::owner_all);

    std::vector<std::string> names;
    for (const NameCase& c : HostileNames()) names.push_back(c.name);
    // Names that come down to the same file name each get a file of their own.
    const std::vector<std::string> files = ops::DistinctFileNames(names);
    std::map<std::string, std::string> content;
    // The file for names[i] is files[i], and its data is that of entry i, so the map ties each
    // final file name to the entry it must come from.
    for (std::size_t i = 0; i < files.size(); ++i) content[files[i]] = "data " + std::to_string(i);
    const std::set<std::string> before = Tree(dir.Path());
    const platform::Status status =
        ops::PlayWithSubtitles(dir / "video.rmvb", names, loaded.Source(), loaded.Entries, PlacesIn(work, temp + "/"));
    ASSERT_TRUE(status.IsOk()) << status.Message();

    // Everything lands in one new folder of the play's own inside the temporary folder.
    const std::vector<std::string> plays = testsupport::FolderEntries(temp);
    ASSERT_EQ(plays.size(), 1u);
    const std::string play = "a/b/temp/" + plays[0] + "/";
    std::set<std::string> expected = before;
    expected.insert(play);
    for (const auto& [safe, data] : content) {
        expected.insert(play + safe);
        EXPECT_EQ(ReadFile(dir / (play + safe)), data) << Printable(safe);
    }
    // The player has ended by now and the files are still expected, so the play folder outlives
    // the call. Apart from it the tree must be unchanged, the work folder with the player
    // included.
    EXPECT_EQ(Tree(dir.Path()), expected);
}
#endif

#ifndef _WIN32
// POSIX only: the shell runs the command line.
std::string ShellQuoted(const std::string& text)
{
    // Inside single quotes the shell takes every character as it is, except the quote itself. That
    // one is written by closing the quotes, adding an escaped quote and opening them again: it's
    // becomes 'it'\''s'.
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? "'\\''" : std::string(1, c);
    return quoted + "'";
}
#endif

#ifndef _WIN32
// POSIX only: a shell script stands in for the player, and the command line runs through the shell.
// The command line on hostile names, in a sound bundle and in one damaged after its whole
// entries: what it lists and extracts, its exit status and its one message.
TEST(BadInput, CommandLineKeepsHostileNamesInsideItsFolder)
{
    const std::string cli = testsupport::BinFolder() + "/tarnwick-cli";
    ASSERT_TRUE(Exists(cli)) << "tarnwick-cli is built beside the tests";

    // One name for each way out; each comes down to a different file name.
    const std::vector<NameCase> names{{"../a", "a"},
                                      {"/etc/b", "b"},
                                      {"..\\c", "c"},
                                      {"", "subtitle"},
                                      {"d\x01"
                                       "e",
                                       "de"},
                                      {"q\"uote", "q\"uote"},
                                      {"new\nline", "newline"},
                                      {"../../f", "f"}};
    std::string sound;
    std::string listed;
    for (const NameCase& c : names) {
        sound += BundleEntry(c.name, "data of " + c.safe);
        // Output goes to a file here, and there a name appears with its bytes as stored:
        // "new\nline" takes two lines and the control byte in "d\x01e" is not escaped.
        listed += c.name + "\n";
    }
    const std::string damagedName = "../../g";

    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged after its whole entries" : "sound");
        // The command line keeps working files in its own folder: run a private copy.
        TempDir dir;
        // A folder of its own for the captured output, so that those two files do not show up in
        // the tree of dir that is compared below.
        TempDir logs;
        const std::string program = dir / "program";
        // Two levels below dir, so "../../f" would end up directly in dir and be noticed.
        const std::string out = dir / "a/out";
        fs::create_directories(program);
        fs::create_directories(out);
        fs::copy_file(cli, program + "/tarnwick-cli");
        const std::string bundle = damaged ? sound + RawEntry(damagedName, "-1", "") : sound;
        const std::string video = testsupport::VideoBytes(300, 3);
        const std::string file = video + GuardBytes() + ChunkOf(bundle) + TrailerOf(video.size() + 24);
        WriteFile(dir / "video.rmvb", file);
        const std::set<std::string> before = Tree(dir.Path());

        // Quotes the paths it adds itself but passes arguments on as they are, so a caller has to
        // quote any path it puts in them. The video comes last on the command line, and each run
        // replaces the output of the one before.
        auto run = [&](const std::string& arguments) {
            const std::string command = ShellQuoted(program + "/tarnwick-cli") + " " + arguments + " " +
                                        ShellQuoted(dir / "video.rmvb") + " >" + ShellQuoted(logs / "out") + " 2>" +
                                        ShellQuoted(logs / "err");
            const int status = std::system(command.c_str());
            EXPECT_TRUE(WIFEXITED(status));
            // -1 stands for a program that did not exit normally; it equals neither 0 nor 1, so
            // the comparison of the status fails as well.
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        };
        // The count is that of the whole entries, 8 here; the damaged ninth is not in it. For a
        // sound bundle the error output must be empty.
        const std::string message = damaged ? "tarnwick-cli: The attachment of \"" + (dir / "video.rmvb") +
                                                  "\" is damaged after " + std::to_string(names.size()) + " entries\n"
                                            : "";

        // Damage changes the exit status to 1 but not the list, which still comes out in full with
        // the name of the damaged entry at its end.
        EXPECT_EQ(run("list"), damaged ? 1 : 0);
        EXPECT_EQ(ReadFile(logs / "out"), damaged ? listed + damagedName + "\n" : listed);
        EXPECT_EQ(ReadFile(logs / "err"), message);

        EXPECT_EQ(run("extract -d " + ShellQuoted(out)), damaged ? 1 : 0);
        // Compared as a whole and not searched, so a second message, for instance one for the
        // damaged entry on its own, would fail the test.
        EXPECT_EQ(ReadFile(logs / "err"), message);
        std::set<std::string> expected = before;
        for (const NameCase& c : names) {
            expected.insert("a/out/" + c.safe);
            EXPECT_EQ(ReadFile(out + "/" + c.safe), "data of " + c.safe) << Printable(c.name);
        }
        // Nothing else anywhere: no file for the damaged entry, no working copy left behind.
        EXPECT_EQ(Tree(dir.Path()), expected);
        EXPECT_EQ(ReadFile(dir / "video.rmvb"), file);
    }
}
#endif

} // namespace
