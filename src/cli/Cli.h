#pragma once

#include "ops/Reporter.h"
#include "platform/Folders.h"

#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// tarnwick-cli: the writer's and the reader's jobs for scripts and batch work. Everything
// runs through Run() so that tests can drive the program in-process; main() only hands
// over the arguments and the standard streams.
namespace cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoAttachment = 3; // list, extract, play, remove: the video has none

enum class Action { Help, Version, Mux, Add, Remove, List, Extract, Play };

// What a command accepts: flags without a value, options that take one, long flags, and
// how many operands (the video included) it needs; -1 for no upper limit. The help, the
// usage hints, and the tests that hold the manual page and the bash completion to the
// commands all read it.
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
    std::string_view Help;       // what it does, its options: its section of the help after the usage
};

// Every command, in the order the help shows them; "help" itself, --help and --version stand
// apart.
std::span<const Grammar> Commands();

// One command line, understood.
struct Invocation {
    Action What = Action::Help;
    std::string Command;      // "mux", "add", "remove", "list", "extract", "play"; "" for --help/--version
    bool Quiet = false;       // mux -q, add -q
    bool Replace = false;     // extract -f
    bool Sizes = false;       // list -l
    bool All = false;         // remove --all
    std::string Output;       // mux -o; "" derives the name from the video
    std::string Folder = "."; // extract -d
    std::string Video;
    std::vector<std::string> Paths; // mux, add: the subtitle files; remove, extract: the entry names
};

// The outcome of reading the arguments: UsageError is "" when they are fine.
struct Parsed {
    Invocation Call;
    std::string UsageError;
};

// Progress and notes of a run on the error stream. On a terminal the progress is one line
// redrawn in place; elsewhere (a pipe, a log) one line for each new percentage. Quiet shows
// neither.
class StreamReporter : public ops::Reporter {
public:
    StreamReporter(std::ostream& Err, bool Terminal, bool Quiet);
    ~StreamReporter() override;
    StreamReporter(const StreamReporter&) = delete;
    StreamReporter& operator=(const StreamReporter&) = delete;

    void Progress(const std::string& Caption) override;
    bool Yield() override;
    void Note(const std::string& Text) override;

    // Ends a progress line left open on a terminal, so that what follows starts a line.
    void EndLine();

private:
    std::ostream& err_;
    bool terminal_;
    bool quiet_;
    bool lineOpen_ = false;
    std::string last_;
};

// Reads the arguments (without the program name). Short options may be grouped ("-qo
// OUT", "-oOUT") and may stand anywhere before "--"; after "--" everything is an operand.
Parsed ParseArguments(const std::vector<std::string>& Args);

// Where a run writes: listings and help to Out, progress, notes and messages to Err, whose
// progress is redrawn in place when it is a terminal.
struct Console {
    std::ostream& Out;
    std::ostream& Err;
    bool ErrIsTerminal = false;
    bool OutIsTerminal = false; // names are then shown with their control bytes escaped
};

// Runs one command line and returns the exit status: kExitOk, kExitFailure or
// kExitNoAttachment after exactly one message on Err, or kExitUsage after a usage hint on
// Err.
int Run(const std::vector<std::string>& Args, const platform::Places& Places, const Console& Streams);
int Run(const std::vector<std::string>& Args, const platform::Places& Places, std::ostream& Out, std::ostream& Err);

// The same with platform::DefaultPlaces(), looked up only when a command needs them.
int Run(const std::vector<std::string>& Args, const Console& Streams);
int Run(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err);

} // namespace cli
