/*
 * Builds a Windows command line as text: CommandLine wraps the program itself and runs each
 * argument through QuoteArgument; nothing is started here.
 */
#include "platform/Process.h"

namespace platform {

std::string QuoteArgument(const std::string& Argument)
{
    // An empty argument needs its quotes, or it would vanish between the spaces.
    if (!Argument.empty() && Argument.find_first_of(" \t\n\v\"") == std::string::npos) return Argument;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : Argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only before a quote.
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, '\\');
    quoted.push_back('"');
    return quoted;
}

std::string CommandLine(const std::string& Program, const std::vector<std::string>& Arguments)
{
    std::string line(1, '"');
    line += Program;
    line.push_back('"');
    for (const std::string& argument : Arguments) {
        line.push_back(' ');
        line += QuoteArgument(argument);
    }
    return line;
}

} // namespace platform
