// Damaged and hostile inputs, one table per family: each case gets its documented result,
// changes no file it should not, and writes nothing outside the folder it is given.
#include "bundle/mdlBundleFile.h"
#include "container/mdlAttachment.h"
#include "container/mdlPlayer.h"
#include "host/File.h"
#include "host/Folders.h"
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
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace {

using namespace std::string_literals;
using testsupport::BundleEntry;
using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace fs = std::filesystem;

// An entry whose size text is given as it stands in the file.
std::string RawEntry(const std::string& name, const std::string& sizeText, const std::string& data)
{
    return name + '\0' + sizeText + '\0' + data;
}

std::string BigEndian32(std::uint32_t value)
{
    std::string bytes;
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(value >> shift & 0xFF));
    return bytes;
}

std::string Chunk(const std::string& bundle)
{
    return ".SUB" + BigEndian32(static_cast<std::uint32_t>(bundle.size() + 10)) + "\0\0"s + bundle;
}

std::string Hex16(std::uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(value));
    return text;
}

std::string Trailer(const std::string& digits, const std::string& marker = "SUBTITLE")
{
    const std::string ff = "\xFF\xFF\xFF\xFF";
    return ff + marker + ff + digits + ff;
}

// Every path below `root`, relative to it, folders marked with a final '/'.
std::set<std::string> Tree(const std::string& root)
{
    std::set<std::string> paths;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::string relative = fs::relative(it->path(), root).string();
        paths.insert(it->is_directory() ? relative + "/" : relative);
    }
    return paths;
}

std::string Printable(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        out += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : std::string(hex);
    }
    return out;
}

host::Folders PlacesIn(const std::string& work, const std::string& temp = "")
{
    host::Folders places;
    places.Program = work;
    places.Work = work;
    places.Temp = temp;
    return places;
}

// ---- Bundles -------------------------------------------------------------------------------

struct BundleCase {
    std::string what;
    std::string bytes;
    bool listed;
    std::vector<std::string> names;
    // Names to extract and the data each must give; nothing means false and no output.
    std::vector<std::pair<std::string, std::optional<std::string>>> extracts;
};

std::vector<BundleCase> BundleCases()
{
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
        {"a size of 2,147,483,648", RawEntry("a.srt", "2147483648", "x"), false, {"a.srt"},
         {{"a.srt", std::nullopt}}},
        {"a size of twenty digits", RawEntry("a.srt", "99999999999999999999", "x"), false, {"a.srt"},
         {{"a.srt", std::nullopt}}},
        {"a size text without its 0x00 within 256 bytes", RawEntry("a.srt", std::string(256, '0'), ""), false,
         {"a.srt"}, {{"a.srt", std::nullopt}}},
        {"a size text of 255 zeros is 0", RawEntry("a.srt", std::string(255, '0'), "") + BundleEntry("b", "y"), true,
         {"a.srt", "b"}, {{"a.srt", ""}, {"b", "y"}}},
        {"a size of 2,147,483,647 past the end", RawEntry("a.srt", "2147483647", "xyz"), true, {"a.srt"},
         {{"a.srt", std::nullopt}}},
        {"a last entry declaring more data than the file holds",
         BundleEntry("a.srt", "abc") + RawEntry("b.srt", "100", "short"), true, {"a.srt", "b.srt"},
         {{"a.srt", "abc"}, {"b.srt", std::nullopt}}},
        {"a damaged entry after a sound one", BundleEntry("a.srt", "abc") + RawEntry("b.srt", "x", ""), false,
         {"a.srt", "b.srt"}, {{"a.srt", "abc"}, {"A.SRT", "abc"}, {"b.srt", std::nullopt}}},
        {"a name the bundle does not hold", BundleEntry("a.srt", "abc") + BundleEntry("b.srt", ""), true, {"a.srt", "b.srt"},
         {{"c.srt", std::nullopt}, {"b.srt", ""}}},
    };
}

TEST(BadInput, DamagedBundlesGiveTheirDocumentedResult)
{
    for (const BundleCase& c : BundleCases()) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string bundle = dir / "bundle";
        WriteFile(bundle, c.bytes);

        std::vector<std::string> names{"left from before"};
        EXPECT_EQ(mdlBundleFile::ReadBundleNames(bundle, names), c.listed);
        EXPECT_EQ(names, c.names);

        const std::string out = dir / "out";
        for (const auto& [name, data] : c.extracts) {
            SCOPED_TRACE("extracting " + Printable(name));
            fs::remove(out);
            EXPECT_EQ(mdlBundleFile::ExtractFromBundle(bundle, name, out), data.has_value());
            if (data) {
                EXPECT_EQ(ReadFile(out), *data);
            } else {
                EXPECT_FALSE(Exists(out));
                WriteFile(out, "older output");
                EXPECT_FALSE(mdlBundleFile::ExtractFromBundle(bundle, name, out));
                EXPECT_EQ(ReadFile(out), "older output");
            }
        }
        EXPECT_EQ(ReadFile(bundle), c.bytes);
        const std::set<std::string> left = Tree(dir.Path());
        EXPECT_TRUE(left == std::set<std::string>{"bundle"} || left == (std::set<std::string>{"bundle", "out"}));
    }
}

TEST(BadInput, SoundEntriesBeforeTheDamageStillExtractIntoAFolder)
{
    TempDir dir;
    const std::string work = dir / "work";
    const std::string target = dir / "target";
    fs::create_directories(work);
    fs::create_directories(target);
    WriteFile(work + "/" + mdlAttachment::kExtractedName, BundleEntry("a.srt", "xyz") + RawEntry("b.ssa", "-5", ""));

    std::string written;
    const host::Status sound = mdlPlayer::ExtractEntry("a.srt", target, false, PlacesIn(work), written);
    EXPECT_TRUE(sound.IsOk()) << sound.Message();
    EXPECT_EQ(ReadFile(target + "/a.srt"), "xyz");

    const host::Status damaged = mdlPlayer::ExtractEntry("b.ssa", target, false, PlacesIn(work), written);
    EXPECT_FALSE(damaged.IsOk());
    EXPECT_NE(damaged.Message().find("b.ssa"), std::string::npos) << damaged.Message();
    EXPECT_FALSE(Exists(target + "/b.ssa"));
}

// ---- Trailers and offsets ------------------------------------------------------------------

struct LoadCase {
    std::string what;
    std::string bytes;
    std::optional<std::vector<std::string>> names; // nothing: the not-found message
};

std::vector<LoadCase> LoadCases()
{
    const std::string video = testsupport::PatternBytes(106, 7);
    const std::string bundle = BundleEntry("a.srt", "xyz") + BundleEntry("b.ssa", "");
    const std::string body = video + Chunk(bundle);
    const std::uint64_t length = body.size() + 36;
    const std::vector<std::string> both{"a.srt", "b.ssa"};

    std::vector<LoadCase> cases{
        {"a sound trailer", body + Trailer(Hex16(106)), both},
        {"lower-case hexadecimal digits", body + Trailer("000000000000006a"), both},
        {"the marker in lower case", body + Trailer(Hex16(106), "subtitle"), std::nullopt},
        {"the marker in mixed case", body + Trailer(Hex16(106), "SubTitle"), std::nullopt},
        {"a digit that is not hexadecimal", body + Trailer("000000000000006G"), std::nullopt},
        {"a leading space in the digits", body + Trailer(" 00000000000006A"), std::nullopt},
        {"a minus sign in the digits", body + Trailer("-00000000000006A"), std::nullopt},
        {"a 0x prefix in the digits", body + Trailer("0x0000000000006A"), std::nullopt},
        {"a 0x00 in the digits", body + Trailer("00000000\0" "000006A"s), std::nullopt},
        {"an offset one past the end", body + Trailer(Hex16(length + 1)), std::nullopt},
        {"an offset at the end", body + Trailer(Hex16(length)), std::nullopt},
        {"the largest offset", body + Trailer("FFFFFFFFFFFFFFFF"), std::nullopt},
        {"an offset with the sign bit of 32 bits", body + Trailer("0000000080000000"), std::nullopt},
        {"an offset at the trailer", body + Trailer(Hex16(length - 36)), std::nullopt},
        {"an offset inside the trailer", body + Trailer(Hex16(length - 20)), std::nullopt},
        {"an offset leaving a bundle of -1 bytes", body + Trailer(Hex16(length - 45)), std::nullopt},
        {"an offset leaving an empty bundle", body + Trailer(Hex16(length - 46)), std::vector<std::string>{}},
        {"a bundle with no readable entry", video + Chunk("abc") + Trailer(Hex16(106)), std::vector<std::string>{}},
        {"a bundle damaged after its first entry",
         video + Chunk(BundleEntry("a.srt", "xyz") + RawEntry("b.ssa", "-5", "")) + Trailer(Hex16(106)),
         std::vector<std::string>{"a.srt", "b.ssa"}},
        {"no trailer and .SUB only inside the video", video.substr(0, 50) + ".SUB" + video, std::nullopt},
        {"no trailer and a chunk size one short of the end", body + "x", std::nullopt},
        {"no trailer and a chunk whose bundle is damaged",
         video + Chunk(BundleEntry("a.srt", "xyz") + RawEntry("b.ssa", "7", "")), std::nullopt},
    };
    // Any byte of the marker changed is no marker.
    for (std::size_t i = 0; i < 16; ++i) {
        std::string bytes = body + Trailer(Hex16(106));
        bytes[body.size() + i] = static_cast<char>(bytes[body.size() + i] ^ 0x01);
        cases.push_back({"marker byte " + std::to_string(i) + " changed", bytes, std::nullopt});
    }
    // Too short for a trailer: the tail of a sound file, a run of FF, the marker's start.
    const std::string sound = body + Trailer(Hex16(106));
    for (std::size_t n = 0; n < 36; ++n) {
        cases.push_back({std::to_string(n) + " bytes of a trailer's end", sound.substr(sound.size() - n), std::nullopt});
        cases.push_back({std::to_string(n) + " bytes of FF", std::string(n, '\xFF'), std::nullopt});
        cases.push_back({std::to_string(n) + " bytes of a trailer's start", Trailer(Hex16(0)).substr(0, n), std::nullopt});
    }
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
        const std::string extracted = work + "/" + mdlAttachment::kExtractedName;
        WriteFile(video, c.bytes);
        WriteFile(extracted, "previous attachment");

        std::vector<std::string> names{"previous.srt"};
        testsupport::RecordingReporter report;
        const host::Status status = mdlAttachment::LoadAttachment(video, names, PlacesIn(work), report);

        if (c.names) {
            EXPECT_TRUE(status.IsOk()) << status.Message();
            EXPECT_EQ(names, *c.names);
            EXPECT_TRUE(report.messages.empty());
        } else {
            EXPECT_FALSE(status.IsOk());
            EXPECT_EQ(status.Message(), mdlAttachment::kNotFoundMessage);
            EXPECT_EQ(report.messages, std::vector<std::string>{mdlAttachment::kNotFoundMessage});
            EXPECT_EQ(names, std::vector<std::string>{"previous.srt"});
            EXPECT_EQ(ReadFile(extracted), "previous attachment");
        }
        EXPECT_EQ(ReadFile(video), c.bytes);
        EXPECT_EQ(Tree(dir.Path()), (std::set<std::string>{"video.rmvb", "work/", "work/extracted.tmp"}));
    }
}

// ---- Hostile entry names -------------------------------------------------------------------

struct NameCase {
    std::string name;
    std::string safe; // the file name it must be written under
};

std::vector<NameCase> HostileNames()
{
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
        {"a\x01" "b\x1f", "ab"},
        {"new\nline", "newline"},
        {"tab\there", "tabhere"},
        {"x\x7f", "x"},
        {"q\"uote", "q\"uote"},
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
    for (const NameCase& c : HostileNames()) bundle += BundleEntry(c.name, "data " + std::to_string(i++));
    return bundle;
}

TEST(BadInput, HostileNamesAreExtractedOnlyInsideTheTargetFolder)
{
    TempDir dir;
    const std::string work = dir / "work";
    fs::create_directories(work);
    WriteFile(work + "/" + mdlAttachment::kExtractedName, HostileBundle());
    const bool etcHadX = Exists("/etc/x");

    int i = 0;
    for (const NameCase& c : HostileNames()) {
        SCOPED_TRACE("name " + Printable(c.name));
        // Deep enough that "../../x" would still land inside dir.
        const std::string rel = "a/b/target" + std::to_string(i);
        const std::string target = dir / rel;
        fs::create_directories(target);
        const std::set<std::string> before = Tree(dir.Path());

        EXPECT_EQ(mdlPlayer::EntryTarget(target, c.name), target + "/" + c.safe);
        std::string written;
        const host::Status status = mdlPlayer::ExtractEntry(c.name, target, false, PlacesIn(work), written);
        ASSERT_TRUE(status.IsOk()) << status.Message();
        EXPECT_EQ(written, target + "/" + c.safe);
        EXPECT_EQ(ReadFile(target + "/" + c.safe), "data " + std::to_string(i));

        std::set<std::string> expected = before;
        expected.insert(rel + "/" + c.safe);
        EXPECT_EQ(Tree(dir.Path()), expected);
        ++i;
    }
    EXPECT_EQ(Exists("/etc/x"), etcHadX);
}

TEST(BadInput, HostileNamesArePlayedOnlyFromTheTemporaryFolder)
{
    TempDir dir;
    const std::string work = dir / "work";
    const std::string temp = dir / "a/b/temp";
    fs::create_directories(work);
    fs::create_directories(temp);
    WriteFile(work + "/" + mdlAttachment::kExtractedName, HostileBundle());
    // A player that only starts and ends.
    const std::string player = work + "/" + mdlPlayer::kPlayerName;
    WriteFile(player, "#!/bin/sh\nexit 0\n");
    fs::permissions(player, fs::perms::owner_all);
    WriteFile(dir / "video.rmvb", "video");

    std::vector<std::string> names;
    std::set<std::string> expected = Tree(dir.Path());
    // Names that come down to the same file name: each replaces the one before it.
    std::map<std::string, std::string> content;
    int i = 0;
    for (const NameCase& c : HostileNames()) {
        names.push_back(c.name);
        expected.insert("a/b/temp/" + c.safe);
        content[c.safe] = "data " + std::to_string(i++);
    }
    const host::Status status = mdlPlayer::PlayWithSubtitles(dir / "video.rmvb", names, PlacesIn(work, temp + "/"));
    ASSERT_TRUE(status.IsOk()) << status.Message();
    EXPECT_EQ(Tree(dir.Path()), expected);
    for (const auto& [safe, data] : content) EXPECT_EQ(ReadFile(temp + "/" + safe), data) << Printable(safe);
}

std::string ShellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? "'\\''" : std::string(1, c);
    return quoted + "'";
}

TEST(BadInput, CommandLineExtractKeepsHostileNamesInsideItsFolder)
{
    const std::string cli = testsupport::BinFolder() + "/tarnwick-cli";
    ASSERT_TRUE(Exists(cli)) << "tarnwick-cli is built beside the tests";

    // The command line keeps working files in its own folder: run a private copy.
    TempDir dir;
    const std::string program = dir / "program";
    const std::string out = dir / "a/out";
    fs::create_directories(program);
    fs::create_directories(out);
    fs::copy_file(cli, program + "/tarnwick-cli");

    // One name for each way out; each comes down to a different file name.
    const std::vector<NameCase> names{{"../a", "a"},       {"/etc/b", "b"},        {"..\\c", "c"},
                                      {"", "subtitle"},    {"d\x01" "e", "de"},    {"q\"uote", "q\"uote"},
                                      {"new\nline", "newline"}, {"../../f", "f"}};
    std::string bundle;
    for (const NameCase& c : names) bundle += BundleEntry(c.name, "data of " + c.safe);
    const std::string video = testsupport::PatternBytes(300, 3);
    WriteFile(dir / "video.rmvb", video + Chunk(bundle) + Trailer(Hex16(video.size())));

    const std::set<std::string> before = Tree(dir.Path());
    const std::string command = ShellQuoted(program + "/tarnwick-cli") + " extract -d " + ShellQuoted(out) + " " +
                                ShellQuoted(dir / "video.rmvb") + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    std::set<std::string> expected = before;
    for (const NameCase& c : names) {
        expected.insert("a/out/" + c.safe);
        EXPECT_EQ(ReadFile(out + "/" + c.safe), "data of " + c.safe) << Printable(c.name);
    }
    // Its working copy of the attachment stays in its own folder.
    std::set<std::string> left = Tree(dir.Path());
    left.erase("program/" + std::string(mdlAttachment::kExtractedName));
    EXPECT_EQ(left, expected);
}

} // namespace
