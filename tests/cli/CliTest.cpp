// The command line driven in-process: how arguments are understood, usage errors, help and
// version, and the one-message rule on failures.

#include "cli/Cli.h"
#include "CliHarness.h"
#include "format/Attachment.h"
#include "ops/BundlePlan.h"
#include "ops/Edit.h"
#include "ops/Extract.h"
#include "ops/Load.h"
#include "ops/Locate.h"
#include "ops/Messages.h"
#include "ops/Mux.h"
#include "platform/File.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using cli::Action;
using testsupport::TempDir;

struct ParseCase {
    std::vector<std::string> Args;
    Action What;
    std::string Video;
    std::vector<std::string> Paths;
    std::string Output = "";
    bool Quiet = false;
    std::string Folder = "";
    bool Replace = false;
    bool Sizes = false;
    bool All = false;
};

TEST(CliParse, UnderstandsEveryCommandAndOptionSpelling)
{
    const std::vector<ParseCase> cases = {
        {{"mux", "v.rm", "a.srt"}, Action::Mux, "v.rm", {"a.srt"}},
        {{"mux", "-q", "-o", "out.rmvb", "v.rm", "a.srt", "b.ssa"},
         Action::Mux,
         "v.rm",
         {"a.srt", "b.ssa"},
         "out.rmvb",
         true},
        // Options may follow the operands, take their value glued on, or be grouped.
        {{"mux", "v.rm", "-oout.rmvb", "a.srt", "-q"}, Action::Mux, "v.rm", {"a.srt"}, "out.rmvb", true},
        {{"mux", "-qo", "o.rm", "v.rm", "a.srt"}, Action::Mux, "v.rm", {"a.srt"}, "o.rm", true},
        // After "--" a leading '-' is part of a file name; a lone "-" is always one.
        {{"mux", "--", "-v.rm", "-q"}, Action::Mux, "-v.rm", {"-q"}},
        {{"mux", "--name", "n.srt", "v.rm", "-"}, Action::Mux, "v.rm", {"-"}},
        // Long options beside the short ones, their value as the next argument or after "=".
        {{"mux", "--quiet", "--force", "--output", "o.rm", "v.rm", "a"},
         Action::Mux,
         "v.rm",
         {"a"},
         "o.rm",
         true,
         "",
         true},
        {{"mux", "--output=o.rm", "v.rm", "a"}, Action::Mux, "v.rm", {"a"}, "o.rm"},
        {{"mux", "--output=-o.rm", "v.rm", "--", "--quiet"}, Action::Mux, "v.rm", {"--quiet"}, "-o.rm"},
        {{"add", "--quiet", "v.rm", "a"}, Action::Add, "v.rm", {"a"}, "", true},
        {{"list", "--long", "v.rm"}, Action::List, "v.rm", {}, "", false, "", false, true},
        {{"extract", "--force", "--directory", "d", "v.rm"}, Action::Extract, "v.rm", {}, "", false, "d", true},
        {{"extract", "-o", "-", "v.rm", "a.srt"}, Action::Extract, "v.rm", {"a.srt"}, "-"},
        {{"play", "v.rm", "b.srt"}, Action::Play, "v.rm", {"b.srt"}},
        {{"mux", "-o", "-x.rm", "v.rm", "a"}, Action::Mux, "v.rm", {"a"}, "-x.rm"},
        {{"mux", "-qf", "v.rm", "a"}, Action::Mux, "v.rm", {"a"}, "", true, "", true},
        {{"add", "v.rm", "a.srt", "b.ssa"}, Action::Add, "v.rm", {"a.srt", "b.ssa"}},
        {{"add", "v.rm", "-q", "a.srt"}, Action::Add, "v.rm", {"a.srt"}, "", true},
        {{"remove", "v.rm", "a.srt", "B.SSA"}, Action::Remove, "v.rm", {"a.srt", "B.SSA"}},
        {{"remove", "--all", "v.rm"}, Action::Remove, "v.rm", {}, "", false, "", false, false, true},
        {{"remove", "v.rm", "--all"}, Action::Remove, "v.rm", {}, "", false, "", false, false, true},
        // After "--" even "--all" is an entry name.
        {{"remove", "v.rm", "--", "--all"}, Action::Remove, "v.rm", {"--all"}},
        {{"list", "v.rm"}, Action::List, "v.rm", {}},
        {{"list", "-l", "v.rm"}, Action::List, "v.rm", {}, "", false, "", false, true},
        {{"extract", "v.rm"}, Action::Extract, "v.rm", {}},
        {{"extract", "-f", "-d", "dir", "v.rm", "a.srt", "B.SSA"},
         Action::Extract,
         "v.rm",
         {"a.srt", "B.SSA"},
         "",
         false,
         "dir",
         true},
        {{"extract", "-fddir", "v.rm"}, Action::Extract, "v.rm", {}, "", false, "dir", true},
        {{"play", "v.rm"}, Action::Play, "v.rm", {}},
        {{"--help"}, Action::Help, "", {}},
        {{"-h"}, Action::Help, "", {}},
        {{"extract", "v.rm", "--help"}, Action::Help, "", {}},
        {{"--version"}, Action::Version, "", {}},
        {{"help"}, Action::Help, "", {}},
        {{"help", "mux"}, Action::Help, "", {}},
        {{"help", "--help"}, Action::Help, "", {}},
#ifdef _WIN32
        {{"/?"}, Action::Help, "", {}},
#endif
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(clitest::Shown(c.Args));
        const cli::Parsed parsed = cli::ParseArguments(c.Args);
        ASSERT_EQ(parsed.UsageError, "");
        const cli::Invocation& call = parsed.Call;
        EXPECT_EQ(call.What, c.What);
        EXPECT_EQ(call.Video, c.Video);
        EXPECT_EQ(call.Paths, c.Paths);
        EXPECT_EQ(call.Output, c.Output);
        EXPECT_EQ(call.Quiet, c.Quiet);
        EXPECT_EQ(call.Folder, c.Folder);
        EXPECT_EQ(call.Replace, c.Replace);
        EXPECT_EQ(call.Sizes, c.Sizes);
        EXPECT_EQ(call.All, c.All);
    }
}

struct UsageCase {
    std::vector<std::string> Args;
    std::string Error;
    std::string UsageLine;      // the usage shown after the error
    std::string OtherLine = ""; // a second form of the command, shown after the first
};

TEST(CliParse, UsageErrorsExitTwoWithAHintAndTouchNothing)
{
    const std::string general = "Usage: tarnwick-cli mux|add|remove|list|extract|play";
    const std::string mux = "Usage: tarnwick-cli mux [-q] [-f] [-o OUTPUT] [--name NAME] VIDEO SUBTITLE...";
    const std::string muxEach = "   or: tarnwick-cli mux --each [-q] [-f] [-j N] [-d DIR] [-s SUBTITLE]... VIDEO...";
    const std::string add = "Usage: tarnwick-cli add [-q] VIDEO SUBTITLE...";
    const std::string addEach = "   or: tarnwick-cli add --each [-q] [-j N] [-s SUBTITLE]... VIDEO...";
    const std::string remove = "Usage: tarnwick-cli remove VIDEO NAME...";
    const std::string removeAll = "   or: tarnwick-cli remove --all VIDEO";
    const std::string list = "Usage: tarnwick-cli list [-l] [-0] [--json] VIDEO...";
    const std::string extract = "Usage: tarnwick-cli extract [-d DIR] [-f] [-o FILE] VIDEO [NAME]...";
    const std::string extractEach = "   or: tarnwick-cli extract --each [-d DIR] [-f] VIDEO...";
    const std::string play = "Usage: tarnwick-cli play VIDEO [NAME]";
    const std::vector<UsageCase> cases = {
        {{}, "missing command", general},
        {{"frobnicate", "v.rm"}, "unknown command 'frobnicate'", general},
        {{"--bogus"}, "unknown option '--bogus'", general},
        {{"MUX", "v.rm", "a.srt"}, "unknown command 'MUX'", general},
        {{"mux"}, "missing VIDEO", mux, muxEach},
        {{"mux", "v.rm"}, ops::kNoSubtitleMessage, mux, muxEach},
        {{"mux", "v.rm", "a.srt", "-o"}, "option '-o' needs a value", mux, muxEach},
        {{"mux", "-o", "", "v.rm", "a.srt"}, "option '-o' needs a value", mux, muxEach},
        {{"mux", "-x", "v.rm", "a.srt"}, "unknown option '-x'", mux, muxEach},
        {{"mux", "-l", "v.rm", "a.srt"}, "unknown option '-l'", mux, muxEach},
        {{"mux", "--quite", "v.rm", "a.srt"}, "unknown option '--quite'", mux, muxEach},
        {{"mux", "", "a.srt"}, "empty VIDEO path", mux, muxEach},
        {{"mux", "--all", "v.rm", "a.srt"}, "unknown option '--all'", mux, muxEach},
        {{"add", "v.rm"}, ops::kNoSubtitleMessage, add, addEach},
        {{"add"}, "missing VIDEO", add, addEach},
        {{"add", "-o", "x", "v.rm", "a.srt"}, "unknown option '-o'", add, addEach},
        {{"remove", "v.rm"}, "missing NAME (or --all)", remove, removeAll},
        {{"remove", "--all", "v.rm", "a.srt"}, "option '--all' takes no NAME", remove, removeAll},
        {{"remove", "--all"}, "missing VIDEO", remove, removeAll},
        {{"remove", "--al", "v.rm"}, "unknown option '--al'", remove, removeAll},
        {{"remove", "-q", "v.rm", "a.srt"}, "unknown option '-q'", remove, removeAll},
        {{"list"}, "missing VIDEO", list},
        {{"list", "--json", "-l", "a.rm"}, "option '--json' goes alone: it holds the sizes", list},
        {{"list", "a.rm", "-"}, "VIDEO can't be standard input (\"-\"): a video is read more than once", list},
        {{"list", ""}, "empty VIDEO path", list},
        {{"list", "-q", "v.rm"}, "unknown option '-q'", list},
        {{"extract", "-d"}, "option '-d' needs a value", extract, extractEach},
        {{"extract", "-o", "x", "v.rm"}, "option '-o' writes one NAME: VIDEO NAME", extract, extractEach},
        {{"extract", "-o", "x", "-d", "d", "v.rm", "a"},
         "options '-o' and '-d' don't go together",
         extract,
         extractEach},
        {{"extract", "--each", "-o", "x", "v.rm"},
         "option '-o' names one file: with --each use -d DIR",
         extract,
         extractEach},
        {{"mux", "-o", "-", "v.rm", "a.srt"},
         "OUTPUT can't be standard output (\"-\"): an output appears only when complete",
         mux,
         muxEach},
        {{"mux", "-", "a.srt"}, "VIDEO can't be standard input (\"-\"): a video is read more than once", mux, muxEach},
        {{"mux", "v.rm", "-"}, "a SUBTITLE of \"-\" needs --name NAME", mux, muxEach},
        {{"mux", "--name", "n", "v.rm", "-", "-"}, "only one SUBTITLE can be standard input (\"-\")", mux, muxEach},
        {{"mux", "--name", "n", "v.rm", "a"}, "option '--name' needs a SUBTITLE of \"-\"", mux, muxEach},
        {{"mux", "v.rm", "a", "--output"}, "option '--output' needs a value", mux, muxEach},
        {{"mux", "--force=yes", "v.rm", "a"}, "option '--force' takes no value", mux, muxEach},
        {{"mux", "-d", "dir", "v.rm", "a"}, "option '-d' needs --each (or -o OUTPUT)", mux, muxEach},
        {{"mux", "-j", "2", "v.rm", "a"}, "option '-j' needs --each", mux, muxEach},
        {{"mux", "--each", "-j", "0", "v.rm"}, "option '-j' takes a number from 1 to 999", mux, muxEach},
        {{"mux", "--each", "-j2x", "v.rm"}, "option '-j' takes a number from 1 to 999", mux, muxEach},
        {{"mux", "--each", "-o", "o.rm", "v.rm"}, "option '-o' names one output: with --each use -d DIR", mux, muxEach},
        {{"add", "-s", "a.srt", "v.rm", "b.srt"}, "option '-s' needs --each", add, addEach},
        {{"add", "v.rm", "-"}, "add can't read a SUBTITLE from standard input (\"-\"): mux can", add, addEach},
        {{"extract"}, "missing VIDEO", extract, extractEach},
        {{"play", "a.rm", "b.srt", "c.srt"}, "too many arguments", play},
        {{"play"}, "missing VIDEO", play},
        {{"help", "frobnicate"}, "unknown command 'frobnicate'", general},
        {{"help", "mux", "add"}, "too many arguments", general},
    };
    TempDir work;
    const platform::Places places{work.Path(), work.Path(), work.Path() + "/"};
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(clitest::Shown(c.Args));
        EXPECT_EQ(cli::ParseArguments(c.Args).UsageError, c.Error);

        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(cli::Run(c.Args, places, out, err), cli::kExitUsage);
        EXPECT_EQ(out.str(), "");
        const auto lines = clitest::Lines(err.str());
        ASSERT_EQ(lines.size(), c.OtherLine.empty() ? 3u : 4u) << err.str();
        EXPECT_EQ(lines[0], "tarnwick-cli: " + c.Error);
        EXPECT_EQ(lines[1].rfind(c.UsageLine, 0), 0u) << lines[1];
        if (!c.OtherLine.empty()) {
            EXPECT_EQ(lines[2], c.OtherLine);
        }
        EXPECT_EQ(lines.back(), "Try 'tarnwick-cli --help' for more information.");
    }
    EXPECT_TRUE(testsupport::FolderEntries(work.Path()).empty());
}

TEST(CliRun, HelpAndVersionGoToStandardOutput)
{
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(cli::Run({"--help"}, out, err), cli::kExitOk);
    EXPECT_EQ(err.str(), "");
    // Every command's usage forms (UsageErrorsExitTwoWithAHintAndTouchNothing has their texts).
    std::vector<std::string> usages{"tarnwick-cli help [COMMAND]"};
    for (const cli::Grammar& command : cli::Commands()) {
        usages.emplace_back(command.Usage);
        if (!command.OtherUsage.empty()) usages.emplace_back(command.OtherUsage);
    }
    for (const std::string& usage : usages)
        EXPECT_NE(out.str().find("\n  " + usage + "\n"), std::string::npos) << usage;
    for (const char* line : {"--version", "Exit status"}) EXPECT_NE(out.str().find(line), std::string::npos) << line;

    std::ostringstream version;
    EXPECT_EQ(cli::Run({"--version"}, version, err), cli::kExitOk);
    EXPECT_EQ(version.str(), std::string("tarnwick-cli ") + TARNWICK_VERSION + "\n");
    EXPECT_EQ(err.str(), "");
}

// "help COMMAND" and "COMMAND --help" show that command alone; "help" all of them.
TEST(CliRun, HelpForOneCommand)
{
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"help", "extract"}, {"extract", "--help"}, {"extract", "v.rm", "-h"}}) {
        SCOPED_TRACE(clitest::Shown(args));
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(cli::Run(args, out, err), cli::kExitOk);
        EXPECT_EQ(err.str(), "");
        EXPECT_EQ(out.str().rfind("Usage: tarnwick-cli extract [-d DIR] [-f] [-o FILE] VIDEO [NAME]...\n", 0), 0u)
            << out.str();
        EXPECT_NE(out.str().find("      -d, --directory DIR"), std::string::npos);
        EXPECT_EQ(out.str().find("tarnwick-cli mux"), std::string::npos) << "only extract is shown";
    }
    std::ostringstream all;
    std::ostringstream err;
    EXPECT_EQ(cli::Run({"help"}, all, err), cli::kExitOk);
    std::ostringstream full;
    EXPECT_EQ(cli::Run({"--help"}, full, err), cli::kExitOk);
    EXPECT_EQ(all.str(), full.str());
    // help's own help, as any command's.
    std::ostringstream itself;
    EXPECT_EQ(cli::Run({"help", "--help"}, itself, err), cli::kExitOk);
    EXPECT_EQ(itself.str().rfind("Usage: tarnwick-cli help [COMMAND]\n", 0), 0u) << itself.str();
    EXPECT_EQ(itself.str().find("tarnwick-cli mux"), std::string::npos) << itself.str();
    EXPECT_EQ(err.str(), "");
}

// A video with an attachment made by hand, so that these cases do not depend on mux.
class CliInProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        places_ = platform::Places{work_.Path(), work_.Path(), work_.Path() + "/"};
        testsupport::WriteFile(video_,
                               testsupport::MuxedFile(testsupport::VideoBytes(5000),
                                                      {{"a.srt", "one"}, {"B.ssa", ""}, {"c.sub", "three"}}, false));
        testsupport::WriteFile(plain_, testsupport::VideoBytes(100, 2));
        // Two whole entries, then one whose data runs past the end of the bundle.
        testsupport::WriteFile(
            damaged_, clitest::WithBundle(damagedVideo_, testsupport::BundleOf({{"a.srt", "one"}, {"b.srt", "two"}}) +
                                                             "c.sub" + '\0' + "100" + '\0' + "short"));
        // A bundle without one readable entry: a name that never ends.
        testsupport::WriteFile(unreadable_, clitest::WithBundle(damagedVideo_, "no name ends here"));
    }

    std::string DamageLine(const std::string& video, const std::string& after) const
    {
        return "tarnwick-cli: The attachment of " + platform::Quoted(video) + " is damaged after " + after + "\n";
    }

    int Run(const std::vector<std::string>& args)
    {
        out_.str("");
        err_.str("");
        return cli::Run(args, places_, out_, err_);
    }

    TempDir work_;
    TempDir files_;
    platform::Places places_;
    std::string video_ = files_ / "clip.rmvb";
    std::string plain_ = files_ / "plain.rm";
    std::string damaged_ = files_ / "damaged.rmvb";
    std::string unreadable_ = files_ / "unreadable.rmvb";
    const std::string damagedVideo_ = testsupport::VideoBytes(3000, 3);
    std::ostringstream out_;
    std::ostringstream err_;
};

TEST_F(CliInProcess, ListPrintsTheNamesInStoredOrder)
{
    EXPECT_EQ(Run({"list", video_}), cli::kExitOk) << err_.str();
    EXPECT_EQ(out_.str(), "a.srt\nB.ssa\nc.sub\n");
    EXPECT_EQ(err_.str(), "");
}

// Several videos: a heading for each, a failure of one said and the others listed; 3 only
// when none has an attachment. -0 ends every name with a NUL byte (names may hold "\n").
TEST_F(CliInProcess, ListTakesSeveralVideos)
{
    const std::string missing = files_ / "missing.rmvb";
    EXPECT_EQ(Run({"list", video_, plain_, damaged_}), cli::kExitFailure);
    EXPECT_EQ(out_.str(), video_ + ":\na.srt\nB.ssa\nc.sub\n\n" + damaged_ + ":\na.srt\nb.srt\nc.sub\n");
    EXPECT_NE(err_.str().find(platform::Quoted(plain_)), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find(DamageLine(damaged_, "2 entries").substr(0, 30)), std::string::npos) << err_.str();
    EXPECT_EQ(Run({"list", video_, plain_}), cli::kExitOk) << "a video without one is no failure among others";
    EXPECT_EQ(Run({"list", plain_, plain_}), cli::kExitNoAttachment);
    EXPECT_EQ(Run({"list", plain_, missing}), cli::kExitFailure);

    EXPECT_EQ(Run({"list", "-0", video_}), cli::kExitOk);
    EXPECT_EQ(out_.str(), std::string("a.srt\0B.ssa\0c.sub\0", 18));
    EXPECT_EQ(Run({"list", "--null", "--long", video_, video_}), cli::kExitOk);
    const std::string one = video_ + ":" + '\0' + "3\ta.srt" + '\0' + "0\tB.ssa" + '\0' + "5\tc.sub" + '\0';
    EXPECT_EQ(out_.str(), one + one);
}

// extract -o writes the one entry to the file named, or to standard output for "-"; --each
// writes every entry of every video.
TEST_F(CliInProcess, ExtractToAChosenFileOrStandardOutput)
{
    TempDir into;
    EXPECT_EQ(Run({"extract", "-o", into / "mine.txt", video_, "C.SUB"}), cli::kExitOk) << err_.str();
    EXPECT_EQ(testsupport::ReadFile(into / "mine.txt"), "three");
    EXPECT_EQ(Run({"extract", "-o", into / "mine.txt", video_, "a.srt"}), cli::kExitFailure);
    EXPECT_NE(err_.str().find("already exists"), std::string::npos) << err_.str();
    EXPECT_EQ(testsupport::ReadFile(into / "mine.txt"), "three");
    EXPECT_EQ(Run({"extract", "-f", "--output", into / "mine.txt", video_, "a.srt"}), cli::kExitOk) << err_.str();
    EXPECT_EQ(testsupport::ReadFile(into / "mine.txt"), "one");

    EXPECT_EQ(Run({"extract", "-o", "-", video_, "c.sub"}), cli::kExitOk) << err_.str();
    EXPECT_EQ(out_.str(), "three");
    EXPECT_EQ(err_.str(), "");
    EXPECT_EQ(Run({"extract", "-o", "-", video_, "none.srt"}), cli::kExitFailure);
    EXPECT_EQ(out_.str(), "");

    // The second video's a.srt finds the first one's: that video writes nothing, as alone.
    EXPECT_EQ(Run({"extract", "--each", "-d", into / "all", video_, damaged_}), cli::kExitFailure);
    EXPECT_EQ(testsupport::FolderEntries(into / "all"), (std::vector<std::string>{"B.ssa", "a.srt", "c.sub"}));
    EXPECT_NE(err_.str().find("already exists"), std::string::npos) << err_.str();
    EXPECT_EQ(Run({"extract", "--each", "-f", "-d", into / "all", video_, damaged_}), cli::kExitFailure);
    EXPECT_EQ(testsupport::FolderEntries(into / "all"), (std::vector<std::string>{"B.ssa", "a.srt", "b.srt", "c.sub"}))
        << err_.str();
    EXPECT_NE(err_.str().find("damaged"), std::string::npos) << err_.str();
}

// mux reads a SUBTITLE of "-" from standard input, attached as --name says.
TEST_F(CliInProcess, MuxReadsASubtitleFromStandardInput)
{
    std::istringstream in(std::string("1\n00:00:01,000 --> 00:00:02,000\n\0x\n", 36));
    const std::string output = files_ / "out.rmvb";
    EXPECT_EQ(cli::Run({"mux", "-q", "--name", "from pipe.srt", "-o", output, plain_, "-"}, places_,
                       cli::Console{out_, err_, false, false, &in}),
              cli::kExitOk)
        << err_.str();
    ops::LoadedAttachment loaded;
    ASSERT_TRUE(ops::Load(output, loaded, places_, ops::Copy::None).IsOk());
    EXPECT_EQ(loaded.Names, (std::vector<std::string>{"from pipe.srt"}));
    EXPECT_EQ(loaded.Entries[0].Size, 36);
    // Nothing of it is left in the temporary folder.
    EXPECT_EQ(testsupport::FolderEntries(work_.Path()).size(), 0u) << testsupport::FolderEntries(work_.Path())[0];

    std::istringstream again("x");
    EXPECT_EQ(cli::Run({"mux", "-f", "--name", "../up.srt", "-o", output, plain_, "-"}, places_,
                       cli::Console{out_, err_, false, false, &again}),
              cli::kExitFailure);
    EXPECT_NE(err_.str().find("not a plain file name"), std::string::npos) << err_.str();
}

// A NAME finds its entry ignoring the case of A-Z, and the file is named after the stored
// entry: "C.SUB" and "c.sub" both write "c.sub", once.
TEST_F(CliInProcess, ExtractWritesWhatWasAskedForUnderTheStoredNames)
{
    TempDir into;
    EXPECT_EQ(Run({"extract", "-d", into.Path(), video_, "C.SUB", "a.srt", "A.SRT", "c.sub"}), cli::kExitOk)
        << err_.str();
    EXPECT_EQ(testsupport::FolderEntries(into.Path()), (std::vector<std::string>{"a.srt", "c.sub"}));
    EXPECT_EQ(testsupport::ReadFile(into / "c.sub"), "three");
    EXPECT_EQ(testsupport::ReadFile(into / "a.srt"), "one");
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(err_.str(), "");
}

// -d makes the folder with its parents; a file in the way is named.
TEST_F(CliInProcess, ExtractMakesTheFolderItIsGiven)
{
    TempDir root;
    const std::string deep = root / "subs/en/v1";
    EXPECT_EQ(Run({"extract", "-d", deep, video_, "a.srt"}), cli::kExitOk) << err_.str();
    EXPECT_EQ(testsupport::ReadFile(deep + "/a.srt"), "one");

    testsupport::WriteFile(root / "file", "not a folder");
    EXPECT_EQ(Run({"extract", "-d", root / "file/below", video_}), cli::kExitFailure);
    EXPECT_NE(err_.str().find("\"" + root / "file/below" + "\""), std::string::npos) << err_.str();
    EXPECT_EQ(testsupport::ReadFile(root / "file"), "not a folder");
}

// A file that can't be written says why, whatever stands in the way.
TEST_F(CliInProcess, ExtractSaysWhyAFileCannotBeWritten)
{
    TempDir into;
    std::filesystem::create_directory(into / "a.srt");
    EXPECT_EQ(Run({"extract", "-f", "-d", into.Path(), video_, "a.srt"}), cli::kExitFailure);
    EXPECT_NE(err_.str().find("\"" + into / "a.srt" + "\""), std::string::npos) << err_.str();
#ifndef _WIN32
    EXPECT_NE(err_.str().find(platform::ErrorText(EISDIR)), std::string::npos) << err_.str();
#else
    EXPECT_EQ(err_.str().find("damaged"), std::string::npos) << err_.str();
#endif
}

// Each entry that can't be written is named on a line of its own, after the others are
// written; then the run fails.
TEST_F(CliInProcess, ExtractWritesTheOthersPastWhatItCannotWrite)
{
    TempDir into;
    for (const char* name : {"a.srt", "c.sub"}) std::filesystem::create_directory(into / name);
    EXPECT_EQ(Run({"extract", "-f", "-d", into.Path(), video_}), cli::kExitFailure);
    const std::vector<std::string> lines = clitest::Lines(err_.str());
    ASSERT_EQ(lines.size(), 2u) << err_.str();
    EXPECT_EQ(lines[0].rfind("tarnwick-cli: Can't extract \"a.srt\" to \"" + into / "a.srt" + "\": ", 0), 0u)
        << lines[0];
    EXPECT_EQ(lines[1].rfind("tarnwick-cli: Can't extract \"c.sub\" to \"" + into / "c.sub" + "\": ", 0), 0u)
        << lines[1];
    EXPECT_EQ(testsupport::ReadFile(into / "B.ssa"), "");
    EXPECT_EQ(testsupport::FolderEntries(into.Path()), (std::vector<std::string>{"B.ssa", "a.srt", "c.sub"}));
}

TEST_F(CliInProcess, ListWithSizesPrintsEachSizeATabAndTheName)
{
    EXPECT_EQ(Run({"list", "-l", video_}), cli::kExitOk) << err_.str();
    EXPECT_EQ(out_.str(), "3\ta.srt\n0\tB.ssa\n5\tc.sub\n");
    EXPECT_EQ(err_.str(), "");
}

// The work that can be done is done, then the damage is the one message and exit 1.
TEST_F(CliInProcess, ADamagedAttachmentIsReportedAfterWhatCouldBeRead)
{
    TempDir into;
    struct Case {
        std::vector<std::string> Args;
        int Exit;
        std::string Out;
        std::string Err;
        std::vector<std::string> Extracted; // what `into` holds afterwards
    };
    const std::string twoWhole = DamageLine(damaged_, "2 entries");
    const std::vector<std::string> everything = {"a.srt", "b.srt"};
    const std::vector<Case> cases = {
        // The name of the entry cut short is listed, as the reader always listed it.
        {{"list", damaged_}, 1, "a.srt\nb.srt\nc.sub\n", twoWhole, {}},
        // Sizes are known for whole entries only.
        {{"list", "-l", damaged_}, 1, "3\ta.srt\n3\tb.srt\n", twoWhole, {}},
        {{"list", unreadable_}, 1, "", DamageLine(unreadable_, "0 entries"), {}},
        {{"list", "-l", unreadable_}, 1, "", DamageLine(unreadable_, "0 entries"), {}},
        {{"extract", "-d", into.Path(), unreadable_}, 1, "", DamageLine(unreadable_, "0 entries"), {}},
        // A whole entry asked for by name is no failure.
        {{"extract", "-d", into.Path(), damaged_, "B.SRT"}, 0, "", "", {"b.srt"}},
        // The entry cut short is refused before anything is written.
        {{"extract", "-d", into.Path(), damaged_, "a.srt", "c.sub"},
         1,
         "",
         "tarnwick-cli: Can't extract \"c.sub\": " + twoWhole.substr(std::string("tarnwick-cli: ").size()),
         {"b.srt"}},
        {{"extract", "-f", "-d", into.Path(), damaged_}, 1, "", twoWhole, everything},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(clitest::Shown(c.Args));
        EXPECT_EQ(Run(c.Args), c.Exit);
        EXPECT_EQ(out_.str(), c.Out);
        EXPECT_EQ(err_.str(), c.Err);
        EXPECT_EQ(testsupport::FolderEntries(into.Path()), c.Extracted);
    }
    EXPECT_EQ(testsupport::ReadFile(into / "a.srt"), "one");
    EXPECT_EQ(testsupport::ReadFile(into / "b.srt"), "two");
    EXPECT_TRUE(testsupport::FolderEntries(work_.Path()).empty()) << "working files were left behind";
}

// Exit status 1, or 3 where the video has no attachment at all.
TEST_F(CliInProcess, EveryFailureIsOneMessageAndExitOneOrThree)
{
    TempDir into;
    testsupport::WriteFile(into / "a.srt", "mine");
    const std::string missing = files_ / "missing.rmvb";
    struct Case {
        std::vector<std::string> Args;
        std::vector<std::string> Mentions;
        int Exit = cli::kExitFailure;
    };
    // A message that names no file of its own gets the video in front.
    const std::string plainNone = platform::Quoted(plain_) + ": " + ops::kNotFoundMessage;
    const std::vector<Case> cases = {
        {{"list", missing}, {missing}},
        {{"list", plain_}, {plainNone}, cli::kExitNoAttachment},
        {{"extract", plain_}, {plainNone}, cli::kExitNoAttachment},
        {{"play", plain_}, {plainNone}, cli::kExitNoAttachment},
        {{"remove", plain_, "a.srt"}, {plainNone}, cli::kExitNoAttachment},
        {{"remove", "--all", plain_}, {plainNone}, cli::kExitNoAttachment},
        {{"extract", "-d", into.Path(), video_, "c.sub", "nothere.srt"}, {"nothere.srt", video_}},
        {{"extract", "-d", into.Path(), video_, "c.sub", "a.srt"}, {into / "a.srt"}},
        {{"mux", "-q", "-o", files_ / "o.rmvb", missing, plain_}, {missing}},
        {{"mux", "-q", "-o", video_, video_, plain_}, {platform::Quoted(video_) + ": " + ops::kSameFileMessage}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args[0] + " " + c.Args[1]);
        EXPECT_EQ(Run(c.Args), c.Exit);
        EXPECT_EQ(out_.str(), "");
        const auto lines = clitest::Lines(err_.str());
        ASSERT_EQ(lines.size(), 1u) << err_.str();
        EXPECT_EQ(lines[0].rfind("tarnwick-cli: ", 0), 0u) << lines[0];
        for (const std::string& m : c.Mentions) EXPECT_NE(lines[0].find(m), std::string::npos) << lines[0];
    }
    // The unknown name and the existing file were caught before anything was written.
    EXPECT_EQ(testsupport::FolderEntries(into.Path()), std::vector<std::string>{"a.srt"});
    EXPECT_EQ(testsupport::ReadFile(into / "a.srt"), "mine");
    EXPECT_FALSE(testsupport::Exists(files_ / "o.rmvb"));
}

// Two files that would get one entry name (ignoring the case of A-Z): the second could
// never be reached, so mux and add refuse them, naming both, before anything is written.
TEST_F(CliInProcess, TwoSubtitlesOfOneNameAreRefusedNamingBoth)
{
    const std::string first = files_ / "a.srt";
    const std::string other = files_ / "other";
    std::filesystem::create_directory(other);
    const std::string second = other + "/A.SRT";
    testsupport::WriteFile(first, "first");
    testsupport::WriteFile(second, "second");
    const std::string output = files_ / "o.rmvb";
    const std::string video = testsupport::ReadFile(video_);
    const std::string plain = testsupport::ReadFile(plain_);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"mux", "-q", "-o", output, plain_, first, second},
          std::vector<std::string>{"mux", "-q", "-o", output, video_, second, first},
          std::vector<std::string>{"add", "-q", plain_, first, second},
          std::vector<std::string>{"add", video_, second, first}}) {
        SCOPED_TRACE(clitest::Shown(args));
        EXPECT_EQ(Run(args), cli::kExitFailure);
        const auto lines = clitest::Lines(err_.str());
        ASSERT_EQ(lines.size(), 1u) << err_.str();
        EXPECT_EQ(lines[0].rfind("tarnwick-cli: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(platform::Quoted(first)), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(platform::Quoted(second)), std::string::npos) << lines[0];
    }
    EXPECT_FALSE(testsupport::Exists(output));
    EXPECT_EQ(testsupport::ReadFile(video_), video);
    EXPECT_EQ(testsupport::ReadFile(plain_), plain);
    EXPECT_TRUE(testsupport::FolderEntries(work_.Path()).empty()) << "working files were left behind";
}

// Edits that are refused say why in one message and leave the video as it was.
TEST_F(CliInProcess, RefusedEditsChangeNothing)
{
    const std::string missing = files_ / "missing.srt";
    const std::string subtitle = files_ / "x.srt";
    testsupport::WriteFile(subtitle, "x");
    struct Case {
        std::vector<std::string> Args;
        std::vector<std::string> Mentions;
        int Exit = cli::kExitFailure;
    };
    const std::vector<Case> cases = {
        {{"remove", video_, "a.srt", "nothere.srt"}, {"nothere.srt", platform::Quoted(video_)}},
        {{"remove", plain_, "a.srt"}, {ops::kNotFoundMessage}, cli::kExitNoAttachment},
        {{"add", "-q", video_, subtitle, missing}, {platform::Quoted(missing)}},
        {{"add", "-q", files_ / "missing.rmvb", subtitle}, {platform::Quoted(files_ / "missing.rmvb")}},
        {{"add", "-q", damaged_, subtitle}, {platform::Quoted(damaged_)}},
        {{"remove", damaged_, "a.srt"}, {platform::Quoted(damaged_)}},
    };
    const auto before = clitest::Snapshot(files_.Path());
    for (const Case& c : cases) {
        SCOPED_TRACE(clitest::Shown(c.Args));
        EXPECT_EQ(Run(c.Args), c.Exit);
        EXPECT_EQ(out_.str(), "");
        const auto lines = clitest::Lines(err_.str());
        ASSERT_EQ(lines.size(), 1u) << err_.str();
        EXPECT_EQ(lines[0].rfind("tarnwick-cli: ", 0), 0u) << lines[0];
        for (const std::string& m : c.Mentions) EXPECT_NE(lines[0].find(m), std::string::npos) << lines[0];
        EXPECT_EQ(clitest::Snapshot(files_.Path()), before);
    }
    EXPECT_TRUE(testsupport::FolderEntries(work_.Path()).empty()) << "working files were left behind";
}

// The command line removes and extracts what is named, a VobSub half too, and notes a half
// named without its attached other half; the exit status stays that of the work.
TEST_F(CliInProcess, AVobSubHalfNamedAloneIsNoted)
{
    const std::string video = files_ / "vob.rmvb";
    const std::string into = files_ / "out";
    // Removing one half leaves the other attached; extracting one writes it alone.
    const std::string pairLeft =
        "tarnwick-cli: note: \"Vob.idx\" is left attached without \"vob.sub\", its other half\n";
    const std::string indexLeft =
        "tarnwick-cli: note: \"vob.sub\" is left attached without \"Vob.idx\", its other half\n";
    const std::string extractNote =
        "tarnwick-cli: note: \"Vob.idx\" was extracted without \"vob.sub\", its other half\n";
    struct Case {
        std::vector<std::string> Args;
        int Exit;
        std::string Err;
    };
    const std::vector<Case> cases = {
        {{"remove", video, "VOB.SUB"}, cli::kExitOk, pairLeft},
        {{"remove", video, "vob.idx", "a.srt"}, cli::kExitOk, indexLeft},
        {{"remove", video, "vob.idx", "vob.sub"}, cli::kExitOk, ""},
        {{"remove", video, "a.srt"}, cli::kExitOk, ""},
        {{"remove", video, "vob.idx", "nothere.srt"},
         cli::kExitFailure,
         "tarnwick-cli: Can't remove \"nothere.srt\" from " + platform::Quoted(video) +
             ": no subtitle of that name is attached\n"},
        {{"extract", "-f", "-d", into, video, "vob.idx", "vob.idx"}, cli::kExitOk, extractNote},
        {{"extract", "-f", "-d", into, video, "vob.idx", "VOB.SUB"}, cli::kExitOk, ""},
        {{"extract", "-f", "-d", into, video}, cli::kExitOk, ""},
        {{"extract", "-f", "-o", files_ / "one.idx", video, "vob.idx"}, cli::kExitOk, extractNote},
        {{"extract", "-o", "-", video, "vob.idx"}, cli::kExitOk, extractNote},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(clitest::Shown(c.Args));
        testsupport::WriteFile(
            video, testsupport::MuxedFile(testsupport::VideoBytes(3000),
                                          {{"Vob.idx", "index"}, {"a.srt", "one"}, {"vob.sub", "pictures"}}, false));
        EXPECT_EQ(Run(c.Args), c.Exit);
        EXPECT_EQ(err_.str(), c.Err);
    }
    EXPECT_EQ(out_.str(), "index") << "the note goes to standard error only";
}

// Removing everything is how a damaged attachment is repaired: the video proper is back.
TEST_F(CliInProcess, RemoveAllStripsADamagedAttachment)
{
    for (const std::string& video : {damaged_, unreadable_}) {
        SCOPED_TRACE(video);
        EXPECT_EQ(Run({"remove", "--all", video}), cli::kExitOk) << err_.str();
        EXPECT_EQ(out_.str() + err_.str(), "");
        EXPECT_EQ(testsupport::ReadFile(video), damagedVideo_);
    }
}

} // namespace

namespace {

// Progress on a pipe: a line for each new percentage; on a terminal: one line redrawn; a
// note always starts a line of its own; quiet shows neither.
TEST(CliProgress, PrintsEachNewPercentageOnceAndRedrawsOnATerminal)
{
    const std::vector<std::string> captions = {"0 %", "0 %", "1 %", "1 %", "1 %", "2 %", "100 %"};
    struct Case {
        bool terminal;
        bool quiet;
        std::string err;
    };
    const Case cases[] = {
        {false, false, "0 %\n1 %\n2 %\n100 %\ntarnwick-cli: note: tags\n"},
        {true, false, "\r0 %\r1 %\r2 %\r100 %\ntarnwick-cli: note: tags\n"},
        {true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.terminal ? "terminal" : "pipe") + (c.quiet ? ", quiet" : ""));
        std::ostringstream err;
        {
            cli::StreamReporter report(err, c.terminal, c.quiet);
            for (const std::string& caption : captions) report.Progress(caption);
            report.Note("tags");
        }
        EXPECT_EQ(err.str(), c.err);
    }
    // A line left open on a terminal is ended when the run is.
    std::ostringstream err;
    {
        cli::StreamReporter(err, true, false).Progress("5 %");
    }
    EXPECT_EQ(err.str(), "\r5 %\n");
}

// Programs find an ID3v1 tag or RealMedia metadata only at the very end of a file: after a
// mux or an add they are no longer there, which is said (unless -q); remove --all brings
// them back.
TEST(CliTags, MuxAndAddSayThatTagsAtTheEndAreNoLongerThereAndRemoveAllBringsThemBack)
{
    TempDir dir;
    const platform::Places places{dir.Path(), dir.Path(), dir.Path() + "/"};
    const std::string tagged =
        testsupport::VideoBytes(3000) + "RMJE" + std::string(8, '\0') + "TAG" + std::string(125, 'x');
    const std::string video = dir / "tagged.rm";
    const std::string subtitle = dir / "a.srt";
    testsupport::WriteFile(video, tagged);
    testsupport::WriteFile(subtitle, "1\n00:00:01,000 --> 00:00:02,000\nHi\n");
    const std::string note = "tarnwick-cli: note: the video \"" + video +
                             "\" ends with an ID3v1 tag and RealMedia metadata; programs that look for them at the "
                             "end of \"";

    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(cli::Run({"mux", "-o", dir / "out.rmvb", video, subtitle}, places, out, err), cli::kExitOk);
    EXPECT_NE(err.str().find(note + dir / "out.rmvb" + "\" no longer find them there"), std::string::npos) << err.str();

    err.str("");
    EXPECT_EQ(cli::Run({"mux", "-q", "-f", "-o", dir / "out.rmvb", video, subtitle}, places, out, err), cli::kExitOk);
    EXPECT_EQ(err.str(), "");

    EXPECT_EQ(cli::Run({"add", video, subtitle}, places, out, err), cli::kExitOk);
    EXPECT_NE(err.str().find(note + video + "\" no longer find them there"), std::string::npos) << err.str();
    EXPECT_EQ(cli::Run({"remove", "--all", video}, places, out, err), cli::kExitOk);
    EXPECT_TRUE(testsupport::ReadFile(video) == tagged) << "remove --all gives the tagged video back";

    // A video without tags gets no note.
    err.str("");
    testsupport::WriteFile(video, testsupport::VideoBytes(3000));
    EXPECT_EQ(cli::Run({"add", video, subtitle}, places, out, err), cli::kExitOk);
    EXPECT_EQ(err.str(), "100 %\n");
}

} // namespace

namespace {

// One extract writes every entry to a file of its own, numbered where the safe names of
// entries coincide; a file already there is still refused without -f, before anything is
// written.
TEST(CliExtract, DistinctEntriesGoToDistinctFiles)
{
    TempDir dir;
    const platform::Places places{dir.Path(), dir.Path(), dir.Path() + "/"};
    const std::string video = dir / "v.rmvb";
    testsupport::WriteFile(
        video, testsupport::MuxedFile(
                   testsupport::VideoBytes(1000),
                   {{"x/same.srt", "1"}, {"y/same.srt", "2"}, {"..", "3"}, {".", "4"}, {"same.srt", "5"}}, false));
    const std::string into = dir / "into";
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(cli::Run({"extract", "-d", into, video}, places, out, err), cli::kExitOk) << err.str();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"same.srt", "1"}, {"same (2).srt", "2"}, {"subtitle", "3"}, {"subtitle (2)", "4"}, {"same (3).srt", "5"}};
    for (const auto& [file, data] : expected) EXPECT_EQ(testsupport::ReadFile(into + "/" + file), data) << file;
    EXPECT_EQ(testsupport::FolderEntries(into).size(), expected.size());

    testsupport::WriteFile(into + "/same (2).srt", "mine");
    std::filesystem::remove(into + "/same.srt");
    EXPECT_EQ(cli::Run({"extract", "-d", into, video}, places, out, err), cli::kExitFailure);
    EXPECT_FALSE(testsupport::Exists(into + "/same.srt")) << "nothing is written when one file is in the way";
    EXPECT_EQ(testsupport::ReadFile(into + "/same (2).srt"), "mine");
    EXPECT_EQ(cli::Run({"extract", "-f", "-d", into, video}, places, out, err), cli::kExitOk) << err.str();
    EXPECT_EQ(testsupport::ReadFile(into + "/same (2).srt"), "2");
}

#ifndef _WIN32
// A name's control bytes would act on a terminal: there they are shown as \xHH; a pipe gets
// the stored bytes. (Windows first decodes a name that is not UTF-8 with its code page.)
TEST(CliList, EscapesControlBytesOfNamesOnATerminalOnly)
{
    TempDir dir;
    const platform::Places places{dir.Path(), dir.Path(), dir.Path() + "/"};
    const std::string video = dir / "v.rmvb";
    const std::string hostile = "\x1B]0;owned\x07\x1B[2Ja\xC2\x9B.srt\xFF";
    testsupport::WriteFile(video, testsupport::MuxedFile(testsupport::VideoBytes(1000),
                                                         {{hostile, "x"}, {"\xC3\xA9t\xC3\xA9.srt", "y"}}, false));
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(cli::Run({"list", video}, places, cli::Console{out, err, false, true}), cli::kExitOk);
    EXPECT_EQ(out.str(), "\\x1B]0;owned\\x07\\x1B[2Ja\\xC2\\x9B.srt\\xFF\n\xC3\xA9t\xC3\xA9.srt\n");
    std::ostringstream piped;
    ASSERT_EQ(cli::Run({"list", video}, places, cli::Console{piped, err, false, false}), cli::kExitOk);
    EXPECT_EQ(piped.str(), hostile + "\n\xC3\xA9t\xC3\xA9.srt\n");
}
#endif

} // namespace

namespace {

// list and extract read the bundle where it lies in the video: they make no working file,
// so a bundle that claims gigabytes costs nothing, and they work without a work folder.
TEST(CliReaders, ListAndExtractReadTheBundleInPlace)
{
    TempDir dir;
    const platform::Places places{dir / "program", dir / "nowhere", dir / "tmp/"};
    const std::string video = dir / "v.rmvb";
    testsupport::WriteFile(
        video, testsupport::MuxedFile(testsupport::VideoBytes(1000), {{"a.srt", "one"}, {"b.ssa", "two"}}, false));
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(cli::Run({"list", "-l", video}, places, out, err), cli::kExitOk) << err.str();
    EXPECT_EQ(out.str(), "3\ta.srt\n3\tb.ssa\n");
    EXPECT_EQ(cli::Run({"extract", "-d", dir / "into", video, "b.ssa"}, places, out, err), cli::kExitOk) << err.str();
    EXPECT_EQ(testsupport::ReadFile(dir / "into/b.ssa"), "two");
    EXPECT_EQ(testsupport::FolderEntries(dir.Path()), (std::vector<std::string>{"into", "v.rmvb"}));

    // A last entry that claims nearly 2 GiB the file does not hold: listed and reported,
    // nothing copied.
    const std::string claim = testsupport::BundleEntry("a.srt", "one") + "big.srt" + '\0' + "2147483000" + '\0' + "x";
    testsupport::WriteFile(video, testsupport::VideoBytes(1000) + testsupport::GuardBytes() +
                                      testsupport::ChunkOf(claim) + testsupport::TrailerOf(1024));
    out.str("");
    err.str("");
    EXPECT_EQ(cli::Run({"list", video}, places, out, err), cli::kExitFailure);
    EXPECT_EQ(out.str(), "a.srt\nbig.srt\n");
    EXPECT_NE(err.str().find("damaged after 1 entry"), std::string::npos) << err.str();
}

// The options of one command as a manual or a completion names them.
struct Options {
    std::set<char> Flags;
    std::set<char> Valued;
    std::set<std::string> Long;
    bool operator==(const Options&) const = default;
};

// Aliases: whether the long names of options that have a letter count too (a completion
// offers them; a synopsis shows the letter alone).
Options OptionsOf(const cli::Grammar& Command, bool Aliases)
{
    Options options;
    for (const cli::Option& option : Command.Options) {
        if (option.Letter != '\0') (option.Valued ? options.Valued : options.Flags).insert(option.Letter);
        if (option.Letter == '\0' || Aliases) options.Long.emplace(option.Long);
    }
    return options;
}

std::string SourceFile(const std::string& Path)
{
    return testsupport::ReadFile(std::string(TARNWICK_SOURCE_DIR) + "/" + Path);
}

// The static bash completion offers the commands of the grammar table and each one's options.
TEST(CliCommands, TheBashCompletionOffersTheGrammar)
{
    const std::string script = SourceFile("packaging/tarnwick-cli.bash-completion");
    ASSERT_FALSE(script.empty());
    std::set<std::string> expected{"help"};
    for (const cli::Grammar& command : cli::Commands()) expected.emplace(command.Name);

    std::smatch match;
    ASSERT_TRUE(std::regex_search(script, match, std::regex(R"re(local commands="([^"]*)")re")));
    std::istringstream words(match[1].str());
    EXPECT_EQ(std::set<std::string>(std::istream_iterator<std::string>(words), {}), expected);

    // Each command's arm of the case: `NAME) options="-f -o -q" valued=o ;;`.
    std::map<std::string, Options> arms;
    const std::regex arm(R"re(^ *([a-z]+)\) options="([^"]*)"(?: valued=([a-z]+))? ;;)re");
    std::istringstream lines(script);
    for (std::string line; std::getline(lines, line);) {
        if (!std::regex_search(line, match, arm)) continue;
        Options& options = arms[match[1].str()];
        std::istringstream offered(match[2].str());
        for (std::string option; offered >> option;) {
            if (option.rfind("--", 0) == 0)
                options.Long.insert(option.substr(2));
            else if (option.size() == 2 && option[0] == '-')
                options.Flags.insert(option[1]);
            else
                ADD_FAILURE() << "an option that is no option: " << option;
        }
        // The completion offers every letter; the grammar tells those that take a value.
        for (const char letter : match[3].str()) {
            options.Flags.erase(letter);
            options.Valued.insert(letter);
        }
    }
    std::map<std::string, Options> grammar;
    for (const cli::Grammar& command : cli::Commands()) grammar.emplace(command.Name, OptionsOf(command, true));
    EXPECT_EQ(arms.size(), grammar.size());
    for (const auto& [name, options] : grammar) {
        SCOPED_TRACE(name);
        ASSERT_EQ(arms.count(name), 1u);
        EXPECT_EQ(arms[name].Flags, options.Flags);
        EXPECT_EQ(arms[name].Valued, options.Valued);
        EXPECT_EQ(arms[name].Long, options.Long);
    }
}

// The manual's synopsis names the commands of the grammar table, each with its options.
TEST(CliCommands, TheManualPageShowsTheGrammar)
{
    const std::string page = SourceFile("packaging/tarnwick-cli.1");
    const std::size_t from = page.find(".Sh SYNOPSIS\n");
    const std::size_t to = page.find(".Sh DESCRIPTION\n");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    // A synopsis line begins at each ".Nm"; one that names a command holds its ".Cm".
    std::map<std::string, Options> synopsis;
    std::istringstream lines(page.substr(from, to - from));
    std::string command;
    for (std::string line; std::getline(lines, line);) {
        if (line == ".Nm") command.clear();
        std::istringstream read(line);
        std::vector<std::string> words{std::istream_iterator<std::string>(read), {}};
        if (words.size() == 2 && words[0] == ".Cm") synopsis[command = words[1]];
        if (command.empty()) continue;
        // "Fl fq" flags, "Fl o Ar output" an option that takes a value, "Fl -all" a long one.
        for (std::size_t i = 0; i + 1 < words.size(); ++i) {
            if (words[i] != "Fl" && words[i] != ".Fl") continue;
            const std::string& option = words[i + 1];
            if (option[0] == '-')
                synopsis[command].Long.insert(option.substr(1));
            else if (i + 2 < words.size() && words[i + 2] == "Ar")
                synopsis[command].Valued.insert(option.begin(), option.end());
            else
                synopsis[command].Flags.insert(option.begin(), option.end());
        }
    }
    std::map<std::string, Options> grammar{{"help", {}}};
    for (const cli::Grammar& g : cli::Commands()) grammar.emplace(g.Name, OptionsOf(g, false));
    EXPECT_EQ(synopsis.size(), grammar.size());
    for (const auto& [name, options] : grammar) {
        SCOPED_TRACE(name);
        ASSERT_EQ(synopsis.count(name), 1u);
        EXPECT_EQ(synopsis[name].Flags, options.Flags);
        EXPECT_EQ(synopsis[name].Valued, options.Valued);
        EXPECT_EQ(synopsis[name].Long, options.Long);
    }
    // The long name of every option with a letter is described beside it.
    for (const cli::Grammar& g : cli::Commands()) {
        for (const std::string& alias : OptionsOf(g, true).Long)
            EXPECT_NE(page.find(" Fl -" + alias), std::string::npos) << g.Name << " --" << alias;
    }
}

// The Windows package's README lists every usage form of the grammar table, and no
// command that is not in it.
TEST(CliCommands, TheWindowsReadmeListsTheGrammar)
{
    const std::string readme = SourceFile("packaging/windows/README.txt");
    ASSERT_FALSE(readme.empty());
    // A line that starts with the usage, followed by its description or nothing.
    auto listed = [&](std::string_view Usage) {
        const std::string line = "\n  " + std::string(Usage);
        for (std::size_t at = readme.find(line); at != std::string::npos; at = readme.find(line, at + 1)) {
            const std::size_t next = at + line.size();
            if (next == readme.size() || readme[next] == ' ' || readme[next] == '\n') return true;
        }
        return false;
    };
    std::set<std::string> known{"help"};
    for (const cli::Grammar& command : cli::Commands()) {
        known.emplace(command.Name);
        for (const std::string_view usage : {command.Usage, command.OtherUsage})
            EXPECT_TRUE(usage.empty() || listed(usage)) << usage;
    }
    const std::regex named(R"(\n  tarnwick-cli ([a-z]+))");
    for (std::sregex_iterator at(readme.begin(), readme.end(), named), end; at != end; ++at)
        EXPECT_EQ(known.count((*at)[1].str()), 1u) << (*at)[0].str();
}

} // namespace
