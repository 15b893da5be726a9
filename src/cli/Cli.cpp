#include "cli/Cli.h"

#include "format/Bundle.h"
#include "format/EntryName.h"
#include "format/SubtitleKinds.h"
#include "ops/Batch.h"
#include "ops/Edit.h"
#include "ops/Extract.h"
#include "ops/Load.h"
#include "ops/Messages.h"
#include "ops/Mux.h"
#include "ops/Play.h"
#include "ops/Reporter.h"
#include "ops/SubtitleFiles.h"
#include "platform/Console.h"
#include "platform/Paths.h"
#include "platform/Status.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#ifndef TARNWICK_VERSION
#error "TARNWICK_VERSION must name the program's version"
#endif

namespace cli {
namespace {

// Starts every message and the version line. The help and usage texts spell the name out
// themselves, so a new name has to be put there too.
constexpr std::string_view kProgram = "tarnwick-cli";

// The help: an introduction, one section per command (also shown by "help COMMAND" and
// "COMMAND --help"), and what holds for all of them.
std::string Introduction()
{
    return "Usage: tarnwick-cli COMMAND [OPTION]... ARGUMENT...\n"
           "Attaches subtitle files to a RealMedia video (.rm, .rmvb) and reads them back. A\n"
           "SUBTITLE is any file that is not a media file (a video or a sound file), such as\n"
           "the common subtitle files: " +
           subtitlekinds::ExtensionList(", ") + ".\n";
}

constexpr std::string_view kMuxHelp =
    "      Write OUTPUT: the video part of VIDEO byte for byte, then one \".SUB\" chunk with\n"
    "      the files already attached to VIDEO followed by every SUBTITLE, then the\n"
    "      locator trailer. A SUBTITLE takes the place of an attached file of the same\n"
    "      name; two SUBTITLEs of the same file name (ignoring the case of A-Z) are\n"
    "      refused. OUTPUT defaults to VIDEO's name cut at its last \".\" followed by\n"
    "      \"_muxed.rmvb\". Progress goes to standard error as \"N %\". A SUBTITLE of \"-\"\n"
    "      is read from standard input and attached as NAME. OUTPUT and VIDEO can't be\n"
    "      \"-\": an output appears only when it is complete, and a video is read twice.\n"
    "      With --each, every operand is a VIDEO, muxed with the subtitle files beside it\n"
    "      of its base name (\"clip.*\" of the kinds above but .txt) and every -s SUBTITLE,\n"
    "      into its default OUTPUT (in DIR when given); a VIDEO with none is skipped.\n"
    "      -q, --quiet         no progress and no notes\n"
    "      -f, --force         replace an existing OUTPUT (without it, an existing OUTPUT\n"
    "                          is kept and the command fails)\n"
    "      -o, --output OUTPUT the video to write\n"
    "      --name NAME         the name of the SUBTITLE read from standard input\n"
    "      --each              every operand is a VIDEO of its own\n"
    "      -s, --subtitle SUBTITLE  with --each: a SUBTITLE for every VIDEO\n"
    "      -d, --directory DIR with --each: the folder of the outputs\n"
    "      -j, --jobs N        with --each: up to N videos at once (default 1)\n";

constexpr std::string_view kAddHelp =
    "      Attach every SUBTITLE to VIDEO itself, after the files already attached; a\n"
    "      SUBTITLE takes the place of an attached file of the same name. Only the end\n"
    "      of VIDEO is written, and an edit cut short leaves the old or the new\n"
    "      attachment. An edit of a video that another run edits waits its turn, up to\n"
    "      30 seconds. With --each, every operand is a VIDEO, given the subtitle files\n"
    "      beside it and every -s SUBTITLE, as mux --each does.\n"
    "      -q, --quiet         no progress and no notes\n"
    "      --each              every operand is a VIDEO of its own\n"
    "      -s, --subtitle SUBTITLE  with --each: a SUBTITLE for every VIDEO\n"
    "      -j, --jobs N        with --each: up to N videos at once (default 1)\n";

constexpr std::string_view kRemoveHelp =
    "      Remove the attached files NAME from VIDEO itself; a NAME that is not attached\n"
    "      is refused and nothing is removed. Removing the last one, or --all, gives back\n"
    "      the video as it was before anything was attached; --all also strips a damaged\n"
    "      attachment. A note says when one half of a VobSub pair (.idx and .sub of one\n"
    "      base name) is removed and the other, not named, stays.\n"
    "      --name-codepage CP  a name not in UTF-8 is in code page CP (see below)\n";

constexpr std::string_view kListHelp =
    "      Print the names of the files attached to each VIDEO, one a line, in stored\n"
    "      order; with several VIDEOs each one's names follow a line \"VIDEO:\".\n"
    "      -l, --long          each whole entry as its size in bytes, a tab, then its name\n"
    "      -0, --null          end each name with a NUL byte instead of a newline\n"
    "      --json              one JSON array of the videos, their state and entries\n"
    "      --name-codepage CP  a name not in UTF-8 is in code page CP (see below)\n";

constexpr std::string_view kExtractHelp =
    "      Write the attached files NAME (default: all of them) into DIR, each under its\n"
    "      stored name made a safe plain file name. Every NAME is checked, and an\n"
    "      existing file is kept and reported unless -f is given, before anything is\n"
    "      written. A note says when one half of a VobSub pair (.idx and .sub of one base\n"
    "      name) is named and written without the other. With --each, every operand is a\n"
    "      VIDEO whose files are all written.\n"
    "      -d, --directory DIR the folder to write into, made with its parents when\n"
    "                          missing (default: the current folder)\n"
    "      -f, --force         replace existing files\n"
    "      -o, --output FILE   write the one NAME to FILE instead (\"-\": standard output)\n"
    "      --each              every operand is a VIDEO of its own\n"
    "      --name-codepage CP  a name not in UTF-8 is in code page CP (see below)\n";

constexpr std::string_view kPlayHelp =
    "      Start the player with VIDEO and all its attached subtitles; NAME first, the\n"
    "      one shown. The player is mplayerc.exe in the program folder; on Windows also\n"
    "      MPC-HC or MPC-BE where installed (see the README).\n"
    "      --name-codepage CP  a name not in UTF-8 is in code page CP (see below)\n";

constexpr std::string_view kHelpUsage = "tarnwick-cli help [COMMAND]";
constexpr std::string_view kHelpHelp = "  tarnwick-cli help [COMMAND]\n"
                                       "  tarnwick-cli COMMAND --help\n"
                                       "      Show this text, or what COMMAND does.\n";

constexpr std::string_view kClosing =
    "  tarnwick-cli --help       show this text\n"
    "  tarnwick-cli --version    show the program's version\n"
    "\n"
    "Options may stand anywhere before \"--\", which ends them; a long option's value\n"
    "follows it as the next argument or after \"=\".\n"
    "\n"
    "mux and add take only a VIDEO that starts with the RealMedia signature \".RMF\", and\n"
    "refuse a SUBTITLE that is itself a video or sound file. A damaged attachment (its\n"
    "files can't all be read) is reported after the work that could be done: list prints\n"
    "the names it could read, extract and play use every whole file; then the command\n"
    "fails. With several VIDEOs a failure of one does not stop the others: each is\n"
    "named, then a summary.\n"
    "\n"
    "A stored name that is not UTF-8 came from an older writer and is read in the code\n"
    "page that --name-codepage CP (or TARNWICK_NAME_CODEPAGE) names, such as CP936, else\n"
    "in the one of the locale's language (Chinese, Japanese, Korean, Cyrillic; Windows:\n"
    "the ANSI code page); a NAME matches a stored name as it is read or as its bytes.\n"
    "\n"
    "Exit status: 0 on success, 1 on a failure (one message on standard error), 2 on a\n"
    "usage error, 3 when VIDEO has no attachment at all (list, extract, play, remove;\n"
    "with several VIDEOs: when none has one). A run stopped by SIGHUP, SIGINT or\n"
    "SIGTERM cleans up, then ends by that signal (exit status 129, 130, 143 in a shell).\n";

constexpr Option kMuxOptions[] = {{'q', "quiet", false},    {'f', "force", false}, {'o', "output", true},
                                  {'\0', "name", true},     {'\0', "each", false}, {'s', "subtitle", true},
                                  {'d', "directory", true}, {'j', "jobs", true}};
constexpr Option kAddOptions[] = {
    {'q', "quiet", false}, {'\0', "each", false}, {'s', "subtitle", true}, {'j', "jobs", true}};
constexpr Option kRemoveOptions[] = {{'\0', "all", false}, {'\0', "name-codepage", true}};
constexpr Option kListOptions[] = {
    {'l', "long", false}, {'0', "null", false}, {'\0', "json", false}, {'\0', "name-codepage", true}};
constexpr Option kExtractOptions[] = {{'f', "force", false},
                                      {'d', "directory", true},
                                      {'o', "output", true},
                                      {'\0', "each", false},
                                      {'\0', "name-codepage", true}};
constexpr Option kPlayOptions[] = {{'\0', "name-codepage", true}};

constexpr Grammar kGrammars[] = {
    {"mux", Action::Mux, kMuxOptions, 1, -1, "tarnwick-cli mux [-q] [-f] [-o OUTPUT] [--name NAME] VIDEO SUBTITLE...",
     "tarnwick-cli mux --each [-q] [-f] [-j N] [-d DIR] [-s SUBTITLE]... VIDEO...", kMuxHelp},
    {"add", Action::Add, kAddOptions, 1, -1, "tarnwick-cli add [-q] VIDEO SUBTITLE...",
     "tarnwick-cli add --each [-q] [-j N] [-s SUBTITLE]... VIDEO...", kAddHelp},
    {"remove", Action::Remove, kRemoveOptions, 1, -1, "tarnwick-cli remove VIDEO NAME...",
     "tarnwick-cli remove --all VIDEO", kRemoveHelp},
    {"list", Action::List, kListOptions, 1, -1, "tarnwick-cli list [-l] [-0] [--json] VIDEO...", "", kListHelp},
    {"extract", Action::Extract, kExtractOptions, 1, -1, "tarnwick-cli extract [-d DIR] [-f] [-o FILE] VIDEO [NAME]...",
     "tarnwick-cli extract --each [-d DIR] [-f] VIDEO...", kExtractHelp},
    {"play", Action::Play, kPlayOptions, 1, 2, "tarnwick-cli play VIDEO [NAME]", "", kPlayHelp},
};

// A command's section of the help: its usage forms, then what it does.
std::string Section(const Grammar& g)
{
    std::string text = "  " + std::string(g.Usage) + "\n";
    if (!g.OtherUsage.empty()) text += "  " + std::string(g.OtherUsage) + "\n";
    return text += g.Help;
}

// The whole help: every command's section in order.
std::string FullHelp()
{
    std::string text = Introduction();
    for (const Grammar& g : kGrammars) (text += "\n") += Section(g);
    (text += "\n") += kHelpHelp;
    (text += "\n") += kClosing;
    return text;
}

// Gives a pointer into the constant table, or null for an unknown name. Null is an ordinary answer
// for "help" and for an empty command: Run then shows the full help, and ShowUsageError the
// general usage line.
const Grammar* FindGrammar(std::string_view name)
{
    for (const Grammar& g : kGrammars) {
        if (g.Name == name) return &g;
    }
    return nullptr;
}

// A text that is not empty is what marks a Parsed as refused, so the text must never be empty. The
// command chooses the usage line shown below the message; without one the general line appears.
Parsed UsageError(std::string text, std::string command = "")
{
    Parsed p;
    p.Call.Command = std::move(command);
    p.UsageError = std::move(text);
    return p;
}

// The option of `grammar` with this letter or long name; nullptr when it has none.
const Option* FindOption(const Grammar& grammar, char letter, std::string_view name = "")
{
    for (const Option& option : grammar.Options) {
        if (letter != '\0' ? option.Letter == letter : option.Long == name) return &option;
    }
    return nullptr;
}

// Applies one option; `value` matters only to the options that take one. Returns a usage
// error, "" when the option is fine.
std::string ApplyOption(Invocation& call, const Option& option, const std::string& value)
{
    const std::string_view name = option.Long;
    if (name == "quiet") call.Quiet = true;
    if (name == "force") call.Replace = true;
    if (name == "long") call.Sizes = true;
    if (name == "null") call.Null = true;
    if (name == "json") call.Json = true;
    if (name == "all") call.All = true;
    if (name == "each") call.Each = true;
    if (name == "output") call.Output = value;
    if (name == "directory") call.Folder = value;
    if (name == "name") call.StdinName = value;
    if (name == "name-codepage") call.NameCodePage = value;
    if (name == "subtitle") call.Subtitles.push_back(value);
    if (name == "jobs") {
        int jobs = 0;
        for (const char digit : value) {
            if (digit < '0' || digit > '9' || jobs > 999) return "option '-j' takes a number from 1 to 999";
            jobs = jobs * 10 + (digit - '0');
        }
        if (jobs < 1 || jobs > 999) return "option '-j' takes a number from 1 to 999";
        call.Jobs = jobs;
    }
    return "";
}

// The one message of a failed run: "tarnwick-cli: TEXT".
int Fail(const std::string& text, std::ostream& err)
{
    err.clear(); // a progress line lost to an interrupted write must not swallow this
    err << kProgram << ": " << text << '\n' << std::flush;
    return kExitFailure;
}

// Standard output failed. A reader that went away (`list VIDEO | head`) ends the run
// quietly; anything else is said.
int OutputFailed(const std::string& text, std::ostream& err)
{
    // Only the message is dropped; the exit status is a failure either way.
    if (platform::OutputWentAway()) return kExitFailure;
    return Fail(text, err);
}

// A failed operation's message, with the video it concerns in front when the message names
// no file of its own (several runs at once then still tell which video each is about).
std::string FailureText(const platform::Status& status, const std::string& video)
{
    const std::string& text = status.Message();
    return text.find('"') == std::string::npos ? platform::Quoted(video) + ": " + text : text;
}

// Says a failed operation once; exit status 3 for a video without attachment.
int Finish(const platform::Status& status, const std::string& video, std::ostream& err)
{
    if (status) return kExitOk;
    Fail(FailureText(status, video), err);
    return status.IsNoAttachment() ? kExitNoAttachment : kExitFailure;
}

// One video of a batch: its message goes out as each ends, prefixed by how many have ended.
struct BatchLine {
    std::mutex Lock;
    std::size_t Ended = 0;
    std::size_t Failed = 0;
    std::size_t Skipped = 0;
};

// A job's reporter in a batch: no percentages (jobs run side by side), notes named by their
// video, and the stop that every job heeds.
class BatchReporter : public ops::Reporter {
public:
    BatchReporter(std::ostream& Err, std::mutex& Lock, std::string Video, bool Quiet)
        : err_(Err), lock_(Lock), video_(std::move(Video)), quiet_(Quiet)
    {
    }
    void Progress(const std::string&) override {}
    bool Yield() override { return !platform::StopHandler::Requested(); }
    void Note(const std::string& Text) override
    {
        if (quiet_) return;
        const std::lock_guard<std::mutex> hold(lock_);
        err_ << kProgram << ": note: " << platform::Quoted(video_) << ": " << Text << '\n' << std::flush;
    }

private:
    std::ostream& err_;
    std::mutex& lock_;
    std::string video_;
    bool quiet_;
};

// "1 subtitle", "2 subtitles".
std::string Subtitles(std::size_t count) { return std::to_string(count) + (count == 1 ? " subtitle" : " subtitles"); }

// Mux or add for every video of call.Videos, each with the subtitle files beside it and the
// -s ones: up to call.Jobs at once, one line for each as it ends, then a summary. A failure
// of one never stops the others; a stop asked for ends the running ones at their next piece
// and starts no more.
int Each(const Invocation& call, const platform::Places& places, const Console& console)
{
    std::ostream& err = console.Err;
    const bool mux = call.What == Action::Mux;
    const std::vector<std::string>& videos = call.Videos;
    BatchLine line;
    auto ended = [&](const std::string& text, bool failed) {
        const std::lock_guard<std::mutex> hold(line.Lock);
        ++line.Ended;
        if (failed) {
            ++line.Failed;
            err << kProgram << ": " << text << '\n' << std::flush;
        } else if (!call.Quiet) {
            err << line.Ended << '/' << videos.size() << ' ' << text << '\n' << std::flush;
        }
    };
    auto job = [&](std::size_t index) {
        const std::string& video = videos[index];
        std::vector<std::string> subtitles = ops::Companions(video);
        subtitles.insert(subtitles.end(), call.Subtitles.begin(), call.Subtitles.end());
        const std::string shown = platform::BaseName(video);
        if (subtitles.empty()) {
            {
                const std::lock_guard<std::mutex> hold(line.Lock);
                ++line.Skipped;
            }
            ended(shown + ": no subtitle beside it, skipped", false);
            return;
        }
        BatchReporter report(err, line.Lock, video, call.Quiet);
        if (!mux) {
            const platform::Status added = ops::AddToVideo(video, subtitles, places, report);
            if (added)
                ended(shown + ": " + Subtitles(subtitles.size()) + " added", false);
            else
                ended(FailureText(added, video), true);
            return;
        }
        const std::string name = ops::MuxedName(video);
        const std::string output =
            call.Folder.empty() ? name : platform::JoinPath(call.Folder, platform::BaseName(name));
        if (!call.Replace && platform::PathExists(output) && !platform::SameFile(video, output)) {
            ended("Can't write " + platform::Quoted(output) + ": it already exists (-f replaces it)", true);
            return;
        }
        const platform::Status muxed = ops::Mux(subtitles, video, output, places, report, {}, call.Replace);
        if (muxed)
            ended(shown + ": " + Subtitles(subtitles.size()) + " \u2192 " + platform::BaseName(output), false);
        else
            ended(FailureText(muxed, video), true);
    };
    ops::RunBatch(videos.size(), call.Jobs, job, [] { return platform::StopHandler::Requested(); });

    const std::size_t done = line.Ended - line.Failed - line.Skipped;
    if (line.Failed > 0 || !call.Quiet) {
        std::string summary = std::to_string(videos.size()) + (videos.size() == 1 ? " video: " : " videos: ") +
                              std::to_string(done) + (mux ? " muxed" : " edited");
        if (line.Skipped > 0) summary += ", " + std::to_string(line.Skipped) + " skipped";
        if (line.Failed > 0) summary += ", " + std::to_string(line.Failed) + " failed";
        if (line.Ended < videos.size()) summary += ", " + std::to_string(videos.size() - line.Ended) + " not started";
        err << kProgram << ": " << summary << '\n' << std::flush;
    }
    return line.Failed > 0 || line.Ended < videos.size() ? kExitFailure : kExitOk;
}

// mux's SUBTITLE of "-": standard input, copied whole into a file named NAME in a folder of
// the run's own inside the private temporary folder, which goes when this does.
class StdinSubtitle {
public:
    ~StdinSubtitle()
    {
        file_.Close();
        if (!folderName_.empty()) temp_.RemoveFolder(folderName_);
    }

    // Path is then the file to mux; a failure's message is whole.
    platform::Status Read(std::istream* in, const std::string& name, const platform::Places& places)
    {
        if (in == nullptr) return platform::Status::Fail("standard input can't be read here");
        // The entry is named after the file, so NAME must be a plain file name.
        if (platform::SafeFileName(name) != name)
            return platform::Status::Fail("--name " + platform::Quoted(name) + " is not a plain file name");
        if (places.Temp.empty())
            return platform::Status::Fail("Can't read standard input: there is no private temporary folder");
        platform::Folder folder;
        platform::Status made = temp_.Open(places.Temp);
        if (made) made = temp_.MakeFolder("stdin-", folder, folderName_);
        if (made) made = folder.MakeFile(name, file_);
        if (!made) return platform::Cannot("keep standard input in", places.Temp, made.Message());
        std::vector<char> piece(1 << 16);
        std::int64_t at = 0;
        while (*in) {
            in->read(piece.data(), static_cast<std::streamsize>(piece.size()));
            const auto got = static_cast<std::size_t>(in->gcount());
            if (got == 0) break;
            if (platform::Status s = file_.WriteAt(at, piece.data(), got); !s)
                return platform::Cannot("keep standard input in", file_.Path(), s.Message());
            at += static_cast<std::int64_t>(got);
        }
        if (in->bad()) return platform::Status::Fail("Can't read standard input");
        Path = file_.Path();
        return platform::Status::Ok();
    }

    std::string Path;

private:
    platform::Folder temp_;
    platform::File file_;
    std::string folderName_;
};

int Mux(const Invocation& call, const platform::Places& places, const Console& console)
{
    if (call.Each) return Each(call, places, console);
    const std::string output = call.Output.empty() ? ops::MuxedName(call.Video) : call.Output;
    // An older output is kept unless asked for: a re-run must not lose what it held.
    if (!call.Replace && !output.empty() && platform::PathExists(output) && !platform::SameFile(call.Video, output))
        return Fail("Can't write " + platform::Quoted(output) + ": it already exists (-f replaces it)", console.Err);
    std::vector<std::string> paths = call.Paths;
    StdinSubtitle stdinSubtitle;
    if (const auto dash = std::find(paths.begin(), paths.end(), "-"); dash != paths.end()) {
        if (platform::Status s = stdinSubtitle.Read(console.In, call.StdinName, places); !s)
            return Fail(s.Message(), console.Err);
        *dash = stdinSubtitle.Path;
    }
    StreamReporter report(console.Err, console.ErrIsTerminal, call.Quiet);
    const platform::Status status = ops::Mux(paths, call.Video, output, places, report, {}, call.Replace);
    report.EndLine();
    return Finish(status, call.Video, console.Err);
}

int Add(const Invocation& call, const platform::Places& places, const Console& console)
{
    if (call.Each) return Each(call, places, console);
    StreamReporter report(console.Err, console.ErrIsTerminal, call.Quiet);
    const platform::Status status = ops::AddToVideo(call.Video, call.Paths, places, report);
    report.EndLine();
    return Finish(status, call.Video, console.Err);
}

// Where the entry that lookups find for `name` stands in the loaded list (the first
// match); Names.size() when no entry matches.
std::size_t EntryIndex(const ops::LoadedAttachment& loaded, const std::string& name)
{
    const bundle::NameLookup lookup(loaded.Names, name);
    for (std::size_t i = 0; i < loaded.Names.size(); ++i) {
        if (lookup.Matches(loaded.Names[i])) return i;
    }
    return loaded.Names.size();
}

// The command line does what it is told, so a VobSub half named without its attached
// other half is removed or extracted alone; a note says so, as the pair is of use only
// whole. `done` holds where the named entries stand in `names` (the attached ones);
// `lone` says it of the named half and its other half (quoted).
template <typename Lone>
void NoteLoneHalves(const std::vector<std::string>& names, const std::vector<std::size_t>& done, std::ostream& err,
                    Lone lone)
{
    for (std::size_t at : done) {
        const std::optional<std::size_t> other = subtitlekinds::VobSubPartnerIn(names[at], names);
        if (!other || std::find(done.begin(), done.end(), *other) != done.end()) continue;
        err << kProgram << ": note: " << lone(platform::Quoted(names[at]), platform::Quoted(names[*other])) << '\n'
            << std::flush;
    }
}

int Remove(const Invocation& call, const platform::Places& places, const Console& console)
{
    // The names are read first to tell which pairs the removal parts, and the video is let
    // go before it is edited; when they can't be read, the removal itself says why.
    std::vector<std::string> attached;
    std::vector<std::size_t> named;
    if (ops::LoadedAttachment loaded; !call.All && ops::Load(call.Video, loaded, places, ops::Copy::None)) {
        attached = loaded.Names;
        for (const std::string& name : call.Paths) {
            const std::size_t at = EntryIndex(loaded, name);
            if (at < attached.size() && std::find(named.begin(), named.end(), at) == named.end()) named.push_back(at);
        }
    }
    const platform::Status removed = ops::RemoveFromVideo(call.Video, call.Paths, call.All, places);
    if (removed)
        NoteLoneHalves(attached, named, console.Err, [](const std::string& half, const std::string& other) {
            return other + " is left attached without " + half + ", its other half";
        });
    return Finish(removed, call.Video, console.Err);
}

// One name (or heading) of a listing, ended as asked: a newline, or a NUL byte for -0.
void WriteName(std::ostream& out, const std::string& text, bool null)
{
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.put(null ? '\0' : '\n');
}

// `listed`: whether an earlier video of this run was listed; a blank line then parts them.
int List(const Invocation& call, const platform::Places& places, const Console& console, bool& listed)
{
    ops::LoadedAttachment loaded;
    if (platform::Status s = ops::Load(call.Video, loaded, places, ops::Copy::None); !s)
        return Finish(s, call.Video, console.Err);
    // A terminal would act on control bytes in a name (retitle, clear the screen): there
    // they are shown escaped; a pipe gets the names as they are.
    auto shown = [&](const std::string& name) {
        const std::string text = bundle::NameText(name);
        return console.OutIsTerminal ? bundle::EscapedText(text, bundle::C1Controls::Escape) : text;
    };
    if (call.Videos.size() > 1) {
        if (listed && !call.Null) console.Out.put('\n');
        WriteName(console.Out, shown(call.Video) + ":", call.Null);
    }
    listed = true;
    if (call.Sizes) {
        for (const bundle::Entry& e : loaded.Entries)
            WriteName(console.Out, std::to_string(e.Size) + '\t' + shown(e.Name), call.Null);
    } else {
        for (const std::string& name : loaded.Names) WriteName(console.Out, shown(name), call.Null);
    }
    console.Out.flush();
    if (!console.Out)
        return OutputFailed("cannot write the list of " + platform::Quoted(call.Video) + " to standard output",
                            console.Err);
    return Finish(loaded.Damage(), call.Video, console.Err);
}

// The exit status of a command over several videos: 3 only when none has an attachment,
// 1 when any failed, else 0.
int Overall(const std::vector<int>& statuses)
{
    if (statuses.size() == 1) return statuses[0];
    bool none = true;
    bool failed = false;
    for (const int status : statuses) {
        none = none && status == kExitNoAttachment;
        failed = failed || status == kExitFailure;
    }
    return none ? kExitNoAttachment : failed ? kExitFailure : kExitOk;
}

// Text for JSON, which holds only UTF-8: the bytes as they are when they are UTF-8, else
// as the names are shown (the older writers' code page), with the bytes in hex beside.
void PutText(nlohmann::ordered_json& object, const std::string& key, const std::string& bytes, bool isName)
{
    if (bundle::IsValidUtf8(bytes)) {
        object[key] = bytes;
        return;
    }
    object[key] = isName ? bundle::NameText(bytes) : platform::CodePageText(bytes);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : bytes) (hex += kDigits[byte >> 4]) += kDigits[byte & 15];
    object[key + "_hex"] = hex;
}

// list --json: one array of every video, written also for a video without attachment; the
// exit status and the messages as without --json.
int ListJson(const Invocation& call, const platform::Places& places, const Console& console)
{
    std::vector<int> statuses;
    nlohmann::ordered_json videos = nlohmann::ordered_json::array();
    for (const std::string& video : call.Videos) {
        nlohmann::ordered_json item = nlohmann::ordered_json::object();
        PutText(item, "path", video, false);
        ops::LoadedAttachment loaded;
        const platform::Status s = ops::Load(video, loaded, places, ops::Copy::None);
        item["attachment"] = static_cast<bool>(s);
        item["damaged"] = s && loaded.Damaged;
        nlohmann::ordered_json entries = nlohmann::ordered_json::array();
        for (const bundle::Entry& e : loaded.Entries) {
            nlohmann::ordered_json entry = nlohmann::ordered_json::object();
            PutText(entry, "name", e.Name, true);
            entry["size"] = e.Size;
            entry["offset"] = e.Data;
            entries.push_back(std::move(entry));
        }
        item["entries"] = std::move(entries);
        if (!s && !s.IsNoAttachment()) item["error"] = FailureText(s, video);
        videos.push_back(std::move(item));
        statuses.push_back(Finish(s ? loaded.Damage() : s, video, console.Err));
    }
    const std::string text = videos.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    WriteName(console.Out, text, false);
    console.Out.flush();
    if (!console.Out) return OutputFailed("cannot write the list to standard output", console.Err);
    return Overall(statuses);
}

// list or extract for each video in turn; a failure of one does not stop the next.
template <typename Command>
int ForEachVideo(const Invocation& call, const Console& console, Command command)
{
    std::vector<int> statuses;
    for (std::size_t i = 0; i < call.Videos.size(); ++i) {
        Invocation one = call;
        one.Video = call.Videos[i];
        statuses.push_back(command(one));
        // A reader gone from standard output reads nothing of the next.
        if (!console.Out) break;
    }
    return Overall(statuses);
}

std::string NotExtractedWith(const std::string& half, const std::string& other)
{
    return half + " was extracted without " + other + ", its other half";
}

int Extract(const Invocation& call, const platform::Places& places, const Console& console)
{
    std::ostream& err = console.Err;
    ops::LoadedAttachment loaded;
    if (platform::Status s = ops::Load(call.Video, loaded, places, ops::Copy::None); !s)
        return Finish(s, call.Video, err);

    // Every name asked for is checked before anything is written, so a typing error leaves
    // the folder as it was. A NAME finds its entry ignoring the case of A-Z; the file is
    // named after the stored entry, and two NAMEs of one entry write it once.
    const std::size_t whole = loaded.Entries.size();
    std::vector<std::size_t> wanted;
    if (call.Paths.empty()) {
        for (std::size_t i = 0; i < whole; ++i) wanted.push_back(i);
    }
    for (const std::string& name : call.Paths) {
        const std::size_t at = EntryIndex(loaded, name);
        if (at == loaded.Names.size())
            return Fail("no file named " + platform::Quoted(name) + " is attached to " + platform::Quoted(call.Video),
                        err);
        if (at >= whole) return Fail("Can't extract " + platform::Quoted(name) + ": " + loaded.Damage().Message(), err);
        if (std::find(wanted.begin(), wanted.end(), at) == wanted.end()) wanted.push_back(at);
    }
    // Entries whose safe names coincide still go to files of their own.
    std::vector<std::string> names;
    for (std::size_t at : wanted) names.push_back(loaded.Names[at]);
    const std::vector<std::string> files = ops::DistinctFileNames(names, call.Folder);
    std::vector<std::string> targets;
    const std::string folder = call.Folder.empty() ? "." : call.Folder;
    for (const std::string& file : files) targets.push_back(platform::JoinPath(folder, file));
    if (!call.Replace) {
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            if (platform::PathExists(targets[i]))
                return Fail("Can't extract " + platform::Quoted(names[i]) + ": " + platform::Quoted(targets[i]) +
                                " already exists (-f replaces it)",
                            err);
        }
    }
    if (platform::Status s = platform::CreateFolders(folder); !s)
        return Fail(platform::Cannot("create the folder", folder, s.Message()).Message(), err);

    // An entry that can't be written is named, one line each, and the others are written.
    bool skipped = false;
    std::vector<std::size_t> written;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const platform::Status done =
            ops::ExtractFoundTo(loaded.Source(), loaded.Entries[wanted[i]], targets[i], call.Replace);
        if (!done) {
            Fail(done.Message(), err);
            skipped = true;
        } else {
            written.push_back(wanted[i]);
        }
    }
    if (!call.Paths.empty()) NoteLoneHalves(loaded.Names, written, err, NotExtractedWith);
    if (call.Paths.empty() && loaded.Damaged) return Finish(loaded.Damage(), call.Video, err);
    if (skipped) return kExitFailure;
    return kExitOk;
}

// extract -o FILE VIDEO NAME: the one entry to FILE, or to standard output for "-" (its
// bytes alone there).
int ExtractOne(const Invocation& call, const platform::Places& places, const Console& console)
{
    std::ostream& err = console.Err;
    ops::LoadedAttachment loaded;
    if (platform::Status s = ops::Load(call.Video, loaded, places, ops::Copy::None); !s)
        return Finish(s, call.Video, err);
    const std::string& name = call.Paths[0];
    const std::size_t at = EntryIndex(loaded, name);
    if (at == loaded.Names.size())
        return Fail("no file named " + platform::Quoted(name) + " is attached to " + platform::Quoted(call.Video), err);
    if (at >= loaded.Entries.size())
        return Fail("Can't extract " + platform::Quoted(name) + ": " + loaded.Damage().Message(), err);
    const bundle::Entry& entry = loaded.Entries[at];
    if (call.Output != "-") {
        const platform::Status done = ops::ExtractFoundTo(loaded.Source(), entry, call.Output, call.Replace);
        if (!done) return Fail(done.Message(), err);
        NoteLoneHalves(loaded.Names, {at}, err, NotExtractedWith);
        return kExitOk;
    }
    std::vector<char> piece(static_cast<std::size_t>(std::min<std::int64_t>(entry.Size, 1 << 20)));
    for (std::int64_t done = 0; done < entry.Size;) {
        const std::size_t size = static_cast<std::size_t>(std::min<std::int64_t>(entry.Size - done, 1 << 20));
        if (platform::Status s = loaded.Source().ReadExactAt(entry.Data + done, piece.data(), size); !s)
            return Fail(platform::Cannot("read", call.Video, s.Message()).Message(), err);
        console.Out.write(piece.data(), static_cast<std::streamsize>(size));
        done += static_cast<std::int64_t>(size);
    }
    console.Out.flush();
    if (!console.Out) return OutputFailed("cannot write " + platform::Quoted(name) + " to standard output", err);
    NoteLoneHalves(loaded.Names, {at}, err, NotExtractedWith);
    return kExitOk;
}

// A damaged attachment plays with its whole entries and is then reported, as extract
// does; with no whole entry there is nothing to play it with. A NAME given plays first.
int Play(const Invocation& call, const platform::Places& places, const Console& console)
{
    std::ostream& err = console.Err;
    ops::LoadedAttachment loaded;
    if (platform::Status s = ops::Load(call.Video, loaded, places, ops::Copy::None); !s)
        return Finish(s, call.Video, err);
    const std::vector<std::string> names = loaded.WholeNames();
    std::optional<std::size_t> first;
    if (!call.Paths.empty()) {
        const std::string& name = call.Paths[0];
        const std::size_t at = EntryIndex(loaded, name);
        if (at == loaded.Names.size())
            return Fail("no file named " + platform::Quoted(name) + " is attached to " + platform::Quoted(call.Video),
                        err);
        if (at >= names.size())
            return Fail("Can't play " + platform::Quoted(name) + ": " + loaded.Damage().Message(), err);
        first = at;
    }
    if (loaded.Damaged && names.empty()) return Finish(loaded.Damage(), call.Video, err);
    std::string notice;
    const platform::Status started = ops::PlayWithSubtitles(platform::AbsolutePath(call.Video), names, loaded.Source(),
                                                            loaded.Entries, places, first, &notice);
    if (!started) return Finish(started, call.Video, err);
    if (!notice.empty()) err << kProgram << ": " << notice << '\n' << std::flush;
    return Finish(loaded.Damage(), call.Video, err);
}

int ShowUsageError(const Parsed& parsed, std::ostream& err)
{
    err << kProgram << ": " << parsed.UsageError << '\n';
    const Grammar* grammar = FindGrammar(parsed.Call.Command);
    if (grammar != nullptr) {
        err << "Usage: " << grammar->Usage << '\n';
        if (!grammar->OtherUsage.empty()) err << "   or: " << grammar->OtherUsage << '\n';
    } else {
        err << "Usage: tarnwick-cli ";
        for (const Grammar& g : kGrammars) err << g.Name << '|';
        err << "help ... (or --help, --version)\n";
    }
    err << "Try 'tarnwick-cli --help' for more information.\n" << std::flush;
    return kExitUsage;
}

// The operands, and the options that depend on them, checked together; fills the call's
// video, videos and paths. Returns a usage error, "" when they are fine.
std::string CheckOperands(const Grammar& grammar, Invocation& call, const std::vector<std::string>& operands)
{
    const int count = static_cast<int>(operands.size());
    if (count < grammar.MinOperands) return "missing VIDEO";
    if (grammar.MaxOperands >= 0 && count > grammar.MaxOperands) return "too many arguments";
    const bool videosOnly = call.Each || call.What == Action::List;
    for (std::size_t i = 0; i < (videosOnly ? operands.size() : 1); ++i) {
        if (operands[i].empty()) return "empty VIDEO path";
        // A video is read at its end before its start (and a mux reads it twice).
        if (operands[i] == "-") return "VIDEO can't be standard input (\"-\"): a video is read more than once";
    }
    const bool each = call.Each;
    if (!each && !call.Subtitles.empty()) return "option '-s' needs --each";
    if (!each && call.Jobs != 0) return "option '-j' needs --each";
    if (call.Jobs == 0) call.Jobs = 1;
    const long stdinSubtitles = videosOnly ? 0 : std::count(operands.begin() + 1, operands.end(), std::string("-"));
    switch (call.What) {
    case Action::Mux:
        if (each && !call.Output.empty()) return "option '-o' names one output: with --each use -d DIR";
        if (each && !call.StdinName.empty()) return "option '--name' needs a SUBTITLE of \"-\", not --each";
        if (!each && !call.Folder.empty()) return "option '-d' needs --each (or -o OUTPUT)";
        if (!each && count < 2) return ops::kNoSubtitleMessage;
        // The output appears only when it is complete: it can't be a stream.
        if (call.Output == "-") return "OUTPUT can't be standard output (\"-\"): an output appears only when complete";
        if (stdinSubtitles > 1) return "only one SUBTITLE can be standard input (\"-\")";
        if (stdinSubtitles == 1 && call.StdinName.empty()) return "a SUBTITLE of \"-\" needs --name NAME";
        if (stdinSubtitles == 0 && !call.StdinName.empty()) return "option '--name' needs a SUBTITLE of \"-\"";
        break;
    case Action::Add:
        if (!each && count < 2) return ops::kNoSubtitleMessage;
        if (stdinSubtitles > 0) return "add can't read a SUBTITLE from standard input (\"-\"): mux can";
        break;
    case Action::Remove:
        if (call.All && count > 1) return "option '--all' takes no NAME";
        if (!call.All && count < 2) return "missing NAME (or --all)";
        break;
    case Action::List:
        if (call.Json && (call.Sizes || call.Null)) return "option '--json' goes alone: it holds the sizes";
        break;
    case Action::Extract:
        if (each && !call.Output.empty()) return "option '-o' names one file: with --each use -d DIR";
        if (!call.Output.empty() && count != 2) return "option '-o' writes one NAME: VIDEO NAME";
        if (!call.Output.empty() && !call.Folder.empty()) return "options '-o' and '-d' don't go together";
        break;
    default:
        break;
    }
    call.Video = operands[0];
    if (videosOnly) {
        call.Videos = operands;
    } else {
        call.Videos = {operands[0]};
        call.Paths.assign(operands.begin() + 1, operands.end());
    }
    return "";
}

} // namespace

std::span<const Grammar> Commands() { return kGrammars; }

Parsed ParseArguments(const std::vector<std::string>& Args)
{
    if (Args.empty()) return UsageError("missing command");

    const std::string& first = Args[0];
    Parsed parsed;
    if (first == "--help" || first == "-h" || platform::IsSystemHelpRequest(first)) {
        parsed.Call.What = Action::Help;
        return parsed;
    }
    if (first == "help") {
        parsed.Call.What = Action::Help;
        // "help --help" asks what help itself does.
        if (Args.size() == 2 && (Args[1] == "--help" || Args[1] == "-h")) {
            parsed.Call.Command = "help";
            return parsed;
        }
        if (Args.size() > 2) return UsageError("too many arguments");
        if (Args.size() == 2 && FindGrammar(Args[1]) == nullptr && Args[1] != "help")
            return UsageError("unknown command '" + Args[1] + "'");
        if (Args.size() == 2) parsed.Call.Command = Args[1];
        return parsed;
    }
    if (first == "--version") {
        parsed.Call.What = Action::Version;
        return parsed;
    }
    const Grammar* grammar = FindGrammar(first);
    if (grammar == nullptr) {
        if (!first.empty() && first[0] == '-') return UsageError("unknown option '" + first + "'");
        return UsageError("unknown command '" + first + "'");
    }

    Invocation& call = parsed.Call;
    call.What = grammar->What;
    call.Command = first;
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
        // "-" alone is an operand: standard input or output where a command takes one.
        if (optionsEnded || arg.size() < 2 || (arg[0] != '-' && !platform::IsSystemHelpRequest(arg))) {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h" || platform::IsSystemHelpRequest(arg)) {
            Parsed help;
            help.Call.What = Action::Help;
            help.Call.Command = first;
            return help;
        }
        if (arg[1] == '-') {
            // "--output OUTPUT" or "--output=OUTPUT".
            const std::size_t equals = arg.find('=');
            const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const Option* option = FindOption(*grammar, '\0', name);
            if (option == nullptr) return UsageError("unknown option '--" + name + "'", first);
            std::string value;
            if (!option->Valued) {
                if (equals != std::string::npos) return UsageError("option '--" + name + "' takes no value", first);
            } else if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < Args.size()) {
                value = Args[++i];
            }
            if (option->Valued && value.empty()) return UsageError("option '--" + name + "' needs a value", first);
            if (std::string error = ApplyOption(call, *option, value); !error.empty()) return UsageError(error, first);
            continue;
        }
        for (std::size_t k = 1; k < arg.size(); ++k) {
            const char letter = arg[k];
            const Option* option = FindOption(*grammar, letter);
            if (option == nullptr) return UsageError("unknown option '-" + std::string(1, letter) + "'", first);
            if (!option->Valued) {
                ApplyOption(call, *option, "");
                continue;
            }
            std::string value;
            if (k + 1 < arg.size()) {
                value = arg.substr(k + 1);
            } else if (i + 1 < Args.size()) {
                value = Args[++i];
            } else {
                return UsageError("option '-" + std::string(1, letter) + "' needs a value", first);
            }
            if (value.empty()) return UsageError("option '-" + std::string(1, letter) + "' needs a value", first);
            if (std::string error = ApplyOption(call, *option, value); !error.empty()) return UsageError(error, first);
            break;
        }
    }
    if (std::string error = CheckOperands(*grammar, call, operands); !error.empty()) return UsageError(error, first);
    return parsed;
}

int Run(const std::vector<std::string>& Args, const platform::Places& Places, const Console& Streams)
{
    const Parsed parsed = ParseArguments(Args);
    if (!parsed.UsageError.empty()) return ShowUsageError(parsed, Streams.Err);

    const Invocation& call = parsed.Call;
    // One code page for every name of the run, chosen before anything is read.
    if (!call.NameCodePage.empty() && !platform::SetNameCodePage(call.NameCodePage))
        return ShowUsageError(UsageError("unknown code page '" + call.NameCodePage + "'", call.Command), Streams.Err);
    std::ostream& out = Streams.Out;
    // A stop asked for while a mux or an edit runs ends it at its next yield, cleaned up;
    // main then ends the program by the signal (platform::StopHandler::EndIfStopped).
    std::optional<platform::StopHandler> stop;
    if (call.What == Action::Mux || call.What == Action::Add || call.What == Action::Remove) stop.emplace();
    switch (call.What) {
    case Action::Help: {
        const Grammar* grammar = FindGrammar(call.Command);
        if (grammar != nullptr)
            out << "Usage: " << grammar->Usage << "\n\n" << Section(*grammar);
        else if (call.Command == "help")
            out << "Usage: " << kHelpUsage << "\n\n" << kHelpHelp;
        else
            out << FullHelp();
        out << std::flush;
        return out ? kExitOk : OutputFailed("cannot write to standard output", Streams.Err);
    }
    case Action::Version:
        out << kProgram << ' ' << TARNWICK_VERSION << '\n' << std::flush;
        return out ? kExitOk : OutputFailed("cannot write to standard output", Streams.Err);
    case Action::Mux:
        return Mux(call, Places, Streams);
    case Action::Add:
        return Add(call, Places, Streams);
    case Action::Remove:
        return Remove(call, Places, Streams);
    case Action::List:
        if (call.Json) return ListJson(call, Places, Streams);
        {
            bool listed = false;
            return ForEachVideo(call, Streams,
                                [&](const Invocation& one) { return List(one, Places, Streams, listed); });
        }
    case Action::Extract:
        if (!call.Output.empty()) return ExtractOne(call, Places, Streams);
        return ForEachVideo(call, Streams, [&](const Invocation& one) { return Extract(one, Places, Streams); });
    case Action::Play:
        return Play(call, Places, Streams);
    }
    return kExitFailure;
}

int Run(const std::vector<std::string>& Args, const platform::Places& Places, std::ostream& Out, std::ostream& Err)
{
    return Run(Args, Places, Console{Out, Err, false});
}

int Run(const std::vector<std::string>& Args, const Console& Streams)
{
    const Parsed parsed = ParseArguments(Args);
    const bool needsFolders =
        parsed.UsageError.empty() && parsed.Call.What != Action::Help && parsed.Call.What != Action::Version;
    return Run(Args, needsFolders ? platform::DefaultPlaces() : platform::Places{}, Streams);
}

int Run(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err)
{
    return Run(Args, Console{Out, Err, false});
}

// Keeps a reference to the stream, which must outlive the reporter.
StreamReporter::StreamReporter(std::ostream& Err, bool Terminal, bool Quiet)
    : err_(Err), terminal_(Terminal), quiet_(Quiet)
{
}

// Ends a line still open when a command leaves early; after an explicit EndLine this writes
// nothing.
StreamReporter::~StreamReporter() { EndLine(); }

void StreamReporter::Progress(const std::string& Caption)
{
    if (quiet_ || Caption == last_) return;
    last_ = Caption;
    if (terminal_) {
        err_ << '\r' << Caption << std::flush;
        lineOpen_ = true;
    } else {
        err_ << Caption << '\n' << std::flush;
    }
}

// A stop asked for while a mux or an edit runs (platform::StopHandler) ends the run at its next
// yield, so it cleans up (removes its unfinished output, leaves the edited video as it was)
// instead of dying halfway.
bool StreamReporter::Yield() { return !platform::StopHandler::Requested(); }

void StreamReporter::Note(const std::string& Text)
{
    if (quiet_) return;
    EndLine();
    err_ << kProgram << ": note: " << Text << '\n' << std::flush;
}

void StreamReporter::EndLine()
{
    // Makes repeated calls harmless: only the first one after a caption writes a newline.
    if (!lineOpen_) return;
    err_ << '\n' << std::flush;
    lineOpen_ = false;
}

} // namespace cli
