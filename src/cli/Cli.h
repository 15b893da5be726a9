#pragma once

#include "ops/Reporter.h"
#include "platform/Folders.h"

#include <ostream>
#include <string>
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

    void Progress(const std::string& caption) override;
    bool Yield() override;
    void Note(const std::string& text) override;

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
