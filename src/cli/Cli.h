#pragma once

#include "ops/Reporter.h"
#include "platform/Folders.h"

#include <istream>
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

// One option of a command: its letter ('\0' for a long option alone), its long name ("" for
// a letter alone) and whether it takes a value.
struct Option {
    char Letter;
    std::string_view Long;
    bool Valued;
};

// What a command accepts: its options, and how many operands (the video included) it needs;
// -1 for no upper limit. The help, the usage hints, and the tests that hold the manual page
// and the bash completion to the commands all read it.
struct Grammar {
    std::string_view Name;
    Action What;
    std::span<const Option> Options;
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
    bool Replace = false;     // mux -f, extract -f
    bool Sizes = false;       // list -l
    bool Null = false;        // list -0: each name ends with a NUL byte
    bool Json = false;        // list --json
    bool All = false;         // remove --all
    bool Each = false;        // mux, add, extract --each: every operand is a video of its own
    int Jobs = 0;             // --each -j: how many videos at once (0 until parsed: 1)
    std::string Output;       // mux -o, extract -o; "" derives the name from the video
    std::string Folder;       // extract -d ("" the current folder), mux --each -d ("" beside each video)
    std::string StdinName;    // mux --name: the entry name of the SUBTITLE read from standard input
    std::string NameCodePage; // list, extract, remove, play --name-codepage: "" for the default
    std::string Video;
    std::vector<std::string> Videos;    // list, --each: every video; else the one Video
    std::vector<std::string> Paths;     // mux, add: the subtitle files; remove, extract, play: the entry names
    std::vector<std::string> Subtitles; // --each -s: the subtitle files given for every video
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
    std::istream* In = nullptr; // mux's SUBTITLE of "-"; none: it can't be read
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
