#include "cli/Cli.h"
#include "host/Console.h"

#include <iostream>

int main(int argc, char** argv)
{
    host::PrepareConsoleProcess();
    return Cli::Run(host::CommandArguments(argc, argv), std::cout, std::cerr);
}
