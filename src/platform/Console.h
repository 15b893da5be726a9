#pragma once

#include <string>
#include <vector>

namespace platform {

// Readies a command-line program's process: on POSIX a write past a file-size limit (ulimit
// -f) or to a closed pipe fails with an error instead of killing the program without a word
// (and without its cleanup); on Windows the
// console shows UTF-8 and the standard streams pass bytes unchanged (no "\r\n").
void PrepareConsoleProcess();

// The program's arguments after its name, as UTF-8 on every platform (Windows reads the
// wide command line rather than the code-page `ArgumentValues`).
std::vector<std::string> CommandArguments(int ArgumentCount, char** ArgumentValues);

// True for the system's own way of asking a program for its help besides "--help": "/?" on
// Windows; none elsewhere.
bool IsSystemHelpRequest(const std::string& Argument);

// True when standard error is a terminal (a console on Windows), where progress can be
// redrawn in place.
bool ErrorIsTerminal();

// True when standard output is a terminal (a console on Windows).
bool OutputIsTerminal();

// True when the last write to standard output failed because nobody reads it any more (a
// closed pipe).
bool OutputWentAway();

// While one lives, the user's interrupt (Ctrl-C; also SIGTERM and SIGHUP on POSIX, closing
// the console on Windows) only asks the running operation to stop: Requested() turns true
// and the operation cleans up at its next yield. A second interrupt of the same kind ends
// the program at once, for an impatient user.
class StopHandler {
public:
    StopHandler();
    ~StopHandler();
    StopHandler(const StopHandler&) = delete;
    StopHandler& operator=(const StopHandler&) = delete;

    static bool Requested();

    // When a stop was asked for, ends the program as that interrupt would have: on POSIX
    // by the same signal (a shell sees 130 for SIGINT, and a loop stops), on Windows with
    // STATUS_CONTROL_C_EXIT; else returns. For the end of a run, once it has cleaned up
    // and flushed what it wrote.
    static void EndIfStopped();
};

} // namespace platform
