#include "cli/Cli.h"

#include "format/Bundle.h"
#include "format/EntryName.h"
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

constexpr std::string_view kHelp =
    "Usage: tarnwick-cli COMMAND [OPTION]... ARGUMENT...\n"
    "Attaches subtitle files (.srt, .ssa, .sub) to a RealMedia video (.rm, .rmvb) and reads\n"
    "them back.\n"
    "\n"
    "  tarnwick-cli mux [-q] [-o OUTPUT] VIDEO SUBTITLE...\n"
    "      Write OUTPUT: the video part of VIDEO byte for byte, then one \".SUB\" chunk with\n"
    "      the files already attached to VIDEO followed by every SUBTITLE, then the\n"
    "      locator trailer. A SUBTITLE takes the place of an attached file of the same\n"
    "      name; two SUBTITLEs of the same file name (ignoring the case of A-Z) are\n"
    "      refused. OUTPUT defaults to VIDEO's name cut at its last \".\" followed by\n"
    "      \"_muxed.rmvb\". Progress goes to standard error as \"N %\" lines.\n"
    "      -q          no progress lines\n"
    "      -o OUTPUT   the video to write; an older file there is replaced when done\n"
    "\n"
    "  tarnwick-cli add [-q] VIDEO SUBTITLE...\n"
    "      Attach every SUBTITLE to VIDEO itself, after the files already attached; a\n"
    "      SUBTITLE takes the place of an attached file of the same name. Only the end\n"
    "      of VIDEO is written, and an edit cut short leaves the old or the new\n"
    "      attachment. -q: no progress lines.\n"
    "\n"
    "  tarnwick-cli remove VIDEO NAME...\n"
    "  tarnwick-cli remove --all VIDEO\n"
    "      Remove the attached files NAME from VIDEO itself; a NAME that is not attached\n"
    "      is refused and nothing is removed. Removing the last one, or --all, gives back\n"
    "      the video as it was before anything was attached; --all also strips a damaged\n"
    "      attachment.\n"
    "\n"
    "  tarnwick-cli list [-l] VIDEO\n"
    "      Print the names of the files attached to VIDEO, one a line, in stored order.\n"
    "      -l          each whole entry as its size in bytes, a tab, then its name\n"
    "\n"
    "  tarnwick-cli extract [-d DIR] [-f] VIDEO [NAME]...\n"
    "      Write the attached files NAME (default: all of them) into DIR under safe\n"
    "      plain file names. An existing file is kept and reported unless -f is given.\n"
    "      -d DIR      the folder to write into (default: the current folder)\n"
    "      -f          replace existing files\n"
    "\n"
    "  tarnwick-cli play VIDEO\n"
    "      Start mplayerc.exe from the program folder with VIDEO and all its attached\n"
    "      subtitles.\n"
    "\n"
    "  tarnwick-cli --help       show this text\n"
    "  tarnwick-cli --version    show the program's version\n"
    "\n"
    "A damaged attachment (its files can't all be read) is reported after the work that\n"
    "could be done: list prints the names it could read, extract and play use every\n"
    "whole file; then the command fails.\n"
    "\n"
    "Exit status: 0 on success, 1 on a failure (one message on standard error),\n"
    "2 on a usage error.\n";

// What each command accepts: flags without a value, options that take one, long flags,
// and how many operands (the video included) it needs; -1 for no upper limit.
struct Grammar {
    std::string_view Name;
    Action What;
    std::string_view Flags;
    std::string_view Valued;
    std::string_view LongFlag; // "" for none; the only one there is, "all", sets All
    int MinOperands;
    int MaxOperands;
    std::string_view Usage;
    std::string_view OtherUsage; // a second form, "" for none
};

constexpr Grammar kGrammars[] = {
    {"mux", Action::Mux, "q", "o", "", 1, -1, "tarnwick-cli mux [-q] [-o OUTPUT] VIDEO SUBTITLE...", ""},
    {"add", Action::Add, "q", "", "", 1, -1, "tarnwick-cli add [-q] VIDEO SUBTITLE...", ""},
    {"remove", Action::Remove, "", "", "all", 1, -1, "tarnwick-cli remove VIDEO NAME...",
     "tarnwick-cli remove --all VIDEO"},
    {"list", Action::List, "l", "", "", 1, 1, "tarnwick-cli list [-l] VIDEO", ""},
    {"extract", Action::Extract, "f", "d", "", 1, -1, "tarnwick-cli extract [-d DIR] [-f] VIDEO [NAME]...", ""},
    {"play", Action::Play, "", "", "", 1, 1, "tarnwick-cli play VIDEO", ""},
};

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

// Prints progress as lines on the error stream.
class StreamReporter : public ops::Reporter {
public:
    StreamReporter(std::ostream& err, bool showProgress) : err_(err), showProgress_(showProgress) {}

    void Progress(const std::string& caption) override
    {
        if (showProgress_) err_ << caption << '\n' << std::flush;
    }
    bool Yield() override;

private:
    std::ostream& err_;
    bool showProgress_;
};

// A stop asked for while a mux or an edit runs (platform::StopHandler) ends the run at its next
// yield, so it cleans up (removes its unfinished output, leaves the edited video as it was)
// instead of dying halfway.
bool StreamReporter::Yield() { return !platform::StopHandler::Requested(); }

// The one message of a failed run: "tarnwick-cli: TEXT".
int Fail(const std::string& text, std::ostream& err)
{
    err.clear(); // a progress line lost to an interrupted write must not swallow this
    err << kProgram << ": " << text << '\n' << std::flush;
    return kExitFailure;
}

int Finish(const platform::Status& status, std::ostream& err) { return status ? kExitOk : Fail(status.Message(), err); }

bool Contains(const std::vector<std::string>& names, const std::string& name)
{
    for (const std::string& n : names) {
        if (n == name) return true;
    }
    return false;
}

int Mux(const Invocation& call, const platform::Folders& places, std::ostream& err)
{
    const std::string output = call.Output.empty() ? ops::MuxedName(call.Video) : call.Output;
    StreamReporter report(err, !call.Quiet);
    platform::StopHandler stop;
    return Finish(ops::Mux(call.Paths, call.Video, output, places, report), err);
}

int Add(const Invocation& call, const platform::Folders& places, std::ostream& err)
{
    StreamReporter report(err, !call.Quiet);
    platform::StopHandler stop;
    return Finish(ops::AddToVideo(call.Video, call.Paths, places, report), err);
}

int Remove(const Invocation& call, const platform::Folders& places, std::ostream& err)
{
    platform::StopHandler stop;
    return Finish(ops::RemoveFromVideo(call.Video, call.Paths, call.All, places), err);
}

void WriteLine(std::ostream& out, const std::string& text)
{
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.put('\n');
}

int List(const Invocation& call, const platform::Folders& places, std::ostream& out, std::ostream& err)
{
    ops::LoadedAttachment loaded;
    if (platform::Status s = ops::Load(call.Video, loaded, places); !s) return Fail(s.Message(), err);
    if (call.Sizes) {
        for (const bundle::Entry& e : loaded.Entries)
            WriteLine(out, std::to_string(e.Size) + '\t' + bundle::NameText(e.Name));
    } else {
        for (const std::string& name : loaded.Names) WriteLine(out, bundle::NameText(name));
    }
    out.flush();
    if (!out) return Fail("cannot write the list of " + platform::Quoted(call.Video) + " to standard output", err);
    if (loaded.Damaged) return Fail(loaded.Damage().Message(), err);
    return kExitOk;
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

int Extract(const Invocation& call, const platform::Folders& places, std::ostream& err)
{
    ops::LoadedAttachment loaded;
    if (platform::Status s = ops::Load(call.Video, loaded, places); !s) return Fail(s.Message(), err);

    // Without names: every whole entry; a short last entry's name is not one of them.
    const std::vector<std::string> all = loaded.WholeNames();
    const std::size_t whole = all.size();

    // Every name asked for is checked before anything is written, so a typing error
    // leaves the folder as it was. The bundle itself matches names ignoring letter case.
    std::vector<std::string> wanted;
    for (const std::string& name : call.Paths.empty() ? all : call.Paths) {
        const std::size_t at = EntryIndex(loaded, name);
        if (at == loaded.Names.size())
            return Fail("no file named " + platform::Quoted(name) + " is attached to " + platform::Quoted(call.Video),
                        err);
        if (at >= whole) return Fail("Can't extract " + platform::Quoted(name) + ": " + loaded.Damage().Message(), err);
        // Equal names reach the same entry and the same file: one write is enough.
        if (!Contains(wanted, name)) wanted.push_back(name);
    }

    for (const std::string& name : wanted) {
        std::string written;
        const platform::Status done = ops::ExtractEntry(name, call.Folder, call.Replace, loaded.Bundle.Path(), written);
        if (!done) return Fail(done.Message(), err);
    }
    if (call.Paths.empty() && loaded.Damaged) return Fail(loaded.Damage().Message(), err);
    return kExitOk;
}

// A damaged attachment plays with its whole entries and is then reported, as extract
// does; with no whole entry there is nothing to play it with.
int Play(const Invocation& call, const platform::Folders& places, std::ostream& err)
{
    ops::LoadedAttachment loaded;
    if (platform::Status s = ops::Load(call.Video, loaded, places); !s) return Fail(s.Message(), err);
    const std::vector<std::string> names = loaded.WholeNames();
    if (loaded.Damaged && names.empty()) return Fail(loaded.Damage().Message(), err);
    const platform::Status started =
        ops::PlayWithSubtitles(platform::AbsolutePath(call.Video), names, loaded.Bundle.Path(), places);
    if (!started) return Fail(started.Message(), err);
    if (loaded.Damaged) return Fail(loaded.Damage().Message(), err);
    return kExitOk;
}

int ShowUsageError(const Parsed& parsed, std::ostream& err)
{
    err << kProgram << ": " << parsed.UsageError << '\n';
    const Grammar* grammar = FindGrammar(parsed.Call.Command);
    if (grammar != nullptr) {
        err << "Usage: " << grammar->Usage << '\n';
        if (!grammar->OtherUsage.empty()) err << "   or: " << grammar->OtherUsage << '\n';
    } else {
        err << "Usage: tarnwick-cli mux|add|remove|list|extract|play ... (or --help, --version)\n";
    }
    err << "Try 'tarnwick-cli --help' for more information.\n" << std::flush;
    return kExitUsage;
}

} // namespace

Parsed ParseArguments(const std::vector<std::string>& Args)
{
    if (Args.empty()) return UsageError("missing command");

    const std::string& first = Args[0];
    Parsed parsed;
    if (first == "--help" || first == "-h") {
        parsed.Call.What = Action::Help;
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
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            Parsed help;
            help.Call.What = Action::Help;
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

int Run(const std::vector<std::string>& Args, const platform::Folders& Places, std::ostream& Out, std::ostream& Err)
{
    const Parsed parsed = ParseArguments(Args);
    if (!parsed.UsageError.empty()) return ShowUsageError(parsed, Err);

    const Invocation& call = parsed.Call;
    switch (call.What) {
    case Action::Help:
        Out << kHelp << std::flush;
        return Out ? kExitOk : Fail("cannot write to standard output", Err);
    case Action::Version:
        Out << kProgram << ' ' << TARNWICK_VERSION << '\n' << std::flush;
        return Out ? kExitOk : Fail("cannot write to standard output", Err);
    case Action::Mux:
        return Mux(call, Places, Err);
    case Action::Add:
        return Add(call, Places, Err);
    case Action::Remove:
        return Remove(call, Places, Err);
    case Action::List:
        return List(call, Places, Out, Err);
    case Action::Extract:
        return Extract(call, Places, Err);
    case Action::Play:
        return Play(call, Places, Err);
    }
    return kExitFailure;
}

int Run(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err)
{
    const Parsed parsed = ParseArguments(Args);
    const bool needsFolders =
        parsed.UsageError.empty() && parsed.Call.What != Action::Help && parsed.Call.What != Action::Version;
    return Run(Args, needsFolders ? platform::DefaultFolders() : platform::Folders{}, Out, Err);
}

} // namespace cli
