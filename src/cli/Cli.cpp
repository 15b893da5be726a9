#include "cli/Cli.h"

#include "format/Bundle.h"
#include "format/EntryName.h"
#include "format/SubtitleKinds.h"
#include "ops/Edit.h"
#include "ops/Extract.h"
#include "ops/Load.h"
#include "ops/Messages.h"
#include "ops/Mux.h"
#include "ops/Play.h"
#include "ops/Reporter.h"
#include "platform/Console.h"
#include "platform/Paths.h"
#include "platform/Status.h"

#include <cstddef>
#include <string_view>

#ifndef TARNWICK_VERSION
#error "TARNWICK_VERSION must name the program's version"
#endif

namespace cli {
namespace {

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
    "      \"_muxed.rmvb\". Progress goes to standard error as \"N %\".\n"
    "      -q          no progress and no notes\n"
    "      -f          replace an existing OUTPUT (without it, an existing OUTPUT is kept\n"
    "                  and the command fails)\n"
    "      -o OUTPUT   the video to write\n";

constexpr std::string_view kAddHelp =
    "      Attach every SUBTITLE to VIDEO itself, after the files already attached; a\n"
    "      SUBTITLE takes the place of an attached file of the same name. Only the end\n"
    "      of VIDEO is written, and an edit cut short leaves the old or the new\n"
    "      attachment. -q: no progress and no notes.\n";

constexpr std::string_view kRemoveHelp =
    "      Remove the attached files NAME from VIDEO itself; a NAME that is not attached\n"
    "      is refused and nothing is removed. Removing the last one, or --all, gives back\n"
    "      the video as it was before anything was attached; --all also strips a damaged\n"
    "      attachment.\n";

constexpr std::string_view kListHelp =
    "      Print the names of the files attached to VIDEO, one a line, in stored order.\n"
    "      -l          each whole entry as its size in bytes, a tab, then its name\n";

constexpr std::string_view kExtractHelp =
    "      Write the attached files NAME (default: all of them) into DIR, each under its\n"
    "      stored name made a safe plain file name. Every NAME is checked, and an\n"
    "      existing file is kept and reported unless -f is given, before anything is\n"
    "      written.\n"
    "      -d DIR      the folder to write into, made with its parents when missing\n"
    "                  (default: the current folder)\n"
    "      -f          replace existing files\n";

constexpr std::string_view kPlayHelp =
    "      Start mplayerc.exe from the program folder with VIDEO and all its attached\n"
    "      subtitles.\n";

constexpr std::string_view kHelpHelp = "  tarnwick-cli help [COMMAND]\n"
                                       "  tarnwick-cli COMMAND --help\n"
                                       "      Show this text, or what COMMAND does.\n";

constexpr std::string_view kClosing =
    "  tarnwick-cli --help       show this text\n"
    "  tarnwick-cli --version    show the program's version\n"
    "\n"
    "mux and add take only a VIDEO that starts with the RealMedia signature \".RMF\", and\n"
    "refuse a SUBTITLE that is itself a video or sound file. A damaged attachment (its\n"
    "files can't all be read) is reported after the work that could be done: list prints\n"
    "the names it could read, extract and play use every whole file; then the command\n"
    "fails.\n"
    "\n"
    "Exit status: 0 on success, 1 on a failure (one message on standard error), 2 on a\n"
    "usage error, 3 when VIDEO has no attachment at all (list, extract, play, remove).\n";

constexpr Grammar kGrammars[] = {
    {"mux", Action::Mux, "qf", "o", "", 1, -1, "tarnwick-cli mux [-q] [-f] [-o OUTPUT] VIDEO SUBTITLE...", "",
     kMuxHelp},
    {"add", Action::Add, "q", "", "", 1, -1, "tarnwick-cli add [-q] VIDEO SUBTITLE...", "", kAddHelp},
    {"remove", Action::Remove, "", "", "all", 1, -1, "tarnwick-cli remove VIDEO NAME...",
     "tarnwick-cli remove --all VIDEO", kRemoveHelp},
    {"list", Action::List, "l", "", "", 1, 1, "tarnwick-cli list [-l] VIDEO", "", kListHelp},
    {"extract", Action::Extract, "f", "d", "", 1, -1, "tarnwick-cli extract [-d DIR] [-f] VIDEO [NAME]...", "",
     kExtractHelp},
    {"play", Action::Play, "", "", "", 1, 1, "tarnwick-cli play VIDEO", "", kPlayHelp},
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

const Grammar* FindGrammar(std::string_view name)
{
    for (const Grammar& g : kGrammars) {
        if (g.Name == name) return &g;
    }
    return nullptr;
}

Parsed UsageError(std::string text, std::string command = "")
{
    Parsed p;
    p.Call.Command = std::move(command);
    p.UsageError = std::move(text);
    return p;
}

// Applies one option letter; `value` matters only to the options that take one.
void ApplyOption(Invocation& call, char letter, const std::string& value)
{
    switch (letter) {
    case 'q':
        call.Quiet = true;
        break;
    case 'f':
        call.Replace = true;
        break;
    case 'l':
        call.Sizes = true;
        break;
    case 'o':
        call.Output = value;
        break;
    case 'd':
        call.Folder = value;
        break;
    default:
        break;
    }
}

// The one message of a failed run: "tarnwick-cli: TEXT".
int Fail(const std::string& text, std::ostream& err)
{
    err.clear(); // a progress line lost to an interrupted write must not swallow this
    err << kProgram << ": " << text << '\n' << std::flush;
    return kExitFailure;
}

// A failed operation's message, with the video it concerns in front when the message names
// no file of its own (several runs at once then still tell which video each is about); exit
// status 3 for a video without attachment.
// Standard output failed. A reader that went away (`list VIDEO | head`) ends the run
// quietly; anything else is said.
int OutputFailed(const std::string& text, std::ostream& err)
{
    if (platform::OutputWentAway()) return kExitFailure;
    return Fail(text, err);
}

int Finish(const platform::Status& status, const std::string& video, std::ostream& err)
{
    if (status) return kExitOk;
    const std::string& text = status.Message();
    Fail(text.find('"') == std::string::npos ? platform::Quoted(video) + ": " + text : text, err);
    return status.IsNoAttachment() ? kExitNoAttachment : kExitFailure;
}

int Mux(const Invocation& call, const platform::Places& places, const Console& console)
{
    const std::string output = call.Output.empty() ? ops::MuxedName(call.Video) : call.Output;
    // An older output is kept unless asked for: a re-run must not lose what it held.
    if (!call.Replace && !output.empty() && platform::PathExists(output) && !platform::SameFile(call.Video, output))
        return Fail("Can't write " + platform::Quoted(output) + ": it already exists (-f replaces it)", console.Err);
    StreamReporter report(console.Err, console.ErrIsTerminal, call.Quiet);
    platform::StopHandler stop;
    const platform::Status status = ops::Mux(call.Paths, call.Video, output, places, report, {}, call.Replace);
    report.EndLine();
    return Finish(status, call.Video, console.Err);
}

int Add(const Invocation& call, const platform::Places& places, const Console& console)
{
    StreamReporter report(console.Err, console.ErrIsTerminal, call.Quiet);
    platform::StopHandler stop;
    const platform::Status status = ops::AddToVideo(call.Video, call.Paths, places, report);
    report.EndLine();
    return Finish(status, call.Video, console.Err);
}

int Remove(const Invocation& call, const platform::Places& places, const Console& console)
{
    platform::StopHandler stop;
    return Finish(ops::RemoveFromVideo(call.Video, call.Paths, call.All, places), call.Video, console.Err);
}

void WriteLine(std::ostream& out, const std::string& text)
{
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.put('\n');
}

int List(const Invocation& call, const platform::Places& places, const Console& console)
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
    if (call.Sizes) {
        for (const bundle::Entry& e : loaded.Entries)
            WriteLine(console.Out, std::to_string(e.Size) + '\t' + shown(e.Name));
    } else {
        for (const std::string& name : loaded.Names) WriteLine(console.Out, shown(name));
    }
    console.Out.flush();
    if (!console.Out)
        return OutputFailed("cannot write the list of " + platform::Quoted(call.Video) + " to standard output",
                            console.Err);
    return Finish(loaded.Damage(), call.Video, console.Err);
}

// Where the entry that lookups find for `name` stands in the loaded list (the first
// match); Names.size() when no entry matches.
std::size_t EntryIndex(const ops::LoadedAttachment& loaded, const std::string& name)
{
    for (std::size_t i = 0; i < loaded.Names.size(); ++i) {
        if (bundle::SameName(loaded.Names[i], name)) return i;
    }
    return loaded.Names.size();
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
    for (const std::string& file : files) targets.push_back(platform::JoinPath(call.Folder, file));
    if (!call.Replace) {
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            if (platform::PathExists(targets[i]))
                return Fail("Can't extract " + platform::Quoted(names[i]) + ": " + platform::Quoted(targets[i]) +
                                " already exists (-f replaces it)",
                            err);
        }
    }
    if (platform::Status s = platform::CreateFolders(call.Folder); !s)
        return Fail(platform::Cannot("create the folder", call.Folder, s.Message()).Message(), err);

    // An entry that can't be written is named, one line each, and the others are written.
    bool skipped = false;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const platform::Status done =
            ops::ExtractFoundTo(loaded.Source(), loaded.Entries[wanted[i]], targets[i], call.Replace);
        if (!done) {
            Fail(done.Message(), err);
            skipped = true;
        }
    }
    if (call.Paths.empty() && loaded.Damaged) return Finish(loaded.Damage(), call.Video, err);
    if (skipped) return kExitFailure;
    return kExitOk;
}

// A damaged attachment plays with its whole entries and is then reported, as extract
// does; with no whole entry there is nothing to play it with.
int Play(const Invocation& call, const platform::Places& places, const Console& console)
{
    std::ostream& err = console.Err;
    ops::LoadedAttachment loaded;
    if (platform::Status s = ops::Load(call.Video, loaded, places, ops::Copy::None); !s)
        return Finish(s, call.Video, err);
    const std::vector<std::string> names = loaded.WholeNames();
    if (loaded.Damaged && names.empty()) return Finish(loaded.Damage(), call.Video, err);
    std::string notice;
    const platform::Status started = ops::PlayWithSubtitles(platform::AbsolutePath(call.Video), names, loaded.Source(),
                                                            loaded.Entries, places, {}, &notice);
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
        if (Args.size() > 2) return UsageError("too many arguments");
        if (Args.size() == 2 && FindGrammar(Args[1]) == nullptr && Args[1] != "help")
            return UsageError("unknown command '" + Args[1] + "'");
        parsed.Call.What = Action::Help;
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
            if (grammar->LongFlag.empty() || std::string_view(arg).substr(2) != grammar->LongFlag)
                return UsageError("unknown option '" + arg + "'", first);
            call.All = true;
            continue;
        }
        for (std::size_t k = 1; k < arg.size(); ++k) {
            const char letter = arg[k];
            if (grammar->Flags.find(letter) != std::string_view::npos) {
                ApplyOption(call, letter, "");
                continue;
            }
            if (grammar->Valued.find(letter) == std::string_view::npos) {
                return UsageError("unknown option '-" + std::string(1, letter) + "'", first);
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
            ApplyOption(call, letter, value);
            break;
        }
    }

    const int count = static_cast<int>(operands.size());
    if (count < grammar->MinOperands) return UsageError("missing VIDEO", first);
    if (grammar->MaxOperands >= 0 && count > grammar->MaxOperands) {
        return UsageError("too many arguments", first);
    }
    if (operands[0].empty()) return UsageError("empty VIDEO path", first);
    if ((grammar->What == Action::Mux || grammar->What == Action::Add) && count < 2) {
        return UsageError(ops::kNoSubtitleMessage, first);
    }
    if (grammar->What == Action::Remove) {
        if (call.All && count > 1) return UsageError("option '--all' takes no NAME", first);
        if (!call.All && count < 2) return UsageError("missing NAME (or --all)", first);
    }
    call.Video = operands[0];
    call.Paths.assign(operands.begin() + 1, operands.end());
    return parsed;
}

int Run(const std::vector<std::string>& Args, const platform::Places& Places, const Console& Streams)
{
    const Parsed parsed = ParseArguments(Args);
    if (!parsed.UsageError.empty()) return ShowUsageError(parsed, Streams.Err);

    const Invocation& call = parsed.Call;
    std::ostream& out = Streams.Out;
    switch (call.What) {
    case Action::Help: {
        const Grammar* grammar = FindGrammar(call.Command);
        if (grammar != nullptr)
            out << "Usage: " << grammar->Usage << "\n\n" << Section(*grammar);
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
        return List(call, Places, Streams);
    case Action::Extract:
        return Extract(call, Places, Streams);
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

StreamReporter::StreamReporter(std::ostream& Err, bool Terminal, bool Quiet)
    : err_(Err), terminal_(Terminal), quiet_(Quiet)
{
}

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
    if (!lineOpen_) return;
    err_ << '\n' << std::flush;
    lineOpen_ = false;
}

} // namespace cli
