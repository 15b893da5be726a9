#pragma once

#include "format/Attachment.h"
#include "ops/BundlePlan.h"
#include "ops/Edit.h"
#include "ops/Extract.h"
#include "ops/Load.h"
#include "ops/Locate.h"
#include "ops/Messages.h"
#include "ops/Mux.h"
#include "platform/Folders.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The video at Video with the given subtitles attached, written by the core to Output.
inline void Muxed(const std::string& Video, const std::string& Output, const std::vector<std::string>& Subtitles,
                  const platform::Places& Places)
{
    testsupport::RecordingReporter report;
    const platform::Status made = ops::Mux(Subtitles, Video, Output, Places, report);
    ASSERT_TRUE(made.IsOk()) << made.Message();
}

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
    WriteScript(Folder + "/mplayerc.exe", "n=0; prev=; : > '" + Record +
                                              ".part'\n"
                                              "for a in \"$@\"; do\n"
                                              "  printf '%s\\n' \"$a\" >> '" +
                                              Record +
                                              ".part'\n"
                                              "  if [ \"$prev\" = /sub ]; then n=$((n+1)); cp \"$a\" '" +
                                              Record +
                                              ".sub'$n; fi\n"
                                              "  prev=$a\n"
                                              "done\n"
                                              "mv '" +
                                              Record + ".part' '" + Record + "'\n");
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

// What a stand-in player (StandInPlayer) got: the video, then one "/sub" and a file in a
// folder under Temp named Name for each subtitle, with the contents given; then "/PLAY".
inline void ExpectPlayed(const std::string& Record, const std::string& Temp, const std::string& Video,
                         const std::vector<std::pair<std::string, std::string>>& Subtitles)
{
    const std::vector<std::string> lines = WaitForLines(Record);
    ASSERT_EQ(lines.size(), 2 + 2 * Subtitles.size()) << "player not started or other arguments";
    EXPECT_EQ(lines.front(), Video);
    EXPECT_EQ(lines.back(), "/PLAY");
    for (std::size_t i = 0; i < Subtitles.size(); ++i) {
        const auto& [name, contents] = Subtitles[i];
        const std::string& path = lines[2 + 2 * i];
        EXPECT_EQ(lines[1 + 2 * i], "/sub");
        EXPECT_EQ(path.compare(0, Temp.size(), Temp), 0) << path;
        EXPECT_EQ(std::filesystem::path(path).filename().string(), name);
        EXPECT_EQ(testsupport::ReadFile(Record + ".sub" + std::to_string(i + 1)), contents) << name;
    }
}
