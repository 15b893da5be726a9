#include "format/SubtitleKinds.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using subtitlekinds::VobSubHalf;

// The table as the user reads it, written out once: a kind lost, added or moved shows here.
TEST(SubtitleKinds, ListTheCommonSubtitleFiles)
{
    EXPECT_EQ(subtitlekinds::ExtensionList(", "), ".srt, .ssa, .ass, .sub, .idx, .smi, .sami, .vtt, .txt");
    EXPECT_EQ(subtitlekinds::ExtensionList(" or "), ".srt, .ssa, .ass, .sub, .idx, .smi, .sami, .vtt or .txt");
    std::string passedOver;
    for (const subtitlekinds::Kind& kind : subtitlekinds::kKinds)
        if (!kind.BesideVideo) passedOver += kind.Extension;
    EXPECT_EQ(passedOver, "txt") << "the kinds a player does not load beside a video";
}

TEST(SubtitleKinds, TellAKindByTheLastExtensionInAnyLetterCase)
{
    const std::pair<std::string, std::string_view> cases[] = {
        {"a.srt", "srt"},  {"A.SRT", "srt"}, {"a.Sami", "sami"}, {"clip.en.vtt", "vtt"}, {".idx", "idx"},
        {"a.srt.bak", ""}, {"a.srt.", ""},   {"srt", ""},        {"a.rm", ""},           {"a.\xC3\x89", ""},
        {"a.sr", ""},      {"a.srtx", ""},   {"", ""},
    };
    for (const auto& [name, extension] : cases) {
        const subtitlekinds::Kind* kind = subtitlekinds::KindOf(name);
        EXPECT_EQ(kind == nullptr ? std::string_view() : kind->Extension, extension) << name;
    }
    EXPECT_EQ(subtitlekinds::ExtensionOf("a.b.SRT"), "SRT");
    EXPECT_EQ(subtitlekinds::ExtensionOf("none"), "");
    // Only A-Z fold: other letters' cases are other extensions.
    EXPECT_TRUE(subtitlekinds::SameExtension("SsA", "ssa"));
    EXPECT_FALSE(subtitlekinds::SameExtension("\xC3\x89", "\xC3\xA9"));
    EXPECT_FALSE(subtitlekinds::SameExtension("ss", "ssa"));
}

TEST(SubtitleKinds, PairTheHalvesOfAVobSub)
{
    struct Case {
        std::string name;
        VobSubHalf half;
        std::string partner;
    };
    const Case cases[] = {
        {"m.idx", VobSubHalf::Index, "m.sub"},
        {"m.SUB", VobSubHalf::Pictures, "m.idx"},
        {"m.en.Idx", VobSubHalf::Index, "m.en.sub"},
        {".sub", VobSubHalf::Pictures, ".idx"},
        {"m.srt", VobSubHalf::None, ""},
        {"idx", VobSubHalf::None, ""},
        {"m.idx.txt", VobSubHalf::None, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(subtitlekinds::VobSubHalfOf(c.name), c.half) << c.name;
        EXPECT_EQ(subtitlekinds::VobSubPartnerName(c.name), c.partner) << c.name;
    }
    // Both halves are kinds of their own, so the window takes either.
    EXPECT_NE(subtitlekinds::KindOf(std::string("m.") + std::string(subtitlekinds::kVobSubIndex)), nullptr);
    EXPECT_NE(subtitlekinds::KindOf(std::string("m.") + std::string(subtitlekinds::kVobSubPictures)), nullptr);
}

// The other half among the names of one attachment or one folder: its base name the same
// (A-Z in any case), the other half's extension.
TEST(SubtitleKinds, FindTheOtherHalfAmongNames)
{
    const std::vector<std::string> names = {"a.srt", "M.SUB", "m.idx", "n.idx", "n.idx.sub"};
    EXPECT_EQ(subtitlekinds::VobSubPartnerIn("m.idx", names), std::optional<std::size_t>(1));
    EXPECT_EQ(subtitlekinds::VobSubPartnerIn("M.SUB", names), std::optional<std::size_t>(2));
    EXPECT_EQ(subtitlekinds::VobSubPartnerIn("n.idx", names), std::nullopt) << "n.idx.sub is another base name";
    EXPECT_EQ(subtitlekinds::VobSubPartnerIn("a.srt", names), std::nullopt);
    EXPECT_EQ(subtitlekinds::VobSubPartnerIn("x.sub", names), std::nullopt);
}

// The text with backquotes dropped and every run of white space one space, so that a list
// may wrap where the document's lines end.
std::string Flattened(const std::string& Text)
{
    std::string flat;
    for (const char c : Text) {
        if (c == '`') continue;
        const bool space = c == ' ' || c == '\n' || c == '\t';
        if (space && (flat.empty() || flat.back() == ' ')) continue;
        flat += space ? ' ' : c;
    }
    return flat;
}

// The documents name the kinds as the table has them: the whole list, not a part of it.
TEST(SubtitleKinds, TheDocumentsListTheTable)
{
    std::string roff = ".Pa";
    for (const subtitlekinds::Kind& kind : subtitlekinds::kKinds)
        (roff += roff.size() == 3 ? " ." : " , .") += kind.Extension;
    const std::string prose = subtitlekinds::ExtensionList(", ");
    const std::pair<const char*, std::string> documents[] = {
        {"README.md", prose},
        {"packaging/org.tarnwick.Tarnwick.metainfo.xml", prose},
        {"packaging/windows/README.txt", prose},
        {"packaging/CMakeLists.txt", prose}, // the Debian package's description
        {"packaging/tarnwick.1", roff},
        {"packaging/tarnwick-cli.1", roff},
    };
    for (const auto& [path, list] : documents) {
        const std::string text = Flattened(testsupport::ReadFile(std::string(TARNWICK_SOURCE_DIR) + "/" + path));
        ASSERT_FALSE(text.empty()) << path;
        const std::string said = "the common subtitle files: " + list;
        const std::size_t at = text.find(said);
        ASSERT_NE(at, std::string::npos) << path << " does not say: " << said;
        const std::size_t after = text.find_first_not_of(' ', at + said.size());
        EXPECT_TRUE(after == std::string::npos || text[after] != ',') << path << " lists more kinds";
    }
}

} // namespace
