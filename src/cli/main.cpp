#include "cli/Cli.h"
#include "platform/Console.h"
#include "platform/Folders.h"

#include <iostream>

int main(int argc, char** argv)
{
    platform::RememberProgramPath(argc > 0 ? argv[0] : nullptr);
    platform::PrepareConsoleProcess();
    const int status =
        cli::Run(platform::CommandArguments(argc, argv), cli::Console{std::cout, std::cerr, platform::ErrorIsTerminal(),
                                                                      platform::OutputIsTerminal(), &std::cin});
    // A run stopped by the user has cleaned up and said so; it ends as the interrupt would
    // have, so that a shell's loop stops too.
    std::cout.flush();
    platform::StopHandler::EndIfStopped();
    return status;
}
