// The command line driven in-process: how arguments are understood, usage errors, help and
// version, and the one-message rule on failures.

#include "cli/Cli.h"
#include "CliHarness.h"
#include "container/mdlAttachment.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using Cli::Action;
using testsupport::TempDir;

struct ParseCase {
    std::vector<std::string> Args;
    Action What;
    std::string Video;
    std::vector<std::string> Paths;
    std::string Output = "";
    bool Quiet = false;
    std::string Folder = ".";
    bool Replace = false;
};

TEST(CliParse, UnderstandsEveryCommandAndOptionSpelling)
{
    const std::vector<ParseCase> cases = {
        {{"mux", "v.rm", "a.srt"}, Action::Mux, "v.rm", {"a.srt"}},
        {{"mux", "-q", "-o", "out.rmvb", "v.rm", "a.srt", "b.ssa"}, Action::Mux, "v.rm", {"a.srt", "b.ssa"}, "out.rmvb", true},
        // Options may follow the operands, take their value glued on, or be grouped.
        {{"mux", "v.rm", "-oout.rmvb", "a.srt", "-q"}, Action::Mux, "v.rm", {"a.srt"}, "out.rmvb", true},
        {{"mux", "-qo", "o.rm", "v.rm", "a.srt"}, Action::Mux, "v.rm", {"a.srt"}, "o.rm", true},
        // After "--" a leading '-' is part of a file name; a lone "-" is always one.
        {{"mux", "--", "-v.rm", "-q"}, Action::Mux, "-v.rm", {"-q"}},
        {{"mux", "v.rm", "-"}, Action::Mux, "v.rm", {"-"}},
        {{"mux", "-o", "-x.rm", "v.rm", "a"}, Action::Mux, "v.rm", {"a"}, "-x.rm"},
        {{"list", "v.rm"}, Action::List, "v.rm", {}},
        {{"extract", "v.rm"}, Action::Extract, "v.rm", {}},
        {{"extract", "-f", "-d", "dir", "v.rm", "a.srt", "B.SSA"}, Action::Extract, "v.rm", {"a.srt", "B.SSA"}, "", false, "dir", true},
        {{"extract", "-fddir", "v.rm"}, Action::Extract, "v.rm", {}, "", false, "dir", true},
        {{"play", "v.rm"}, Action::Play, "v.rm", {}},
        {{"--help"}, Action::Help, "", {}},
        {{"-h"}, Action::Help, "", {}},
        {{"extract", "v.rm", "--help"}, Action::Help, "", {}},
        {{"--version"}, Action::Version, "", {}},
    };
    for (const ParseCase& c : cases) {
        std::string shown;
        for (const auto& a : c.Args) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        const Cli::Parsed parsed = Cli::ParseArguments(c.Args);
        ASSERT_EQ(parsed.UsageError, "");
        const Cli::Invocation& call = parsed.Call;
        EXPECT_EQ(call.What, c.What);
        EXPECT_EQ(call.Video, c.Video);
        EXPECT_EQ(call.Paths, c.Paths);
        EXPECT_EQ(call.Output, c.Output);
        EXPECT_EQ(call.Quiet, c.Quiet);
        EXPECT_EQ(call.Folder, c.Folder);
        EXPECT_EQ(call.Replace, c.Replace);
    }
}

struct UsageCase {
    std::vector<std::string> Args;
    std::string Error;
    std::string UsageLine; // the usage shown after the error
};

TEST(CliParse, UsageErrorsExitTwoWithAHintAndTouchNothing)
{
    const std::string general = "Usage: tarnwick-cli mux|list|extract|play";
    const std::string mux = "Usage: tarnwick-cli mux [-q] [-o OUTPUT] VIDEO SUBTITLE...";
    const std::string list = "Usage: tarnwick-cli list VIDEO";
    const std::string extract = "Usage: tarnwick-cli extract [-d DIR] [-f] VIDEO [NAME]...";
    const std::string play = "Usage: tarnwick-cli play VIDEO";
    const std::vector<UsageCase> cases = {
        {{}, "missing command", general},
        {{"frobnicate", "v.rm"}, "unknown command 'frobnicate'", general},
        {{"--bogus"}, "unknown option '--bogus'", general},
        {{"MUX", "v.rm", "a.srt"}, "unknown command 'MUX'", general},
        {{"mux"}, "missing VIDEO", mux},
        {{"mux", "v.rm"}, mdlAttachment::kNoSubtitleMessage, mux},
        {{"mux", "v.rm", "a.srt", "-o"}, "option '-o' needs a value", mux},
        {{"mux", "-o", "", "v.rm", "a.srt"}, "option '-o' needs a value", mux},
        {{"mux", "-x", "v.rm", "a.srt"}, "unknown option '-x'", mux},
        {{"mux", "-f", "v.rm", "a.srt"}, "unknown option '-f'", mux},
        {{"mux", "--quiet", "v.rm", "a.srt"}, "unknown option '--quiet'", mux},
        {{"mux", "", "a.srt"}, "empty VIDEO path", mux},
        {{"list"}, "missing VIDEO", list},
        {{"list", "a.rm", "b.rm"}, "too many arguments", list},
        {{"list", ""}, "empty VIDEO path", list},
        {{"list", "-q", "v.rm"}, "unknown option '-q'", list},
        {{"extract", "-d"}, "option '-d' needs a value", extract},
        {{"extract", "-o", "x", "v.rm"}, "unknown option '-o'", extract},
        {{"extract"}, "missing VIDEO", extract},
        {{"play", "a.rm", "b.rm"}, "too many arguments", play},
        {{"play"}, "missing VIDEO", play},
    };
    TempDir work;
    const host::Folders places{work.Path(), work.Path(), work.Path() + "/"};
    for (const UsageCase& c : cases) {
        std::string shown;
        for (const auto& a : c.Args) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        EXPECT_EQ(Cli::ParseArguments(c.Args).UsageError, c.Error);

        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(Cli::Run(c.Args, places, out, err), Cli::kExitUsage);
        EXPECT_EQ(out.str(), "");
        const auto lines = clitest::Lines(err.str());
        ASSERT_EQ(lines.size(), 3u) << err.str();
        EXPECT_EQ(lines[0], "tarnwick-cli: " + c.Error);
        EXPECT_EQ(lines[1].rfind(c.UsageLine, 0), 0u) << lines[1];
        EXPECT_EQ(lines[2], "Try 'tarnwick-cli --help' for more information.");
    }
    EXPECT_TRUE(clitest::Entries(work.Path()).empty());
}

TEST(CliRun, HelpAndVersionGoToStandardOutput)
{
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(Cli::Run({"--help"}, out, err), Cli::kExitOk);
    EXPECT_EQ(err.str(), "");
    for (const char* line : {"tarnwick-cli mux [-q] [-o OUTPUT] VIDEO SUBTITLE...", "tarnwick-cli list VIDEO",
                             "tarnwick-cli extract [-d DIR] [-f] VIDEO [NAME]...", "tarnwick-cli play VIDEO",
                             "--version", "Exit status"})
        EXPECT_NE(out.str().find(line), std::string::npos) << line;

    std::ostringstream version;
    EXPECT_EQ(Cli::Run({"--version"}, version, err), Cli::kExitOk);
    EXPECT_EQ(version.str(), std::string("tarnwick-cli ") + TARNWICK_VERSION + "\n");
    EXPECT_EQ(err.str(), "");
}

// A video with an attachment made by hand, so that these cases do not depend on mux.
class CliInProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        places_ = host::Folders{work_.Path(), work_.Path(), work_.Path() + "/"};
        testsupport::WriteFile(video_, clitest::Attached(testsupport::PatternBytes(5000),
                                                         clitest::Bundle({{"a.srt", "one"}, {"B.ssa", ""}, {"c.sub", "three"}})));
        testsupport::WriteFile(plain_, testsupport::PatternBytes(100, 2));
    }

    int Run(const std::vector<std::string>& args)
    {
        out_.str("");
        err_.str("");
        return Cli::Run(args, places_, out_, err_);
    }

    TempDir work_;
    TempDir files_;
    host::Folders places_;
    std::string video_ = files_ / "clip.rmvb";
    std::string plain_ = files_ / "plain.rm";
    std::ostringstream out_;
    std::ostringstream err_;
};

TEST_F(CliInProcess, ListPrintsTheNamesInStoredOrder)
{
    EXPECT_EQ(Run({"list", video_}), Cli::kExitOk) << err_.str();
    EXPECT_EQ(out_.str(), "a.srt\nB.ssa\nc.sub\n");
    EXPECT_EQ(err_.str(), "");
}

TEST_F(CliInProcess, ExtractWritesWhatWasAskedForMatchingNamesIgnoringCase)
{
    TempDir into;
    EXPECT_EQ(Run({"extract", "-d", into.Path(), video_, "C.SUB", "a.srt", "a.srt"}), Cli::kExitOk) << err_.str();
    EXPECT_EQ(clitest::Entries(into.Path()), (std::vector<std::string>{"C.SUB", "a.srt"}));
    EXPECT_EQ(testsupport::ReadFile(into / "C.SUB"), "three");
    EXPECT_EQ(testsupport::ReadFile(into / "a.srt"), "one");
    EXPECT_EQ(out_.str(), "");
}

TEST_F(CliInProcess, EveryFailureIsOneMessageAndExitOne)
{
    TempDir into;
    testsupport::WriteFile(into / "a.srt", "mine");
    const std::string missing = files_ / "missing.rmvb";
    struct Case {
        std::vector<std::string> Args;
        std::vector<std::string> Mentions;
    };
    const std::vector<Case> cases = {
        {{"list", missing}, {missing}},
        {{"list", plain_}, {mdlAttachment::kNotFoundMessage}},
        {{"extract", plain_}, {mdlAttachment::kNotFoundMessage}},
        {{"play", plain_}, {mdlAttachment::kNotFoundMessage}},
        {{"extract", "-d", into.Path(), video_, "c.sub", "nothere.srt"}, {"nothere.srt", video_}},
        {{"extract", "-d", into.Path(), video_, "a.srt"}, {into / "a.srt"}},
        {{"mux", "-q", "-o", files_ / "o.rmvb", missing, plain_}, {missing}},
        {{"mux", "-q", "-o", video_, video_, plain_}, {mdlAttachment::kSameFileMessage}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args[0] + " " + c.Args[1]);
        EXPECT_EQ(Run(c.Args), Cli::kExitFailure);
        EXPECT_EQ(out_.str(), "");
        const auto lines = clitest::Lines(err_.str());
        ASSERT_EQ(lines.size(), 1u) << err_.str();
        EXPECT_EQ(lines[0].rfind("tarnwick-cli: ", 0), 0u) << lines[0];
        for (const std::string& m : c.Mentions) EXPECT_NE(lines[0].find(m), std::string::npos) << lines[0];
    }
    // The unknown name was caught before anything was written; the existing file stayed.
    EXPECT_EQ(clitest::Entries(into.Path()), std::vector<std::string>{"a.srt"});
    EXPECT_EQ(testsupport::ReadFile(into / "a.srt"), "mine");
    EXPECT_FALSE(testsupport::Exists(files_ / "o.rmvb"));
}

} // namespace
