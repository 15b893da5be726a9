#include "cli/Cli.h"

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // Under a file-size limit (ulimit -f) a write past it would otherwise kill the program
    // without a word; ignored, the write fails with EFBIG and the run reports it.
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return Cli::Run(args, std::cout, std::cerr);
}
