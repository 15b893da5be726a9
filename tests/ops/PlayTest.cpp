#include "ops/Play.h"
#include "ops/Extract.h"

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
using testsupport::kSep;
#ifndef _WIN32
using testsupport::ModeOf;
#endif
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace fs = std::filesystem;

class Playing : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* sub : {"prog", "work", "tmp", "out"}) fs::create_directory(root / sub);
        places = {root / "prog", root / "work", root / "tmp" + "/"};
        // Stands for the bundle copy of a LoadedAttachment.
        WriteFile(bundle, BundleEntry("a.srt", "first") + BundleEntry("B.ssa", "second") +
                              BundleEntry("../x", "hostile") + BundleEntry("a.srt", "shadowed"));
    }

    // The play folders in the temporary folder, each with its trailing '/'.
    std::set<std::string> PlayFolders() const
    {
        std::set<std::string> folders;
        for (const std::string& name : FolderEntries(places.Temp))
            if (name.rfind("play-", 0) == 0) folders.insert(places.Temp + name + "/");
        return folders;
    }

#ifndef _WIN32
    // A stand-in player that writes the arguments it got, one a line, to `recorded`.
    void InstallRecordingPlayer()
    {
        const std::string player = places.Program + "/" + ops::kPlayerName;
        WriteFile(player, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + recorded + ".part'\nmv '" +
                              recorded + ".part' '" + recorded + "'\n");
        fs::permissions(player, fs::perms::owner_all);
    }

    // The recorded arguments, waiting a bounded time for the player to have run.
    std::vector<std::string> RecordedArguments()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!Exists(recorded) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::istringstream in(ReadFile(recorded));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
#endif

    testsupport::TempDir root;
    platform::Places places;
    std::string bundle = root / "work/loaded.bundle";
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
    EXPECT_EQ(ops::PlayerArguments(video, {"a.srt", "a.srt", "../x", "/etc/passwd", ".."}, temp),
              (std::vector<std::string>{video, "/sub", temp + "a.srt", "/sub", temp + "a (2).srt", "/sub", temp + "x",
                                        "/sub", temp + "passwd", "/sub", temp + "subtitle", "/PLAY"}));
    EXPECT_EQ(ops::PlayerArguments("clip.rmvb", {}, temp).front(), (fs::current_path() / "clip.rmvb").string());
    // The chosen one first; a .sub goes with its .idx.
    EXPECT_EQ(ops::PlayerArguments(video, {"a.srt", "M.IDX", "m.sub", "b.sub"}, temp, 3),
              (std::vector<std::string>{video, "/sub", temp + "b.sub", "/sub", temp + "a.srt", "/sub", temp + "M.IDX",
                                        "/PLAY"}));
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

    const platform::Status status =
        ops::PlayWithSubtitles(videoPath, {"a.srt", "b.SSA", "../x", "a.srt"}, bundle, places);
    ASSERT_TRUE(status.IsOk()) << status.Message();
    const std::set<std::string> folders = PlayFolders();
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
    const std::string other = root / "work/other.bundle";
    WriteFile(other, BundleEntry("a.srt", "other video"));
    fs::remove(recorded);
    ASSERT_TRUE(ops::PlayWithSubtitles(videoPath, {"a.srt"}, other, places).IsOk());
    ASSERT_EQ(RecordedArguments().size(), 4u);
    std::set<std::string> now = PlayFolders();
    ASSERT_EQ(now.size(), 2u);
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
    makeFolder(temp + "play-old", 25);
    makeFolder(temp + "play-young", 23);
    makeFolder(temp + "other-old", 25);
    makeFolder(root / "outside", 25);
    fs::create_directory_symlink(root / "outside", temp + "play-link");
    makeFolder(temp + "play-withlink", 25);
    fs::create_directory_symlink(root / "outside", temp + "play-withlink/inner");
    fs::last_write_time(temp + "play-withlink", ago(25));
    WriteFile(temp + "play-file", "a file, not a folder");
    fs::last_write_time(temp + "play-file", ago(25));

    ASSERT_TRUE(ops::PlayWithSubtitles(root / "clip.rmvb", {"a.srt"}, bundle, places).IsOk());
    ASSERT_EQ(RecordedArguments().size(), 4u);
    EXPECT_FALSE(Exists(temp + "play-old"));
    EXPECT_FALSE(Exists(temp + "play-withlink"));
    EXPECT_EQ(ReadFile(temp + "play-young/a.srt"), "kept?");
    EXPECT_EQ(ReadFile(temp + "other-old/a.srt"), "kept?");
    EXPECT_TRUE(fs::is_symlink(temp + "play-link"));
    EXPECT_EQ(ReadFile(root / "outside/a.srt"), "kept?");
    EXPECT_EQ(ReadFile(temp + "play-file"), "a file, not a folder");
    EXPECT_EQ(PlayFolders().size(), 4u); // young, link, file and this play's own
}

TEST_F(Playing, MissingPlayerOrTemporaryFolderIsReported)
{
    const std::string player = places.Program + "/" + ops::kPlayerName;
    const platform::Status missing = ops::PlayWithSubtitles(root / "clip.rmvb", {"a.srt"}, bundle, places);
    EXPECT_FALSE(missing.IsOk());
    EXPECT_NE(missing.Message().find("\"" + player + "\""), std::string::npos) << missing.Message();
    EXPECT_TRUE(PlayFolders().empty());

    InstallRecordingPlayer();
    platform::Places noTemp = places;
    noTemp.Temp.clear();
    const platform::Status status = ops::PlayWithSubtitles(root / "clip.rmvb", {"a.srt"}, bundle, noTemp);
    EXPECT_FALSE(status.IsOk());
    EXPECT_NE(status.Message().find("temporary folder"), std::string::npos) << status.Message();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(Exists(recorded));
}
#endif

// Entries written together get files of their own even where their safe names coincide.
TEST(DistinctFileNames, NumbersNamesThatWouldCoincide)
{
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {{"a.srt", "b.ssa"}, {"a.srt", "b.ssa"}},
        {{"x/same.srt", "y/same.srt", "same.srt"}, {"same.srt", "same (2).srt", "same (3).srt"}},
        {{"..", ".", "", "sub/dir/"}, {"subtitle", "subtitle (2)", "subtitle (3)", "subtitle (4)"}},
        // A VobSub pair keeps one base name.
        {{"a/m.idx", "a/m.sub", "b/m.idx", "b/m.sub"}, {"m.idx", "m.sub", "m (2).idx", "m (2).sub"}},
        // A number already taken by a stored name is passed over.
        {{"a.srt", "a (2).srt", "a.srt"}, {"a.srt", "a (2).srt", "a (3).srt"}},
        {{".hidden", ".hidden"}, {".hidden", ".hidden (2)"}},
#ifdef _WIN32
        {{"A.srt", "a.srt"}, {"A.srt", "a (2).srt"}},
#else
        {{"A.srt", "a.srt"}, {"A.srt", "a.srt"}},
#endif
    };
    for (const Case& c : cases) EXPECT_EQ(ops::DistinctFileNames(c.names), c.files) << c.files.back();
}

TEST_F(Playing, EntryTargetStaysInsideItsFolder)
{
    EXPECT_EQ(ops::EntryTarget("/d", "a.srt"), "/d" + kSep + "a.srt");
    EXPECT_EQ(ops::EntryTarget("/d/", "a.srt"), "/d/a.srt");
    EXPECT_EQ(ops::EntryTarget("/d", "../../etc/x"), "/d" + kSep + "x");
    EXPECT_EQ(ops::EntryTarget("/d", "sub\\..\\y"), "/d" + kSep + "y");
    EXPECT_EQ(ops::EntryTarget("/d", "."), "/d" + kSep + "subtitle");
}

TEST_F(Playing, ExtractEntryKeepsExistingFilesUnlessReplacing)
{
    const std::string folder = root / "out";
    std::string written;
    ASSERT_TRUE(ops::ExtractEntry("b.ssa", folder, false, bundle, written).IsOk());
    EXPECT_EQ(written, folder + kSep + "b.ssa");
    EXPECT_EQ(ReadFile(written), "second");

    ASSERT_TRUE(ops::ExtractEntry("../x", folder, false, bundle, written).IsOk());
    EXPECT_EQ(written, folder + kSep + "x");
    EXPECT_EQ(ReadFile(written), "hostile");
    EXPECT_FALSE(Exists(root / "x"));

    WriteFile(folder + kSep + "a.srt", "mine");
    const platform::Status kept = ops::ExtractEntry("a.srt", folder, false, bundle, written);
    EXPECT_FALSE(kept.IsOk());
    EXPECT_NE(kept.Message().find("\"" + folder + kSep + "a.srt\""), std::string::npos) << kept.Message();
    EXPECT_EQ(ReadFile(folder + kSep + "a.srt"), "mine");
    EXPECT_TRUE(written.empty());

    ASSERT_TRUE(ops::ExtractEntry("a.srt", folder, true, bundle, written).IsOk());
    EXPECT_EQ(ReadFile(folder + kSep + "a.srt"), "first");
}

TEST_F(Playing, ExtractEntryNamesWhatIsMissing)
{
    const std::string folder = root / "out";
    std::string written;
    const platform::Status absent = ops::ExtractEntry("c.sub", folder, false, bundle, written);
    EXPECT_FALSE(absent.IsOk());
    EXPECT_NE(absent.Message().find("\"c.sub\""), std::string::npos) << absent.Message();
    EXPECT_FALSE(Exists(folder + kSep + "c.sub"));

    const std::string missingFolder = root / "absent";
    const platform::Status nowhere = ops::ExtractEntry("a.srt", missingFolder, false, bundle, written);
    EXPECT_FALSE(nowhere.IsOk());
    EXPECT_NE(nowhere.Message().find("\"" + missingFolder + kSep + "a.srt\": No such file or directory"),
              std::string::npos)
        << nowhere.Message();

    // A damaged entry doesn't hide the sound ones before it.
    WriteFile(bundle, BundleEntry("a.srt", "xyz") + "b.ssa" + '\0' + "-5" + '\0');
    ASSERT_TRUE(ops::ExtractEntry("a.srt", folder, false, bundle, written).IsOk());
    EXPECT_EQ(ReadFile(folder + kSep + "a.srt"), "xyz");
    const platform::Status damaged = ops::ExtractEntry("b.ssa", folder, false, bundle, written);
    EXPECT_FALSE(damaged.IsOk());
    EXPECT_NE(damaged.Message().find("\"b.ssa\""), std::string::npos) << damaged.Message();
    EXPECT_FALSE(Exists(folder + kSep + "b.ssa"));
    fs::remove(folder + kSep + "a.srt");

    fs::remove(bundle);
    const platform::Status unloaded = ops::ExtractEntry("a.srt", folder, false, bundle, written);
    EXPECT_FALSE(unloaded.IsOk());
    EXPECT_NE(unloaded.Message().find("\"" + bundle + "\""), std::string::npos) << unloaded.Message();
    const platform::Status none = ops::ExtractEntry("a.srt", folder, false, "", written);
    EXPECT_EQ(none.Message(), "Can't extract \"a.srt\": no attachment is loaded");
    EXPECT_TRUE(fs::is_empty(folder));
}

} // namespace
