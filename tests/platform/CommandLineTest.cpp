// The Windows command line the player is started with: every argument must come back whole
// when the started program splits it by the Microsoft rules.
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include "platform/windows/Text.h"

#include <windows.h>

#include <shellapi.h>
#endif

namespace {

struct QuoteCase {
    std::string argument;
    std::string quoted;
};

const std::vector<QuoteCase>& QuoteCases()
{
    static const std::vector<QuoteCase> cases{
        {"plain", "plain"},
        {"/sub", "/sub"},
        {"C:\\films\\clip.rmvb", "C:\\films\\clip.rmvb"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"tab\there", "\"tab\there\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"\"", "\"\\\"\""},
        // Backslashes are doubled only where a quote follows them.
        {"C:\\my films\\", "\"C:\\my films\\\\\""},
        {"a\\\\b c", "\"a\\\\b c\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"trailing\\", "trailing\\"},
        {"\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87.srt", "\"\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87.srt\""},
    };
    return cases;
}

TEST(CommandLine, QuotesOnlyWhatNeedsQuoting)
{
    for (const QuoteCase& c : QuoteCases()) EXPECT_EQ(platform::QuoteArgument(c.argument), c.quoted) << c.argument;
    EXPECT_EQ(
        platform::CommandLine("C:\\Program Files\\p\\mplayerc.exe", {"C:\\v.rmvb", "/sub", "C:\\t\\a b.srt", "/PLAY"}),
        "\"C:\\Program Files\\p\\mplayerc.exe\" C:\\v.rmvb /sub \"C:\\t\\a b.srt\" /PLAY");
}

#ifdef _WIN32
using platform::windows::Wide;

// The system's own splitter is the judge: what it reads back must be what went in.
TEST(CommandLine, SplitsBackIntoTheSameArguments)
{
    std::vector<std::string> arguments;
    for (const QuoteCase& c : QuoteCases()) arguments.push_back(c.argument);
    const std::string program = "C:\\Program Files\\Tarn wick\\mplayerc.exe";
    int count = 0;
    wchar_t** split = ::CommandLineToArgvW(Wide(platform::CommandLine(program, arguments)).c_str(), &count);
    ASSERT_NE(split, nullptr);
    ASSERT_EQ(count, static_cast<int>(arguments.size() + 1));
    EXPECT_EQ(std::wstring(split[0]), Wide(program));
    for (std::size_t i = 0; i < arguments.size(); ++i)
        EXPECT_EQ(std::wstring(split[i + 1]), Wide(arguments[i])) << "argument " << i << ": " << arguments[i];
    ::LocalFree(split);
}
#endif

} // namespace
