#pragma once

#include <string>

namespace ops {

// What a long operation tells its caller while it runs: the window shows the progress in a
// caption, the command line prints it to stderr, tests record it. The operation's result
// is its returned Status, which the caller reports once. Implementations must not block the
// operation for long (Yield runs pending events).
class Reporter {
public:
    virtual ~Reporter() = default;

    // A progress caption such as "50 %".
    virtual void Progress(const std::string& Caption) = 0;

    // Lets the caller handle pending events. Returning false asks the running operation
    // to stop: it then cleans up and fails.
    virtual bool Yield() = 0;

    // Something the user should know about a run that succeeded (the window shows it in its
    // caption, the command line prints it unless quiet).
    virtual void Note(const std::string& Text) = 0;
};

} // namespace ops
