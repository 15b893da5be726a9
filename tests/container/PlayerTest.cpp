/*
 * Checks how the player module turns listed subtitle names into files and starts the player on
 * them. The fixture writes an extracted bundle straight into the work folder, so no video has to
 * be loaded first. From there PlayWithSubtitles extracts the wanted entries into the temporary
 * folder and passes their paths to the player, for which a shell script stands in that records its
 * arguments. ExtractEntry is also tested alone, saving a single entry to a chosen folder.
 * Throughout, a name from the bundle may only choose a file name, never a folder.
 */
#include "container/mdlPlayer.h"

#include "container/mdlAttachment.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::WriteFile;
using testsupport::BundleEntry;

namespace fs = std::filesystem;

// Sets up the folders and a bundle made for the awkward cases: a name stored with a capital
// letter, a name that climbs out of its folder, and a second "a.srt" that the first one must hide.
class Playing : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* sub : {"prog", "work", "tmp", "out"}) fs::create_directory(root / sub);
        places = {root / "prog", root / "work", root / "tmp" + "/"};
        WriteFile(places.Work + "/" + mdlAttachment::kExtractedName,
                  BundleEntry("a.srt", "first") + BundleEntry("B.ssa", "second") + BundleEntry("../x", "hostile") +
                      BundleEntry("a.srt", "shadowed"));
    }

    // A stand-in player that writes the arguments it got, one a line, to `recorded`.
    void InstallRecordingPlayer()
    {
        const std::string player = places.Program + "/" + mdlPlayer::kPlayerName;
        // The script writes to a ".part" file and renames it when done. The test waits for the
        // final name to appear, so it can't read a half-written list.
        WriteFile(player, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + recorded +
                              ".part'\nmv '" + recorded + ".part' '" + recorded + "'\n");
        // WriteFile alone doesn't make the script executable, and starting it would fail.
        fs::permissions(player, fs::perms::owner_all);
    }

    // The recorded arguments, waiting a bounded time for the player to have run.
    std::vector<std::string> RecordedArguments()
    {
        // The player may still be running when PlayWithSubtitles returns, so the file is polled
        // every 20 ms. The limit of 20 seconds turns a player that never ran into a failed
        // comparison instead of a hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!Exists(recorded) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::istringstream in(ReadFile(recorded));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    testsupport::TempDir root;
    host::Folders places;
    std::string recorded = root / "arguments.txt";
};

// The video comes first, "/PLAY" last, and between them one "/sub" and path for each name, repeats
// included. Only the last part of a name is used, so "/etc/passwd" becomes "passwd" in the
// temporary folder, and ".." falls back to "subtitle".
TEST_F(Playing, ArgumentsAreTheVideoAndOneSubPerName)
{
    const std::string temp = places.Temp;
    EXPECT_EQ(mdlPlayer::PlayerArguments("/v/clip.rmvb", {}, temp),
              (std::vector<std::string>{"/v/clip.rmvb", "/PLAY"}));
    EXPECT_EQ(mdlPlayer::PlayerArguments("/v/clip.rmvb", {"a.srt", "a.srt", "../x", "/etc/passwd", ".."}, temp),
              (std::vector<std::string>{"/v/clip.rmvb", "/sub", temp + "a.srt", "/sub", temp + "a.srt", "/sub",
                                        temp + "x", "/sub", temp + "passwd", "/sub", temp + "subtitle", "/PLAY"}));
    // A relative video path is made absolute against the current folder, so the player needn't
    // share that folder to find the video.
    EXPECT_EQ(mdlPlayer::PlayerArguments("clip.rmvb", {}, temp).front(),
              (fs::current_path() / "clip.rmvb").string());
}

// Names are matched without regard to case, so "b.SSA" finds the entry "B.ssa", but the file takes
// the spelling that was asked for. A file left from an earlier play is overwritten.
TEST_F(Playing, ExtractsEveryNameAndStartsThePlayer)
{
    InstallRecordingPlayer();
    const std::string temp = places.Temp;
    WriteFile(temp + "a.srt", "stale from an earlier play");
    const std::string videoPath = root / "clip.rmvb";

    const host::Status status =
        mdlPlayer::PlayWithSubtitles(videoPath, {"a.srt", "b.SSA", "../x", "a.srt"}, places);
    ASSERT_TRUE(status.IsOk()) << status.Message();
    EXPECT_EQ(RecordedArguments(),
              (std::vector<std::string>{videoPath, "/sub", temp + "a.srt", "/sub", temp + "b.SSA", "/sub",
                                        temp + "x", "/sub", temp + "a.srt", "/PLAY"}));
    // "first" shows that the earlier of two equal names wins, even though "a.srt" is asked for
    // twice.
    EXPECT_EQ(ReadFile(temp + "a.srt"), "first");
    EXPECT_EQ(ReadFile(temp + "b.SSA"), "second");
    EXPECT_EQ(ReadFile(temp + "x"), "hostile");
    // This is where "../x" would land if it were simply joined to the temporary folder.
    EXPECT_FALSE(Exists(root / "x"));
}

TEST_F(Playing, MissingPlayerOrTemporaryFolderIsReported)
{
    const std::string player = places.Program + "/" + mdlPlayer::kPlayerName;
    const host::Status missing = mdlPlayer::PlayWithSubtitles(root / "clip.rmvb", {"a.srt"}, places);
    EXPECT_FALSE(missing.IsOk());
    EXPECT_NE(missing.Message().find("\"" + player + "\""), std::string::npos) << missing.Message();

    // With the player now in place, the second failure can only come from the empty temporary
    // folder.
    InstallRecordingPlayer();
    host::Folders noTemp = places;
    noTemp.Temp.clear();
    const host::Status status = mdlPlayer::PlayWithSubtitles(root / "clip.rmvb", {"a.srt"}, noTemp);
    EXPECT_FALSE(status.IsOk());
    EXPECT_NE(status.Message().find("temporary folder"), std::string::npos) << status.Message();
    // The player would start in the background, so its absence can only be checked after giving it
    // some time to run.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(Exists(recorded));
}

// Both slash and backslash separate folders in a stored name, and what follows the last one is
// kept. The folder may be given with or without a closing slash. A name of dots alone would mean a
// folder, so "subtitle" takes its place.
TEST_F(Playing, EntryTargetStaysInsideItsFolder)
{
    EXPECT_EQ(mdlPlayer::EntryTarget("/d", "a.srt"), "/d/a.srt");
    EXPECT_EQ(mdlPlayer::EntryTarget("/d/", "a.srt"), "/d/a.srt");
    EXPECT_EQ(mdlPlayer::EntryTarget("/d", "../../etc/x"), "/d/x");
    EXPECT_EQ(mdlPlayer::EntryTarget("/d", "sub\\..\\y"), "/d/y");
    EXPECT_EQ(mdlPlayer::EntryTarget("/d", "."), "/d/subtitle");
}

// The third argument decides whether an existing file may be replaced. The path written is
// returned through the last argument.
TEST_F(Playing, ExtractEntryKeepsExistingFilesUnlessReplacing)
{
    const std::string folder = root / "out";
    std::string written;
    ASSERT_TRUE(mdlPlayer::ExtractEntry("b.ssa", folder, false, places, written).IsOk());
    EXPECT_EQ(written, folder + "/b.ssa");
    EXPECT_EQ(ReadFile(written), "second");

    ASSERT_TRUE(mdlPlayer::ExtractEntry("../x", folder, false, places, written).IsOk());
    EXPECT_EQ(written, folder + "/x");
    EXPECT_EQ(ReadFile(written), "hostile");
    EXPECT_FALSE(Exists(root / "x"));

    WriteFile(folder + "/a.srt", "mine");
    const host::Status kept = mdlPlayer::ExtractEntry("a.srt", folder, false, places, written);
    EXPECT_FALSE(kept.IsOk());
    EXPECT_NE(kept.Message().find("\"" + folder + "/a.srt\""), std::string::npos) << kept.Message();
    EXPECT_EQ(ReadFile(folder + "/a.srt"), "mine");
    // It still held the path of "../x" from the call before, so a refusal must clear it; a caller
    // can't mistake an old path for a new file.
    EXPECT_TRUE(written.empty());

    ASSERT_TRUE(mdlPlayer::ExtractEntry("a.srt", folder, true, places, written).IsOk());
    EXPECT_EQ(ReadFile(folder + "/a.srt"), "first");
}

// Each failure has to name what was missing and leave nothing behind in the target folder, not
// even an empty or partial file.
TEST_F(Playing, ExtractEntryNamesWhatIsMissing)
{
    const std::string folder = root / "out";
    std::string written;
    const host::Status absent = mdlPlayer::ExtractEntry("c.sub", folder, false, places, written);
    EXPECT_FALSE(absent.IsOk());
    EXPECT_NE(absent.Message().find("\"c.sub\""), std::string::npos) << absent.Message();
    EXPECT_FALSE(Exists(folder + "/c.sub"));

    const std::string missingFolder = root / "absent";
    // The target folder isn't created on demand; the system's own error text follows the quoted
    // path.
    const host::Status nowhere = mdlPlayer::ExtractEntry("a.srt", missingFolder, false, places, written);
    EXPECT_FALSE(nowhere.IsOk());
    EXPECT_NE(nowhere.Message().find("\"" + missingFolder + "/a.srt\": No such file or directory"), std::string::npos)
        << nowhere.Message();

    // A damaged entry doesn't hide the sound ones before it.
    WriteFile(places.Work + "/" + mdlAttachment::kExtractedName,
              BundleEntry("a.srt", "xyz") + "b.ssa" + '\0' + "-5" + '\0');
    ASSERT_TRUE(mdlPlayer::ExtractEntry("a.srt", folder, false, places, written).IsOk());
    EXPECT_EQ(ReadFile(folder + "/a.srt"), "xyz");
    // "b.ssa" is found by name, but its size of -5 can't be read as data, so the call fails before
    // any file appears.
    const host::Status damaged = mdlPlayer::ExtractEntry("b.ssa", folder, false, places, written);
    EXPECT_FALSE(damaged.IsOk());
    EXPECT_NE(damaged.Message().find("\"b.ssa\""), std::string::npos) << damaged.Message();
    EXPECT_FALSE(Exists(folder + "/b.ssa"));
    // Removes the one file that was rightly written, so that the closing check for an empty folder
    // sees only what failures left.
    fs::remove(folder + "/a.srt");

    // Without the extracted file there is nothing to read entries from, and the message names that
    // file instead of the entry.
    fs::remove(places.Work + "/" + mdlAttachment::kExtractedName);
    const host::Status unloaded = mdlPlayer::ExtractEntry("a.srt", folder, false, places, written);
    EXPECT_FALSE(unloaded.IsOk());
    EXPECT_NE(unloaded.Message().find(mdlAttachment::kExtractedName), std::string::npos) << unloaded.Message();
    EXPECT_TRUE(fs::is_empty(folder));
}

} // namespace
