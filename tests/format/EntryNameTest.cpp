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

} // namespace
