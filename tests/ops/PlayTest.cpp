/*
 * Checks how chosen subtitle names become files on disk and arguments for the player, and how a
 * play clears away the folders of older ones. The fixture loads a four-entry bundle before each
 * test, and Play passes its source and entries to ops::PlayWithSubtitles. Outside Windows a shell
 * script takes the player's place and writes down its arguments, which RecordedArguments polls
 * for. A test therefore installs the script before a play that should succeed, and removes the old
 * record before playing again.
 */
#include "ops/Play.h"
#include "ops/Load.h"

#include "support/OpsFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::BundleEntry;
using testsupport::Exists;
using testsupport::FolderEntries;
using testsupport::LoadBundle;
#ifndef _WIN32
using testsupport::ModeOf;
#endif
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace fs = std::filesystem;

class Playing : public testsupport::OpsTest {
protected:
    void SetUp() override
    {
        OpsTest::SetUp();
        // Loaded as the window loads it, into a copy of its own.
        ASSERT_TRUE(LoadBundle(root / "clip.rmvb",
                               BundleEntry("a.srt", "first") + BundleEntry("B.ssa", "second") +
                                   BundleEntry("../x", "hostile") + BundleEntry("a.srt", "shadowed"),
                               loaded, ops::Copy::Bundle, places));
    }

    // Takes the places as a parameter, so a test can pass a changed copy, such as one with no
    // temporary folder. The entries come from `loaded`; a play from another bundle has to call
    // ops::PlayWithSubtitles itself.
    platform::Status Play(const std::string& video, const std::vector<std::string>& names,
                          const platform::Places& where)
    {
        return ops::PlayWithSubtitles(video, names, loaded.Source(), loaded.Entries, where);
    }

    // The play folders in the temporary folder, each with its trailing '/'.
    std::set<std::string> PlayFolders() const
    {
        std::set<std::string> folders;
        // Only the name is tested, so a link or plain file starting with "play-" is counted too.
        for (const std::string& name : FolderEntries(places.Temp))
            if (name.rfind("play-", 0) == 0) folders.insert(places.Temp + name + "/");
        return folders;
    }

#ifndef _WIN32
    // A stand-in player that writes the arguments it got, one a line, to `recorded`.
    void InstallRecordingPlayer()
    {
        const std::string player = places.Program + "/" + ops::kPlayerName;
        // The script writes to a ".part" file and renames it when done, so whoever waits for
        // `recorded` to exist never reads half a list. The path stands in single quotes in the
        // script and so must not contain one.
        WriteFile(player, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + recorded + ".part'\nmv '" +
                              recorded + ".part' '" + recorded + "'\n");
        // The script cannot be started without the execute bit.
        fs::permissions(player, fs::perms::owner_all);
    }

    // The recorded arguments, waiting a bounded time for the player to have run.
    std::vector<std::string> RecordedArguments()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // A play may return before the player has written its record. After 20 seconds the loop
        // gives up, so a player that never runs fails the test instead of hanging it.
        while (!Exists(recorded) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::istringstream in(ReadFile(recorded));
        std::vector<std::string> lines;
        // An empty argument survives as an empty line, but one containing a newline would come
        // back as two.
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
#endif

    ops::LoadedAttachment loaded;
    std::string recorded = root / "arguments.txt";
};

TEST_F(Playing, ArgumentsAreTheVideoAndOneSubPerName)
{
    const std::string temp = places.Temp;
#ifdef _WIN32
    const std::string video = "C:\\v\\clip.rmvb";
#else
    const std::string video = "/v/clip.rmvb";
#endif
    EXPECT_EQ(ops::PlayerArguments(video, {}, temp), (std::vector<std::string>{video, "/PLAY"}));
    // Only the last part of a name is kept, so "../x" becomes "x" and "/etc/passwd" becomes
    // "passwd". ".." leaves nothing usable and becomes "subtitle", and the repeated "a.srt" is
    // numbered "a (2).srt".
    EXPECT_EQ(ops::PlayerArguments(video, {"a.srt", "a.srt", "../x", "/etc/passwd", ".."}, temp),
              (std::vector<std::string>{video, "/sub", temp + "a.srt", "/sub", temp + "a (2).srt", "/sub", temp + "x",
                                        "/sub", temp + "passwd", "/sub", temp + "subtitle", "/PLAY"}));
    // A relative video path is made absolute against the current folder.
    EXPECT_EQ(ops::PlayerArguments("clip.rmvb", {}, temp).front(), (fs::current_path() / "clip.rmvb").string());
    // The chosen one first; a .sub goes with its .idx.
    EXPECT_EQ(ops::PlayerArguments(video, {"a.srt", "M.IDX", "m.sub", "b.sub"}, temp, 3),
              (std::vector<std::string>{video, "/sub", temp + "b.sub", "/sub", temp + "a.srt", "/sub", temp + "M.IDX",
                                        "/PLAY"}));
    // The last argument is an index from 0: the 3 above picks "b.sub", the fourth name. Here 7 is
    // past the end of a one-name list, and the order stays as given.
    EXPECT_EQ(ops::PlayerArguments(video, {"a.srt"}, temp, 7),
              (std::vector<std::string>{video, "/sub", temp + "a.srt", "/PLAY"}));
}

#ifndef _WIN32
// POSIX only: a shell script stands in for the player; folder modes; symbolic links.
TEST_F(Playing, ExtractsEveryNameIntoAFolderOfItsOwnAndStartsThePlayer)
{
    InstallRecordingPlayer();
    // A file left under a subtitle's name in the temporary folder is no longer in the way.
    WriteFile(places.Temp + "a.srt", "stale from an earlier play");
    const std::string videoPath = root / "clip.rmvb";

    // "b.SSA" finds the entry "B.ssa", as case is ignored, but the file takes the spelling asked
    // for.
    const platform::Status status = Play(videoPath, {"a.srt", "b.SSA", "../x", "a.srt"}, places);
    ASSERT_TRUE(status.IsOk()) << status.Message();
    const std::set<std::string> folders = PlayFolders();
    // Must stop the test on failure, because the next line dereferences the first element.
    ASSERT_EQ(folders.size(), 1u);
    const std::string folder = *folders.begin();
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(RecordedArguments(),
              (std::vector<std::string>{videoPath, "/sub", folder + "a.srt", "/sub", folder + "b.SSA", "/sub",
                                        folder + "x", "/sub", folder + "a (2).srt", "/PLAY"}));
    // The second "a.srt" is the second entry of that name, in a file of its own.
    EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"a (2).srt", "a.srt", "b.SSA", "x"}));
    EXPECT_EQ(ReadFile(folder + "a (2).srt"), "shadowed");
    EXPECT_EQ(ReadFile(folder + "a.srt"), "first");
    EXPECT_EQ(ReadFile(folder + "b.SSA"), "second");
    EXPECT_EQ(ReadFile(folder + "x"), "hostile");
    EXPECT_EQ(ReadFile(places.Temp + "a.srt"), "stale from an earlier play");
    EXPECT_FALSE(Exists(root / "x"));

    // Another play, from another bundle, gets another folder; the first one stays for its
    // player.
    ops::LoadedAttachment other;
    ASSERT_TRUE(LoadBundle(root / "other.rmvb", BundleEntry("a.srt", "other video"), other, ops::Copy::Bundle, places));
    // With the first record still there, the wait would end at once and return the ten arguments
    // of the earlier play.
    fs::remove(recorded);
    ASSERT_TRUE(ops::PlayWithSubtitles(videoPath, {"a.srt"}, other.Source(), other.Entries, places).IsOk());
    ASSERT_EQ(RecordedArguments().size(), 4u);
    std::set<std::string> now = PlayFolders();
    ASSERT_EQ(now.size(), 2u);
    // Set order does not tell which folder is newer, so the known one is taken out to leave the
    // new one.
    now.erase(folder);
    EXPECT_EQ(ReadFile(*now.begin() + "a.srt"), "other video");
    EXPECT_EQ(ReadFile(folder + "a.srt"), "first");
}

TEST_F(Playing, PlayFoldersOlderThanADayGoNeverThroughLinks)
{
    InstallRecordingPlayer();
    const auto ago = [](int hours) { return fs::file_time_type::clock::now() - std::chrono::hours(hours); };
    // A folder with a file in it; its time is set last, as filling it changes it.
    auto makeFolder = [&](const std::string& path, int hoursAgo) {
        fs::create_directory(path);
        WriteFile(path + "/a.srt", "kept?");
        fs::last_write_time(path, ago(hoursAgo));
    };
    const std::string temp = places.Temp;
    // 25 and 23 hours lie one hour either side of the one-day limit.
    makeFolder(temp + "play-old", 25);
    makeFolder(temp + "play-young", 23);
    makeFolder(temp + "other-old", 25);
    makeFolder(root / "outside", 25);
    // The link is new but its target is 25 hours old, so a check that followed the link would take
    // it for an old folder.
    fs::create_directory_symlink(root / "outside", temp + "play-link");
    makeFolder(temp + "play-withlink", 25);
    fs::create_directory_symlink(root / "outside", temp + "play-withlink/inner");
    // Adding the inner link renewed the folder's time, so it is set back again.
    fs::last_write_time(temp + "play-withlink", ago(25));
    WriteFile(temp + "play-file", "a file, not a folder");
    fs::last_write_time(temp + "play-file", ago(25));

    ASSERT_TRUE(Play(root / "clip.rmvb", {"a.srt"}, places).IsOk());
    ASSERT_EQ(RecordedArguments().size(), 4u);
    EXPECT_FALSE(Exists(temp + "play-old"));
    EXPECT_FALSE(Exists(temp + "play-withlink"));
    EXPECT_EQ(ReadFile(temp + "play-young/a.srt"), "kept?");
    EXPECT_EQ(ReadFile(temp + "other-old/a.srt"), "kept?");
    EXPECT_TRUE(fs::is_symlink(temp + "play-link"));
    // "play-withlink" is gone, yet the folder its inner link pointed to keeps its file: the link
    // was removed, not followed.
    EXPECT_EQ(ReadFile(root / "outside/a.srt"), "kept?");
    EXPECT_EQ(ReadFile(temp + "play-file"), "a file, not a folder");
    EXPECT_EQ(PlayFolders().size(), 4u); // young, link, file and this play's own
}

TEST_F(Playing, MissingPlayerOrTemporaryFolderIsReported)
{
    const std::string player = places.Program + "/" + ops::kPlayerName;
    // Has to come before the script is installed, as the missing player is what is tested.
    const platform::Status missing = Play(root / "clip.rmvb", {"a.srt"}, places);
    EXPECT_FALSE(missing.IsOk());
    EXPECT_NE(missing.Message().find("\"" + player + "\""), std::string::npos) << missing.Message();
    EXPECT_TRUE(PlayFolders().empty());

    // With a player in place, only the empty temporary folder can make the next play fail.
    InstallRecordingPlayer();
    platform::Places noTemp = places;
    noTemp.Temp.clear();
    const platform::Status status = Play(root / "clip.rmvb", {"a.srt"}, noTemp);
    EXPECT_FALSE(status.IsOk());
    EXPECT_NE(status.Message().find("temporary folder"), std::string::npos) << status.Message();
    // There is no event to wait for when nothing should happen, so a wrongly started player gets
    // 200 ms to leave its record.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(Exists(recorded));
}
#endif

} // namespace
