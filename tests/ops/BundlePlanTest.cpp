#include "ops/BundlePlan.h"

#include "platform/File.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace ops;
using testsupport::BundleEntry;
using testsupport::ReadFile;
using testsupport::WriteFile;

TEST(SameName, NamesBothPathsOfTheFirstClash)
{
    EXPECT_EQ(CheckDistinctNames({"/x/a.srt", "/y/b.srt", "c/A.SRT", "b.srt"}).Message(),
              "Can't attach both \"/x/a.srt\" and \"c/A.SRT\": they would have the same name \"a.srt\"");
    EXPECT_TRUE(CheckDistinctNames({"/x/a.srt", "/x/a.srt.1", "a.ssa", "\xE9.srt", "\xC9.srt"}).IsOk());
}

TEST(BundleWriting, RefusesEntriesNoReaderCouldRead)
{
    testsupport::TempDir dir;
    const std::string source = dir / "s.srt";
    WriteFile(source, "data");
    struct Case {
        std::string name;
        std::int64_t size;
    };
    for (const Case& c : {Case{std::string(256, 'n'), 4}, Case{std::string("a\0b", 3), 4}, Case{"s.srt", 2147483648}}) {
        ops::Planned entry;
        entry.Name = c.name;
        entry.Size = c.size;
        entry.SourcePath = source;
        const std::string bundle = dir / "bundle";
        WriteFile(bundle, "");
        platform::File file;
        ASSERT_TRUE(file.Open(bundle, platform::File::Mode::ReadWrite).IsOk());
        const platform::Status status = ops::WriteBundle({entry}, file);
        EXPECT_FALSE(status.IsOk());
        EXPECT_NE(status.Message().find("\"" + source + "\""), std::string::npos) << status.Message();
    }
    // A name of 255 bytes is the longest that still reads.
    ops::Planned longest;
    longest.Name = std::string(255, 'n');
    longest.Size = 4;
    longest.SourcePath = source;
    const std::string bundle = dir / "bundle";
    WriteFile(bundle, "");
    platform::File file;
    ASSERT_TRUE(file.Open(bundle, platform::File::Mode::ReadWrite).IsOk());
    ASSERT_TRUE(ops::WriteBundle({longest}, file).IsOk());
    EXPECT_EQ(ReadFile(bundle), BundleEntry(std::string(255, 'n'), "data"));
    EXPECT_EQ(ops::PlannedLength({longest}), static_cast<std::int64_t>(ReadFile(bundle).size()));
}

TEST(BundleWriting, ChecksThePlannedBundleAgainstTheChunkBeforeAnythingIsWritten)
{
    // The chunk's 32-bit size counts its 10-byte header too: at most 2,147,483,637 bundle
    // bytes. "a.srt", 0x00, ten digits and 0x00 take 17 of them.
    auto entry = [](const std::string& name, std::int64_t size) {
        ops::Planned p;
        p.Name = name;
        p.Size = size;
        return p;
    };
    struct Case {
        std::vector<ops::Planned> plan;
        std::int64_t length;
        bool fits;
    };
    const Case cases[] = {
        {{entry("a.srt", 2147483620)}, 2147483637, true},
        {{entry("a.srt", 2147483621)}, 2147483638, false},
        // Every entry counts, its header included: "b", 0x00, "1", 0x00 and one byte are 5.
        {{entry("b", 1), entry("a.srt", 2147483616)}, 2147483638, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(ops::PlannedLength(c.plan), c.length);
        const platform::Status status = ops::CheckFits("v.rmvb", "the bundle would hold", c.plan);
        EXPECT_EQ(status.IsOk(), c.fits);
        if (!c.fits) {
            EXPECT_EQ(status.Message(), "The subtitles are too large to attach to \"v.rmvb\": the bundle would hold " +
                                            std::to_string(c.length) + " bytes, at most 2147483637 fit in the chunk");
        }
    }
}

using Names = std::vector<std::string>;

// The placement written as the names in output order, a kept entry marked by a "=".
std::vector<std::string> Placed(const Names& Kept, const Names& Files)
{
    std::vector<std::string> order;
    for (const ops::Place& place : ops::PlaceEntries(Kept, Files))
        order.push_back(place.Kept ? "=" + Kept.at(place.Index) : Files.at(place.Index));
    return order;
}

// Kept entries stay in order; a file of an entry's name takes its place under its own
// name, the first such entry first; the other files follow in their order.
TEST(PlaceEntries, PutsFilesInTheirNamesakesPlacesAndTheRestAfter)
{
    struct Case {
        Names kept, files, order;
    };
    const Case cases[] = {
        {{}, {}, {}},
        {{"a.srt", "b.ssa"}, {}, {"=a.srt", "=b.ssa"}},
        {{}, {"x.srt", "y.srt"}, {"x.srt", "y.srt"}},
        {{"a.srt", "b.ssa"}, {"c.ass"}, {"=a.srt", "=b.ssa", "c.ass"}},
        {{"a.srt", "b.ssa", "c.ass"}, {"d.vtt", "B.SSA"}, {"=a.srt", "B.SSA", "=c.ass", "d.vtt"}},
        // Entries of one name are given up in turn, the one a lookup reaches first.
        {{"a.srt", "x.idx", "A.srt"}, {"a.SRT"}, {"a.SRT", "=x.idx", "=A.srt"}},
        {{"a.srt", "A.srt"}, {"a.srt", "A.SRT", "a.Srt"}, {"a.srt", "A.SRT", "a.Srt"}},
        // Only A-Z fold.
        {{"\xC3\xA9.srt"}, {"\xC3\x89.srt"}, {"=\xC3\xA9.srt", "\xC3\x89.srt"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Placed(c.kept, c.files), c.order) << ::testing::PrintToString(c.files);
}

} // namespace
