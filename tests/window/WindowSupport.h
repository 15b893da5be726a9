#pragma once

#include "support/TestSupport.h"

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Writes Path as an executable shell script holding Body.
inline void WriteScript(const std::string& Path, const std::string& Body)
{
    testsupport::WriteFile(Path, "#!/bin/sh\n" + Body);
    std::filesystem::permissions(Path, std::filesystem::perms::owner_all);
}

// A stand-in for the player in Folder: it writes its arguments, one a line, to Record
// (completely or not at all), after copying the file that follows the Nth "/sub" to
// Record + ".subN", so that a test sees what the player got whatever happens to it later.
inline void StandInPlayer(const std::string& Folder, const std::string& Record)
{
    WriteScript(Folder + "/mplayerc.exe",
                "n=0; prev=; : > '" + Record + ".part'\n"
                "for a in \"$@\"; do\n"
                "  printf '%s\\n' \"$a\" >> '" + Record + ".part'\n"
                "  if [ \"$prev\" = /sub ]; then n=$((n+1)); cp \"$a\" '" + Record + ".sub'$n; fi\n"
                "  prev=$a\n"
                "done\n"
                "mv '" + Record + ".part' '" + Record + "'\n");
}

// The lines of Record once a started program has written it; empty after 20 seconds.
inline std::vector<std::string> WaitForLines(const std::string& Record)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!testsupport::Exists(Record) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<std::string> lines;
    std::istringstream in(testsupport::ReadFile(Record));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
