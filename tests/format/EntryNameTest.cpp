#include "format/EntryName.h"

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
    // Here a name is shown and extracted as it is stored.
    EXPECT_EQ(bundle::NameText("\xE9t\xE9.srt"), "\xE9t\xE9.srt");
#endif
    EXPECT_EQ(bundle::NameText("\xE4\xB8\xAD\xE6\x96\x87.ssa"), "\xE4\xB8\xAD\xE6\x96\x87.ssa");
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
