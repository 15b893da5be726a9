#include "format/EntryName.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
