#include "cli/Cli.h"
#include "platform/Console.h"
#include "platform/Folders.h"

#include <iostream>

int main(int argc, char** argv)
{
    platform::RememberProgramPath(argc > 0 ? argv[0] : nullptr);
    platform::PrepareConsoleProcess();
    return cli::Run(platform::CommandArguments(argc, argv),
                    cli::Console{std::cout, std::cerr, platform::ErrorIsTerminal(), platform::OutputIsTerminal()});
}
