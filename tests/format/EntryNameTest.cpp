#include "format/EntryName.h"

#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(EntryName, TellsUtf8FromOtherBytes)
{
    const std::vector<std::pair<std::string, bool>> cases{
        {"", true},
        {"a.srt", true},
        {"\xC3\xA9t\xC3\xA9.srt", true},        // "été.srt"
        {"\xE4\xB8\xAD\xE6\x96\x87.ssa", true}, // "中文.ssa"
        {"\xF0\x9F\x8E\xAC.sub", true},         // U+1F3AC
        {"\xE9t\xE9.srt", false},               // code page 1252
        {"\xC0\xAF", false},                    // overlong '/'
        {"\xED\xA0\x80", false},                // a surrogate
        {"\xF4\x90\x80\x80", false},            // above U+10FFFF
        {"a\xE2\x82", false},                   // cut short by the end
        {"\x80"
         "a",
         false}, // a stray continuation byte
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(bundle::IsValidUtf8(text), valid) << text;
#ifndef _WIN32
    // Without a code page a name is shown and extracted as it is stored.
    ASSERT_TRUE(platform::SetNameCodePage(""));
    EXPECT_EQ(bundle::NameText("\xE9t\xE9.srt"), "\xE9t\xE9.srt");
#endif
    EXPECT_EQ(bundle::NameText("\xE4\xB8\xAD\xE6\x96\x87.ssa"), "\xE4\xB8\xAD\xE6\x96\x87.ssa");
}

// A NAME that some stored name is, byte for byte, finds that entry alone: a GBK name whose
// text reads the same as a UTF-8 one is not taken with it (the window gives stored bytes).
TEST(EntryName, ANameGivenByItsBytesTakesNoOtherEntry)
{
    ASSERT_TRUE(platform::SetNameCodePage("CP936"));
    const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87.srt"; // "中文.srt"
    const std::string gbk = "\xD6\xD0\xCE\xC4.srt";          // the same text in GBK
    const std::vector<std::string> both{gbk, utf8};
    const bundle::NameLookup byUtf8(both, utf8);
    EXPECT_TRUE(byUtf8.Matches(utf8));
    EXPECT_FALSE(byUtf8.Matches(gbk));
    const bundle::NameLookup byGbk(both, gbk);
    EXPECT_TRUE(byGbk.Matches(gbk));
    EXPECT_FALSE(byGbk.Matches(utf8));
    // Where no stored name is the given bytes, the text finds the GBK entry.
    const bundle::NameLookup byText(std::vector<std::string>{gbk}, utf8);
    EXPECT_TRUE(byText.Matches(gbk));
    ASSERT_TRUE(platform::SetNameCodePage(""));
}

// A name in a code page of its own: GBK "中文字幕.srt", Big5 "中文字幕.srt", Shift-JIS
// "字幕です.srt"; a UTF-8 name is never read in one.
TEST(EntryName, ReadsOtherNamesInTheNamedCodePage)
{
    struct Case {
        const char* codePage;
        std::string stored;
        std::string text;
    };
    const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xE5\xB9\x95.srt";
    const Case cases[] = {
        {"CP936", "\xD6\xD0\xCE\xC4\xD7\xD6\xC4\xBB.srt", chinese},
        {"CP950", "\xA4\xA4\xA4\xE5\xA6\x72\xB9\xF5.srt", chinese},
        {"CP932", "\x8E\x9A\x96\x8B\x82\xC5\x82\xB7.srt", "\xE5\xAD\x97\xE5\xB9\x95\xE3\x81\xA7\xE3\x81\x99.srt"},
        {"CP1251", "\xF1\xF3\xE1.srt", "\xD1\x81\xD1\x83\xD0\xB1.srt"}, // "суб.srt"
        {"CP936", chinese, chinese},
        // Shift-JIS's second half ends too soon: not read, but kept as stored.
        {"CP932", "\x8E\x9A\x96.srt", "\x8E\x9A\x96.srt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        ASSERT_TRUE(platform::SetNameCodePage(c.codePage));
        EXPECT_EQ(bundle::NameText(c.stored), c.text);
        // Found under its text and its bytes, A-Z in either case.
        EXPECT_TRUE(bundle::NameMatches(c.stored, c.text));
        EXPECT_TRUE(bundle::NameMatches(c.stored, c.stored));
        EXPECT_TRUE(bundle::NameMatches(c.stored, c.text.substr(0, c.text.size() - 3) + "SRT"));
        EXPECT_FALSE(bundle::NameMatches(c.stored, "x" + c.text));
    }
    // A byte that none of them has a character for keeps the name as it is stored.
    for (const char* codePage : {"CP932", "CP950", "CP936"}) {
        ASSERT_TRUE(platform::SetNameCodePage(codePage));
        EXPECT_EQ(bundle::NameText("\xFF\xFF.srt"), "\xFF\xFF.srt") << codePage;
        EXPECT_EQ(bundle::EscapedText(bundle::NameText("\xFF\xFF.srt"), bundle::C1Controls::Escape), "\\xFF\\xFF.srt");
    }
    EXPECT_FALSE(platform::SetNameCodePage("CP-no-such"));
    EXPECT_EQ(bundle::NameText(cases[0].stored), chinese) << "the last one named still holds";
#ifndef _WIN32
    // Without a code page the text of a name is its bytes: only those find it.
    ASSERT_TRUE(platform::SetNameCodePage(""));
    EXPECT_EQ(bundle::NameText(cases[0].stored), cases[0].stored);
    EXPECT_FALSE(bundle::NameMatches(cases[0].stored, chinese));
    EXPECT_TRUE(bundle::NameMatches(cases[0].stored, cases[0].stored));
#endif
    // The later tests of this program read names as the system does.
    EXPECT_TRUE(platform::SetNameCodePage(""));
}

using bundle::C1Controls;

// What shows a name sees every byte of it: the controls and the bytes that are not UTF-8
// as \xHH, each byte of a sequence on its own; the C1 controls only where asked.
TEST(EscapedText, ShowsControlsAndInvalidBytes)
{
    struct Case {
        std::string text;
        std::string kept;         // C1Controls::Keep
        std::string escaped = ""; // C1Controls::Escape, where it differs
    };
    const Case cases[] = {
        {"a.srt", "a.srt"},
        {"caf\xC3\xA9.srt", "caf\xC3\xA9.srt"},           // UTF-8 stays as it is
        {"\xF0\x9F\x98\x80.ssa", "\xF0\x9F\x98\x80.ssa"}, // four bytes
        {"a\nb\x7F\t", "a\\x0Ab\\x7F\\x09"},
        {"\x1B]0;x\x07", "\\x1B]0;x\\x07"},
        {"caf\xE9.srt", "caf\\xE9.srt"},
        {"\xC0\xAF", "\\xC0\\xAF"},                   // overlong
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},          // surrogate
        {"x\xE2\x82", "x\\xE2\\x82"},                 // cut short
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"}, // beyond U+10FFFF
        {"\x80", "\\x80"},                            // a stray continuation byte
        // U+0080, U+009B (a terminal's CSI) and U+009F are C1; U+00A0 is not.
        {"a\xC2\x80", "a\xC2\x80", "a\\xC2\\x80"},
        {"\xC2\x9B"
         "2J",
         "\xC2\x9B"
         "2J",
         "\\xC2\\x9B"
         "2J"},
        {"\xC2\x9F\xC2\xA0", "\xC2\x9F\xC2\xA0", "\\xC2\\x9F\xC2\xA0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bundle::EscapedText(c.text, C1Controls::Keep), c.kept) << c.text;
        EXPECT_EQ(bundle::EscapedText(c.text, C1Controls::Escape), c.escaped.empty() ? c.kept : c.escaped) << c.text;
    }
}

} // namespace
