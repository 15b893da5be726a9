// tarnwick-cli.exe run as its own process on Windows: names with spaces and non-ASCII
// letters through the wide command line and UTF-8 output, the player started from the
// program folder, the edit lock against another process, a video beyond 4 GiB, a mux
// ended from outside, an output another program holds, and entries named like devices.
#include "CliHarness.h"
#include "platform/File.h"
#include "support/TestSupport.h"
#include "support/WindowsSupport.h"

#include <gtest/gtest.h>

#include "platform/windows/Api.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using wintest::ReadFile;
using wintest::U8;
using wintest::WriteFile;

// Hex escapes fix the UTF-8 bytes of these names, so they don't depend on the character set the
// compiler assumes for this source.
const std::string kFolder = "films \xC3\xA9t\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87"; // "films été 中文"
const std::string kVideo = "clip \xC3\xA9t\xC3\xA9.rmvb";                       // "clip été.rmvb"
const std::string kFrench = "sous-titre \xC3\xA9.srt";                          // "sous-titre é.srt"
const std::string kChinese = "\xE4\xB8\xAD\xE6\x96\x87.ssa";                    // "中文.ssa"

// A program folder of its own with a copy of tarnwick-cli.exe (its working files go there)
// and a folder of inputs whose name has spaces and non-ASCII letters.
class WindowsCli : public ::testing::Test {
protected:
    // The folders come first because the copy and the writes below need them. With the program
    // copied into an otherwise empty folder, a test can compare that folder's whole listing and
    // notice any working file left there.
    void SetUp() override
    {
        fs::create_directory(U8(program));
        fs::create_directory(U8(films));
        fs::copy_file(U8(wintest::BinFolder() + "\\tarnwick-cli.exe"), U8(cli));
        // 6,291,473 bytes: three times 2 MiB and 17 more, so the length is no multiple of a round
        // block size.
        WriteFile(video, testsupport::VideoBytes(3 * 2097152 + 17));
        WriteFile(films + "\\" + kFrench, "1\r\n00:00:01,000 --> 00:00:02,000\r\nBonjour\r\n");
        WriteFile(films + "\\" + kChinese, "[Script Info]\r\n");
    }

    // Runs in `films`, so a bare name such as kFrench or "muxed.rmvb" in the arguments means a
    // file in that folder.
    wintest::Result Cli(const std::vector<std::string>& arguments) { return wintest::Run(cli, arguments, films); }

    // The order of these members matters: each initializer uses ones declared above it (`cli`
    // needs `program`, `video` needs `films`, and both folders need `root`). `root` is also
    // destroyed last.
    testsupport::TempDir root;
    std::string program = root / "program";
    std::string films = root / kFolder;
    std::string cli = program + "\\tarnwick-cli.exe";
    std::string video = films + "\\" + kVideo;
};

TEST_F(WindowsCli, WideNamesGoInAndComeOutAsUtf8)
{
    const std::string output = films + "\\out " + kVideo;
    // The three inputs are spelled in three ways: a full path, a bare name, and a path with a
    // forward slash before the name. The stored entry names must still be just the file names, as
    // `expected` has them.
    const wintest::Result mux = Cli({"mux", "-q", "-o", output, video, kFrench, films + "/" + kChinese});
    EXPECT_EQ(mux.ExitCode, 0u) << mux.Err;
    EXPECT_EQ(mux.Err, "");
    const std::string expected = testsupport::MuxedFile(
        ReadFile(video), {{kFrench, ReadFile(films + "\\" + kFrench)}, {kChinese, ReadFile(films + "\\" + kChinese)}});
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes of binary data on a
    // mismatch.
    EXPECT_TRUE(ReadFile(output) == expected) << "the output differs from the documented layout";

    const wintest::Result list = Cli({"list", output});
    EXPECT_EQ(list.ExitCode, 0u) << list.Err;
    EXPECT_EQ(list.Out, kFrench + "\n" + kChinese + "\n") << "stdout carries the stored bytes, lines end in \\n";

    const std::string into = root / ("extracted " + kChinese);
    fs::create_directory(U8(into));
    const wintest::Result extract = Cli({"extract", "-d", into, output});
    EXPECT_EQ(extract.ExitCode, 0u) << extract.Err;
    EXPECT_EQ(ReadFile(into + "\\" + kFrench), ReadFile(films + "\\" + kFrench));
    EXPECT_EQ(ReadFile(into + "\\" + kChinese), ReadFile(films + "\\" + kChinese));

    // Without -o the name is made from the video's: cut at its last '.'.
    const wintest::Result derived = Cli({"mux", "-q", kVideo, kFrench});
    EXPECT_EQ(derived.ExitCode, 0u) << derived.Err;
    // "clip été.rmvb" becomes "clip été_muxed.rmvb", in the folder where the video lies.
    EXPECT_TRUE(fs::exists(U8(films + "\\clip \xC3\xA9t\xC3\xA9_muxed.rmvb")));
    // Each run's working files went again.
    EXPECT_EQ(testsupport::FolderEntries(program), std::vector<std::string>{"tarnwick-cli.exe"});
}

TEST_F(WindowsCli, PlayStartsMplayercFromTheProgramFolderWithEverySubtitle)
{
    const std::string muxed = films + "\\muxed.rmvb";
    ASSERT_EQ(Cli({"mux", "-q", "-o", muxed, video, kFrench, kChinese}).ExitCode, 0u);

    {
        // Lives until the end of this block, so it spans the one run here that must find no player
        // at all.
        const wintest::PlayerRegistryTurn turn;
        const wintest::Result missing = Cli({"play", muxed});
        EXPECT_EQ(missing.ExitCode, 1u);
        EXPECT_EQ(missing.Err, "tarnwick-cli: Can't play \"" + muxed +
                                   "\": no player found. Install MPC-HC or MPC-BE, or put mplayerc.exe in \"" +
                                   program + "\"\n");
    }

    const std::string player = program + "\\mplayerc.exe";
    // record_arguments.exe stands in for the player under the player's name. It writes the
    // arguments it got, one to a line, to a file named after itself with ".args" added.
    fs::copy_file(U8(wintest::BinFolder() + "\\record_arguments.exe"), U8(player));
    // The video is given by its bare name, yet the player must get the full path, as the check of
    // got[0] shows.
    const wintest::Result play = Cli({"play", "muxed.rmvb"});
    EXPECT_EQ(play.ExitCode, 0u) << play.Err;
    // The player is a process of its own, and `play` may return before it has written its
    // arguments.
    ASSERT_TRUE(wintest::WaitForFile(player + ".args"));
    const std::vector<std::string> got = clitest::Lines(ReadFile(player + ".args"));
    // One line for the video, two for each of the two subtitles ("/sub" and a path) and one for
    // "/PLAY": 1 + 2 * 2 + 1 = 6. It is an ASSERT because the lines below index into the list.
    ASSERT_EQ(got.size(), 6u) << ReadFile(player + ".args");
    EXPECT_EQ(got[0], muxed);
    EXPECT_EQ(got[1], "/sub");
    EXPECT_EQ(got[3], "/sub");
    EXPECT_EQ(got[5], "/PLAY");
    // Each subtitle lies in a play folder of its own in the temporary folder.
    const std::string folder = platform::FolderOf(got[2]);
    EXPECT_NE(folder.find("\\tarnwick\\play-"), std::string::npos) << folder;
    // `folder` still ends in its separator, so the name is added without one. Subtitles come in
    // the order in which they were muxed.
    EXPECT_EQ(got[2], folder + kFrench);
    EXPECT_EQ(got[4], folder + kChinese);
    EXPECT_EQ(ReadFile(got[2]), ReadFile(films + "\\" + kFrench));
    EXPECT_EQ(ReadFile(got[4]), ReadFile(films + "\\" + kChinese));
    // The play folder outlives the run and lies outside `root`, so the test has to remove it
    // itself.
    fs::remove_all(U8(folder));
}

// Without mplayerc.exe the player that MPC-HC registered takes the same command line; without
// any, the program of the video's type gets the video alone and the user is told where its
// subtitles are.
TEST_F(WindowsCli, PlayFindsTheRegisteredPlayerElseTheProgramOfTheVideosType)
{
    // Held for the whole test, since both halves depend on which players the registry names.
    const wintest::PlayerRegistryTurn turn;
    // A type of video no program on this machine opens.
    const std::string muxed = films + "\\muxed.twtest";
    ASSERT_EQ(Cli({"mux", "-q", "-o", muxed, video, kFrench, kChinese}).ExitCode, 0u);
    const std::string standIn = wintest::BinFolder() + "\\record_arguments.exe";

    // The program folder has no mplayerc.exe in this test, so the search has to go on to the
    // registry.
    const std::string registered = root / "MPC-HC\\mpc-hc64.exe";
    fs::create_directories(U8(root / "MPC-HC"));
    fs::copy_file(U8(standIn), U8(registered));
    {
        // The value must be gone before the second half, or this player would be found there and
        // the program of the video's type never asked. The block sees to that by ending the
        // object's life.
        const wintest::RegistryValue exePath(HKEY_CURRENT_USER, L"Software\\MPC-HC\\MPC-HC", L"ExePath", registered,
                                             L"Software\\MPC-HC");
        ASSERT_TRUE(exePath.Made());
        const wintest::Result play = Cli({"play", muxed});
        EXPECT_EQ(play.ExitCode, 0u) << play.Err;
        EXPECT_EQ(play.Err, "");
        ASSERT_TRUE(wintest::WaitForFile(registered + ".args"));
        const std::vector<std::string> got = clitest::Lines(ReadFile(registered + ".args"));
        ASSERT_EQ(got.size(), 6u) << ReadFile(registered + ".args");
        EXPECT_EQ(got[0], muxed);
        EXPECT_EQ(got[1], "/sub");
        EXPECT_EQ(platform::BaseName(got[2]), kFrench);
        EXPECT_EQ(got[5], "/PLAY");
        fs::remove_all(U8(platform::FolderOf(got[2])));
    }

    const std::string viewer = root / "viewer\\viewer.exe";
    fs::create_directories(U8(root / "viewer"));
    fs::copy_file(U8(standIn), U8(viewer));
    {
        // Wine reads associations only from HKEY_CLASSES_ROOT itself.
        const wintest::RegistryValue type(HKEY_CLASSES_ROOT, L".twtest", nullptr, "Tarnwick.TestVideo");
        // The shell puts the video's path in place of %1. The quotes around it are needed because
        // the path has spaces and would otherwise reach the viewer as several arguments.
        const wintest::RegistryValue open(HKEY_CLASSES_ROOT, L"Tarnwick.TestVideo\\shell\\open\\command", nullptr,
                                          "\"" + viewer + "\" \"%1\"", L"Tarnwick.TestVideo");
        // Writing below HKEY_CLASSES_ROOT can need rights the account doesn't have. The checks of
        // the registered player above have run by then and still count.
        if (!type.Made() || !open.Made()) GTEST_SKIP() << "can't register a type of file here";
        const wintest::Result play = Cli({"play", muxed});
        EXPECT_EQ(play.ExitCode, 0u) << play.Err;
        ASSERT_TRUE(wintest::WaitForFile(viewer + ".args"));
        // Exactly one line, so neither "/sub" nor "/PLAY" was passed to a program that may not
        // know them.
        EXPECT_EQ(ReadFile(viewer + ".args"), muxed + "\n");
        // The message names the program, the play folder and each subtitle in it.
        const std::string start = "tarnwick-cli: No player that takes subtitles was found: \"" + viewer +
                                  "\", which opens .twtest files, plays the video alone. Its subtitles are in \"";
        // rfind with position 0 can match only at the very start, which makes this a test for a
        // prefix.
        ASSERT_EQ(play.Err.rfind(start, 0), 0u) << play.Err;
        // The play folder's name differs from run to run, so it is cut out of the message. A
        // Windows path can't contain a double quote, so the first one after `start` ends the
        // folder.
        const std::size_t folderEnd = play.Err.find('"', start.size());
        ASSERT_NE(folderEnd, std::string::npos) << play.Err;
        const std::string folder = play.Err.substr(start.size(), folderEnd - start.size());
        EXPECT_EQ(play.Err.substr(folderEnd), "\": " + kFrench + ", " + kChinese + "\n");
        EXPECT_EQ(ReadFile(folder + "\\" + kFrench), ReadFile(films + "\\" + kFrench));
        EXPECT_EQ(ReadFile(folder + "\\" + kChinese), ReadFile(films + "\\" + kChinese));
        fs::remove_all(U8(folder));
    }
}

// "/?" after a command asks for that command's help, as "--help" does.
TEST_F(WindowsCli, SlashQuestionMarkAfterACommandShowsItsHelp)
{
    for (const char* command : {"mux", "extract", "play"}) {
        // "/?" comes after an ordinary argument here, so the help must win wherever it stands
        // among them, and over the work the command would do with `video`.
        const wintest::Result help = Cli({command, video, "/?"});
        EXPECT_EQ(help.ExitCode, 0u) << command << ": " << help.Err;
        EXPECT_EQ(help.Out.rfind(std::string("Usage: tarnwick-cli ") + command + " ", 0), 0u) << help.Out;
        EXPECT_EQ(help.Out, Cli({command, "--help"}).Out);
    }
    // After "--" it is a name like any other.
    const wintest::Result named = Cli({"list", "--", "/?"});
    // No file on Windows can have "?" in its name, so taking it as a name has to fail. The empty
    // stdout shows that no help was printed instead.
    EXPECT_NE(named.ExitCode, 0u);
    EXPECT_EQ(named.Out, "");
}

// TMP and TEMP are pointed at a folder prepared with two earlier play folders, one aged by hand. A
// single `play` must then make its own folder there, remove the old one and keep the recent one.
TEST_F(WindowsCli, PlayFoldersOfEarlierPlaysGoWhereTheTemporaryFolderHasWideLetters)
{
    const std::string muxed = films + "\\muxed.rmvb";
    ASSERT_EQ(Cli({"mux", "-q", "-o", muxed, video, kFrench}).ExitCode, 0u);
    const std::string player = program + "\\mplayerc.exe";
    fs::copy_file(U8(wintest::BinFolder() + "\\record_arguments.exe"), U8(player));

    // "temp été 中文\tarnwick" with a play folder of two days ago and one of now.
    const std::string temp = root / ("temp " + kFolder);
    const std::string ours = temp + "\\tarnwick";
    fs::create_directories(U8(ours));
    const std::string old = ours + "\\play-abc123";
    const std::string recent = ours + "\\play-def456";
    for (const std::string& folder : {old, recent}) {
        fs::create_directory(U8(folder));
        // The files are written before the folder's time is set below, because adding a file to a
        // folder updates the folder's last write time and would make the old one look new again.
        WriteFile(folder + "\\" + kFrench, "earlier");
    }
    {
        // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS, and
        // FILE_WRITE_ATTRIBUTES is the access SetFileTime needs.
        const HANDLE folder = ::CreateFileW(wintest::Wide(old).c_str(), FILE_WRITE_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_NE(folder, INVALID_HANDLE_VALUE);
        FILETIME now{};
        ::GetSystemTimeAsFileTime(&now);
        // A FILETIME is two 32-bit halves. 48 hours are 1,728,000,000,000 units, more than one
        // half holds, so the subtraction is done on the joined 64-bit value, which borrows across
        // the halves.
        ULARGE_INTEGER then{};
        then.LowPart = now.dwLowDateTime;
        then.HighPart = now.dwHighDateTime;
        then.QuadPart -= 48ull * 3600 * 10000000; // 48 hours in units of 100 ns
        const FILETIME twoDaysAgo{then.LowPart, then.HighPart};
        // The null pointers leave the creation and last access times as they are; only the last
        // write time moves back.
        EXPECT_TRUE(::SetFileTime(folder, nullptr, nullptr, &twoDaysAgo));
        ::CloseHandle(folder);
    }

    // Windows looks at TMP before TEMP when it is asked for the temporary folder, so both are set.
    // The run below inherits them from this process.
    const wintest::EnvironmentScope tmp(L"TMP", temp + "\\");
    const wintest::EnvironmentScope tempVariable(L"TEMP", temp + "\\");
    const wintest::Result play = Cli({"play", "muxed.rmvb"});
    EXPECT_EQ(play.ExitCode, 0u) << play.Err;
    ASSERT_TRUE(wintest::WaitForFile(player + ".args"));
    const std::vector<std::string> got = clitest::Lines(ReadFile(player + ".args"));
    // With one subtitle the player gets 1 + 2 + 1 = 4 arguments.
    ASSERT_EQ(got.size(), 4u) << ReadFile(player + ".args");
    EXPECT_EQ(got[2].rfind(ours + "\\play-", 0), 0u) << got[2];
    EXPECT_EQ(ReadFile(got[2]), ReadFile(films + "\\" + kFrench));
    EXPECT_FALSE(fs::exists(U8(old))) << "a play folder older than a day is removed";
    EXPECT_TRUE(fs::exists(U8(recent + "\\" + kFrench))) << "a recent one stays";
}

TEST_F(WindowsCli, AnEditHeldByAnotherProcessIsRefusedAndChangesNothing)
{
    ASSERT_EQ(Cli({"mux", "-q", "-o", "muxed.rmvb", video, kFrench}).ExitCode, 0u);
    const std::string muxed = films + "\\muxed.rmvb";
    const std::string before = ReadFile(muxed);
    {
        platform::File editor;
        // The lock is taken by the test's own process, so the tool started below meets it as an
        // edit by someone else.
        ASSERT_TRUE(editor.OpenForEdit(muxed, 0));
        const wintest::Result add = Cli({"add", "-q", "muxed.rmvb", kChinese});
        EXPECT_EQ(add.ExitCode, 1u);
        EXPECT_EQ(add.Err, "tarnwick-cli: Can't edit \"muxed.rmvb\": another run is editing it\n");
        // Read while `editor` is still open, so the lock must keep out other edits but not
        // readers.
        EXPECT_TRUE(ReadFile(muxed) == before);
    }
    // `editor` was destroyed with the block above and its lock went with it. The very same command
    // now succeeds, so the refused one left nothing in the way.
    const wintest::Result add = Cli({"add", "-q", "muxed.rmvb", kChinese});
    EXPECT_EQ(add.ExitCode, 0u) << add.Err;
    EXPECT_EQ(Cli({"list", "muxed.rmvb"}).Out, kFrench + "\n" + kChinese + "\n");
}

TEST_F(WindowsCli, VideosBeyondFourGibibytesAreEditedAtTheirEnd)
{
    const std::string large = films + "\\large.rmvb";
    // 4,831,838,211 bytes. The shift is done in 64 bits because the result doesn't fit an int. An
    // offset cut to 32 bits would land at 536,870,915, well inside the video, and the checks of
    // the tail would fail.
    const std::int64_t length = (std::int64_t{9} << 29) + 3; // 4.5 GiB and 3 bytes, sparse where it can be
    {
        platform::File file;
        ASSERT_TRUE(file.Open(large, platform::File::Mode::CreateReadWrite));
        ASSERT_TRUE(file.WriteAt(0, ".RMF", 4));
        // Only the first four and the last three bytes are written; the gap between them reads as
        // zeros. The block closes the file before the tool edits it.
        ASSERT_TRUE(file.WriteAt(length - 3, "end", 3));
    }
    const wintest::Result add = Cli({"add", "-q", large, kFrench});
    EXPECT_EQ(add.ExitCode, 0u) << add.Err;
    std::int64_t grown = 0;
    ASSERT_TRUE(platform::FileLength(large, grown));
    const std::string subtitle = ReadFile(films + "\\" + kFrench);
    // What the edit must append, in order: the guard, the chunk with the one entry, and the
    // trailer. The position handed to the trailer is 4,831,838,235, so it has to survive in more
    // than 32 bits.
    const std::string tail = testsupport::GuardBytes() +
                             testsupport::ChunkOf(testsupport::BundleEntry(kFrench, subtitle)) +
                             testsupport::TrailerOf(static_cast<std::uint64_t>(length) + 24);
    ASSERT_EQ(grown, length + static_cast<std::int64_t>(tail.size()));
    platform::File file;
    ASSERT_TRUE(file.Open(large, platform::File::Mode::Read));
    // Three bytes more than the tail, so the read starts at the video's own "end" and also shows
    // that its last bytes were neither moved nor overwritten.
    std::string read(tail.size() + 3, '\0');
    ASSERT_TRUE(file.ReadExactAt(length - 3, read.data(), read.size()));
    EXPECT_TRUE(read == "end" + tail) << "the tail differs from the documented layout";
    // Closed here so that the test's own handle isn't open while `remove` changes the file.
    file.Close();

    EXPECT_EQ(Cli({"list", "-l", large}).Out, std::to_string(subtitle.size()) + "\t" + kFrench + "\n");
    EXPECT_EQ(Cli({"remove", "--all", large}).ExitCode, 0u);
    ASSERT_TRUE(platform::FileLength(large, grown));
    // Removing the last entry takes the guard and the trailer away too, and the file is back at
    // its exact old length.
    EXPECT_EQ(grown, length);
    ASSERT_TRUE(platform::DeleteFile(large));
}

// The names in `folder` that start with `prefix`.
std::vector<std::string> NamesStartingWith(const std::string& folder, const std::string& prefix)
{
    // Keeps the order FolderEntries gives. An empty prefix matches each name, and no match gives
    // an empty list.
    std::vector<std::string> found;
    for (const std::string& name : testsupport::FolderEntries(folder))
        if (name.rfind(prefix, 0) == 0) found.push_back(name);
    return found;
}

TEST_F(WindowsCli, AMuxEndedFromOutsideLeavesNothingBehind)
{
    // Sparse where it can be: long enough a copy to be ended in the middle.
    const std::string large = films + "\\large.rmvb";
    {
        platform::File file;
        ASSERT_TRUE(file.Open(large, platform::File::Mode::CreateReadWrite));
        ASSERT_TRUE(file.WriteAt(0, ".RMF", 4));
        ASSERT_TRUE(file.WriteAt((std::int64_t{1} << 30) - 3, "end", 3));
    }
    const std::string output = films + "\\out.rmvb";
    // An older output is there and -f allows replacing it, so the test can also tell whether the
    // run touched it before its new output was complete.
    WriteFile(output, "older");

    STARTUPINFOW startup{};
    // The process is started by hand because the test needs its handle while it runs; `Cli` comes
    // back only with a finished result.
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    // CreateProcessW may write into the command line it is given, so it gets a modifiable buffer
    // and not a constant string.
    std::wstring line = wintest::Wide(platform::CommandLine(cli, {"mux", "-q", "-f", "-o", output, large, kFrench}));
    line.push_back(L'\0');
    const std::wstring workIn = wintest::Wide(films);
    ASSERT_TRUE(::CreateProcessW(wintest::Wide(cli).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 workIn.c_str(), &startup, &child));
    // Ended once its hidden output and its bundle are there, during the copy of the video,
    // as a crash or the task manager would end it.
    bool seen = false;
    // Sleeps 1 ms between looks, so it gives up after 20 seconds or a little more. Both files must
    // be present in the same look.
    for (int i = 0; i < 20000 && !seen; ++i) {
        seen = !NamesStartingWith(films, ".out.rmvb.tmp-").empty() && !NamesStartingWith(program, "packed.tmp").empty();
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::TerminateProcess(child.hProcess, 9);
    ::WaitForSingleObject(child.hProcess, INFINITE);
    DWORD exitCode = 0;
    ::GetExitCodeProcess(child.hProcess, &exitCode);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    // Checked only after the process has ended and its handles are closed, so a failure here
    // leaves neither behind.
    ASSERT_TRUE(seen) << "the mux made no hidden output and bundle";
    // 9 is the code passed to TerminateProcess. Any other code means the mux finished by itself
    // first, and the checks below would then say nothing about an interrupted run.
    ASSERT_EQ(exitCode, 9u) << "the mux ended before it was ended";

    // The system removes them once the last handles of the ended process are closed.
    for (int i = 0; i < 500 && (!NamesStartingWith(films, ".out.rmvb.tmp-").empty() ||
                                !NamesStartingWith(program, "packed.tmp").empty());
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The wait above lasts about 5 seconds at most and doesn't fail by itself; these checks report
    // whatever is still there.
    EXPECT_EQ(NamesStartingWith(films, "."), std::vector<std::string>{});
    EXPECT_EQ(testsupport::FolderEntries(program), std::vector<std::string>{"tarnwick-cli.exe"});
    // Even with -f the older output stays whole until the new one is ready to take its place.
    EXPECT_EQ(ReadFile(output), "older");

    // The next run finds nothing in its way.
    const wintest::Result again = Cli({"mux", "-q", "-f", "-o", output, video, kFrench});
    EXPECT_EQ(again.ExitCode, 0u) << again.Err;
    EXPECT_EQ(NamesStartingWith(films, "."), std::vector<std::string>{});
}

TEST_F(WindowsCli, AnOutputAnotherProgramHoldsIsRefusedBeforeAnyCopying)
{
    const std::string output = films + "\\out.rmvb";
    WriteFile(output, "older");
    // Shares reading only, as a player might: while this handle is open, nobody else can open the
    // file for writing or deleting, and so it can't be replaced.
    const HANDLE player =
        ::CreateFileW(wintest::Wide(output).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(player, INVALID_HANDLE_VALUE);
    // No -q here: progress would then appear in Err, and the exact comparison below would catch
    // it.
    const wintest::Result mux = Cli({"mux", "-f", "-o", "out.rmvb", video, kFrench});
    ::CloseHandle(player);
    EXPECT_EQ(mux.ExitCode, 1u);
    EXPECT_EQ(mux.Err, "tarnwick-cli: Can't replace \"out.rmvb\": another program holds it\n")
        << "refused before the copy, so no progress was shown";
    EXPECT_EQ(ReadFile(output), "older");
    EXPECT_EQ(NamesStartingWith(films, "."), std::vector<std::string>{});

    // The same output can be replaced as soon as the other handle is closed.
    const wintest::Result free = Cli({"mux", "-q", "-f", "-o", "out.rmvb", video, kFrench});
    EXPECT_EQ(free.ExitCode, 0u) << free.Err;
}

TEST_F(WindowsCli, EntriesNamedLikeDevicesAreExtractedUnderSafeNames)
{
    const std::string sup1 = "\xC2\xB9", sup2 = "\xC2\xB2", sup3 = "\xC2\xB3"; // "¹", "²", "³"
    // Each pair is the stored name and the name expected on disk. The part before the first dot
    // decides, in any letter case and without its trailing spaces, so "AUX .srt" gets the
    // underscore. Dots and spaces at the end are dropped: "nul. ." becomes "_nul". COM10 and CONIN
    // only resemble device names and stay as they are.
    const std::vector<std::pair<std::string, std::string>> names{
        {"CONIN$", "_CONIN$"},
        {"conout$.srt", "_conout$.srt"},
        {"COM0", "_COM0"},
        {"LPT0", "_LPT0"},
        {"COM" + sup1 + ".srt", "_COM" + sup1 + ".srt"},
        {"com" + sup2 + ".ssa", "_com" + sup2 + ".ssa"},
        {"LPT" + sup3, "_LPT" + sup3},
        {"lpt" + sup1 + " .en.srt", "_lpt" + sup1 + " .en.srt"},
        {"nul. .", "_nul"},
        {"AUX .srt", "_AUX .srt"},
        {"COM10.srt", "COM10.srt"},
        {"CONIN.srt", "CONIN.srt"},
    };
    testsupport::Entries entries;
    // Each text repeats its entry's stored name, so the check below also notices two entries that
    // were swapped.
    for (const auto& [name, safe] : names) entries.push_back({name, "subtitle of " + name});
    const std::string muxed = films + "\\devices.rmvb";
    // Put together in memory and not with `mux`, because files with most of these names can't be
    // created on Windows to serve as inputs.
    WriteFile(muxed, testsupport::MuxedFile(ReadFile(video), entries));

    const std::string into = root / "extracted";
    fs::create_directory(U8(into));
    const wintest::Result extract = Cli({"extract", "-d", into, muxed});
    EXPECT_EQ(extract.ExitCode, 0u) << extract.Err;
    std::vector<std::string> expected;
    for (const auto& [name, safe] : names) {
        expected.push_back(safe);
        EXPECT_EQ(ReadFile(into + "\\" + safe), "subtitle of " + name) << safe;
    }
    // The table and the folder listing have different orders, so both are sorted. Comparing the
    // whole lists also rules out extra files.
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> got = testsupport::FolderEntries(into);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
}

// A name an older writer stored in a code page is read in the one the option or the
// environment names, in place of the ANSI code page: listed and extracted as text, and
// found by its text.
TEST_F(WindowsCli, NamesInANamedCodePageReadAsText)
{
    // Two entries whose bytes differ but which read as the same text, each in its own code page.
    // The texts "simplified" and "traditional" tell which of them was found.
    const std::string gbk = "\xD6\xD0\xCE\xC4\xD7\xD6\xC4\xBB.srt", big5 = "\xA4\xA4\xA4\xE5\xA6\x72\xB9\xF5.srt";
    const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xE5\xB9\x95.srt"; // "中文字幕.srt"
    const std::string muxed = films + "\\old.rmvb";
    WriteFile(muxed, testsupport::MuxedFile(ReadFile(video), {{gbk, "simplified"}, {big5, "traditional"}}));

    const wintest::Result listed = Cli({"list", "--name-codepage", "CP936", muxed});
    EXPECT_EQ(listed.ExitCode, 0u) << listed.Err;
    // Only the first line is compared, 16 bytes of name and the line end, because the second
    // entry's bytes belong to another code page.
    EXPECT_EQ(listed.Out.substr(0, chinese.size() + 1), chinese + "\n") << listed.Out;
    {
        const wintest::EnvironmentScope named(L"TARNWICK_NAME_CODEPAGE", "950");
        const wintest::Result big5Listed = Cli({"list", muxed});
        // The Big5 entry was stored second, so here it is the end of the output that counts.
        EXPECT_EQ(big5Listed.Out.substr(big5Listed.Out.size() - chinese.size() - 1), chinese + "\n") << big5Listed.Out;
        // The option goes before the environment.
        const std::string into = root / "extracted";
        fs::create_directory(U8(into));
        // The environment still says 950 here. Under it `chinese` would name the other entry, so
        // getting "simplified" proves that the option won. It also covers the form with "=" and
        // lower case.
        const wintest::Result extract = Cli({"extract", "--name-codepage=cp936", "-d", into, muxed, chinese});
        EXPECT_EQ(extract.ExitCode, 0u) << extract.Err;
        EXPECT_EQ(ReadFile(into + "\\" + chinese), "simplified");
    }
    // (Its bytes can't be typed here: the command line is wide.)
    const wintest::Result one = Cli({"extract", "--name-codepage", "CP950", "-o", "-", muxed, chinese});
    // "-o -" sends the entry to stdout, with nothing added to its bytes.
    EXPECT_EQ(one.Out, "traditional") << one.Err;
    const wintest::Result unknown = Cli({"list", "--name-codepage", "CP99999", muxed});
    // An unknown code page ends with 2, unlike the refused edits and muxes above, which end with
    // 1.
    EXPECT_EQ(unknown.ExitCode, 2u) << unknown.Err;
}

} // namespace
