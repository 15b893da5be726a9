#pragma once

#include <string>

namespace host {

// What a long operation of the core tells its caller while it runs. The window shows the
// progress in a caption and messages in a box; the command line prints to stderr; tests
// record. Implementations must not block the core for long (Yield runs pending events).
class Reporter {
public:
    virtual ~Reporter() = default;

    // A progress caption such as "50 %".
    virtual void Progress(const std::string& caption) = 0;

    // Lets the caller handle pending events. Returning false asks the running operation
    // to stop: it then cleans up and fails.
    virtual bool Yield() = 0;

    // A message for the user (an error box in the window).
    virtual void Message(const std::string& text) = 0;
};

} // namespace host
