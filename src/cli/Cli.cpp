#include "cli/Cli.h"

#include "bundle/mdlBundleFile.h"
#include "container/mdlAttachment.h"
#include "container/mdlPlayer.h"
#include "host/File.h"
#include "host/Reporter.h"
#include "host/Status.h"

#include <csignal>
#include <cstddef>
#include <string_view>

#ifndef TARNWICK_VERSION
#error "TARNWICK_VERSION must name the program's version"
#endif

namespace Cli {
namespace {

constexpr std::string_view kProgram = "tarnwick-cli";

constexpr std::string_view kHelp =
    "Usage: tarnwick-cli COMMAND [OPTION]... ARGUMENT...\n"
    "Attaches subtitle files (.srt, .ssa, .sub) to a RealMedia video (.rm, .rmvb) and reads\n"
    "them back.\n"
    "\n"
    "  tarnwick-cli mux [-q] [-o OUTPUT] VIDEO SUBTITLE...\n"
    "      Write OUTPUT: VIDEO byte for byte, then every SUBTITLE in one \".SUB\" chunk,\n"
    "      then the locator trailer. OUTPUT defaults to VIDEO's name cut at its last \".\"\n"
    "      followed by \"_muxed.rmvb\". Progress goes to standard error as \"N %\" lines.\n"
    "      -q          no progress lines\n"
    "      -o OUTPUT   the video to write; an older file there is replaced when done\n"
    "\n"
    "  tarnwick-cli list VIDEO\n"
    "      Print the names of the files attached to VIDEO, one a line, in stored order.\n"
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
    "Exit status: 0 on success, 1 on a failure (one message on standard error),\n"
    "2 on a usage error.\n";

// What each command accepts: flags without a value, options that take one, and how many
// operands (the video included) it needs; -1 for no upper limit.
struct Grammar {
    std::string_view Name;
    Action What;
    std::string_view Flags;
    std::string_view Valued;
    int MinOperands;
    int MaxOperands;
    std::string_view Usage;
};

constexpr Grammar kGrammars[] = {
    {"mux", Action::Mux, "q", "o", 1, -1, "tarnwick-cli mux [-q] [-o OUTPUT] VIDEO SUBTITLE..."},
    {"list", Action::List, "", "", 1, 1, "tarnwick-cli list VIDEO"},
    {"extract", Action::Extract, "f", "d", 1, -1, "tarnwick-cli extract [-d DIR] [-f] VIDEO [NAME]..."},
    {"play", Action::Play, "", "", 1, 1, "tarnwick-cli play VIDEO"},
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
    case 'q': call.Quiet = true; break;
    case 'f': call.Replace = true; break;
    case 'o': call.Output = value; break;
    case 'd': call.Folder = value; break;
    default: break;
    }
}

// Prints progress as lines and messages as "tarnwick-cli: TEXT", and counts the messages
// so that a failure is never told twice nor left untold.
class StreamReporter : public host::Reporter {
public:
    StreamReporter(std::ostream& err, bool showProgress) : err_(err), showProgress_(showProgress) {}

    void Progress(const std::string& caption) override
    {
        if (showProgress_) err_ << caption << '\n' << std::flush;
    }
    bool Yield() override;
    void Message(const std::string& text) override
    {
        ++messages_;
        err_.clear(); // a progress line lost to an interrupted write must not swallow this
        err_ << kProgram << ": " << text << '\n' << std::flush;
    }

    int Messages() const { return messages_; }

private:
    std::ostream& err_;
    bool showProgress_;
    int messages_ = 0;
};

// Set by SIGINT, SIGTERM or SIGHUP while a mux runs: the run is asked to stop at its next
// yield, so it removes its unfinished output instead of dying with it.
volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) { stopRequested = 1; }

bool StreamReporter::Yield() { return stopRequested == 0; }

// Catches the stop signals for as long as it lives. A second signal of the same kind
// takes its default action, so an impatient user can still end the program at once.
class StopSignals {
public:
    StopSignals()
    {
        stopRequested = 0;
        struct sigaction action {};
        action.sa_handler = RequestStop;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        for (std::size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &action, &old_[i]);
    }
    ~StopSignals()
    {
        for (std::size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &old_[i], nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    static constexpr std::size_t kCount = 3;
    static constexpr int kSignals[kCount] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction old_[kCount] {};
};

int Finish(const host::Status& status, const StreamReporter& report, std::ostream& err)
{
    if (status) return kExitOk;
    if (report.Messages() == 0) err << kProgram << ": " << status.Message() << '\n' << std::flush;
    return kExitFailure;
}

int Fail(const std::string& text, std::ostream& err)
{
    err << kProgram << ": " << text << '\n' << std::flush;
    return kExitFailure;
}

bool Contains(const std::vector<std::string>& names, const std::string& name)
{
    for (const std::string& n : names) {
        if (n == name) return true;
    }
    return false;
}

int Mux(const Invocation& call, const host::Folders& places, std::ostream& err)
{
    const std::string output = call.Output.empty() ? mdlAttachment::MuxedName(call.Video) : call.Output;
    StreamReporter report(err, !call.Quiet);
    StopSignals stop;
    const host::Status status = mdlAttachment::MuxVideo(call.Paths, call.Video, output, places, report);
    return Finish(status, report, err);
}

int List(const Invocation& call, const host::Folders& places, std::ostream& out, std::ostream& err)
{
    StreamReporter report(err, false);
    std::vector<std::string> names;
    const host::Status status = mdlAttachment::LoadAttachment(call.Video, names, places, report);
    if (!status) return Finish(status, report, err);
    for (const std::string& name : names) {
        out.write(name.data(), static_cast<std::streamsize>(name.size()));
        out.put('\n');
    }
    out.flush();
    if (!out) return Fail("cannot write the list of " + call.Video + " to standard output", err);
    return kExitOk;
}

int Extract(const Invocation& call, const host::Folders& places, std::ostream& err)
{
    StreamReporter report(err, false);
    std::vector<std::string> names;
    const host::Status status = mdlAttachment::LoadAttachment(call.Video, names, places, report);
    if (!status) return Finish(status, report, err);

    // Every name asked for is checked before anything is written, so a typing error
    // leaves the folder as it was. The bundle itself matches names ignoring letter case.
    std::vector<std::string> wanted;
    for (const std::string& name : call.Paths.empty() ? names : call.Paths) {
        bool attached = false;
        for (const std::string& n : names) attached = attached || mdlBundleFile::SameEntryName(n, name);
        if (!attached) return Fail("no file named \"" + name + "\" is attached to " + call.Video, err);
        // Equal names reach the same entry and the same file: one write is enough.
        if (!Contains(wanted, name)) wanted.push_back(name);
    }

    for (const std::string& name : wanted) {
        std::string written;
        const host::Status done = mdlPlayer::ExtractEntry(name, call.Folder, call.Replace, places, written);
        if (!done) return Fail(done.Message(), err);
    }
    return kExitOk;
}

int Play(const Invocation& call, const host::Folders& places, std::ostream& err)
{
    StreamReporter report(err, false);
    std::vector<std::string> names;
    const host::Status status = mdlAttachment::LoadAttachment(call.Video, names, places, report);
    if (!status) return Finish(status, report, err);
    const host::Status started = mdlPlayer::PlayWithSubtitles(host::AbsolutePath(call.Video), names, places);
    return Finish(started, report, err);
}

int ShowUsageError(const Parsed& parsed, std::ostream& err)
{
    err << kProgram << ": " << parsed.UsageError << '\n';
    const Grammar* grammar = FindGrammar(parsed.Call.Command);
    if (grammar != nullptr) {
        err << "Usage: " << grammar->Usage << '\n';
    } else {
        err << "Usage: tarnwick-cli mux|list|extract|play ... (or --help, --version)\n";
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
        if (arg[1] == '-') return UsageError("unknown option '" + arg + "'", first);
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
    if (grammar->What == Action::Mux && count < 2) {
        return UsageError(mdlAttachment::kNoSubtitleMessage, first);
    }
    call.Video = operands[0];
    call.Paths.assign(operands.begin() + 1, operands.end());
    return parsed;
}

int Run(const std::vector<std::string>& Args, const host::Folders& Places, std::ostream& Out,
        std::ostream& Err)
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
    case Action::Mux: return Mux(call, Places, Err);
    case Action::List: return List(call, Places, Out, Err);
    case Action::Extract: return Extract(call, Places, Err);
    case Action::Play: return Play(call, Places, Err);
    }
    return kExitFailure;
}

int Run(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err)
{
    const Parsed parsed = ParseArguments(Args);
    const bool needsFolders = parsed.UsageError.empty() && parsed.Call.What != Action::Help &&
                              parsed.Call.What != Action::Version;
    return Run(Args, needsFolders ? host::DefaultFolders() : host::Folders{}, Out, Err);
}

} // namespace Cli
