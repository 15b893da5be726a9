#include "ops/BundlePlan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
