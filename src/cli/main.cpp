/*
 * Prepares the console process, then hands the arguments, standard streams and terminal flags to
 * cli::Run, whose result becomes the exit status.
 */
#include "cli/Cli.h"
#include "platform/Console.h"

#include <iostream>

int main(int argc, char** argv)
{
    platform::PrepareConsoleProcess();
    return cli::Run(platform::CommandArguments(argc, argv),
                    cli::Console{std::cout, std::cerr, platform::ErrorIsTerminal(), platform::OutputIsTerminal()});
}
