// The Windows side of platform/: what its POSIX twin is tested for with links, pipes and modes,
// here with the things Windows has instead: sharing modes, read-only files, byte-range
// locks, letter case, drive paths and wide names.
#include "format/EntryName.h"
#include "ops/Extract.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/NewFile.h"
#include "platform/Process.h"
#include "platform/WorkFile.h"
#include "support/TestSupport.h"
#include "support/WindowsSupport.h"

#include <gtest/gtest.h>

#include "platform/windows/Api.h"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using testsupport::TempDir;
using wintest::Exists;
using wintest::ReadFile;
using wintest::Wide;
using wintest::WriteFile;

namespace fs = std::filesystem;

// "dir with spaces é 中文" and a file in it of the same kind.
const std::string kWideFolder = "dir with spaces \xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87";
// A hex escape in a literal runs on for as long as hex digits follow it. Here the bytes are
// followed by "t", a space or a dot, none of them a hex digit, so the literal needs no splitting.
// Keep that in mind when changing the name: an "a" straight after an escape would be swallowed by
// it.
const std::string kWideFile = "clip \xC3\xA9t\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87.rmvb";

// The system's own text for Code in the user's language, as FormatMessageW gives it, without
// the full stop and line break it ends with.
std::string SystemText(DWORD Code)
{
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // here, so the pointer's own address is passed, cast to the type the parameter has. The text
    // must go back through LocalFree, which accepts null. If the call fails, length is 0 and the
    // function returns an empty string, so tests that rely on the text check that it isn't empty.
    wchar_t* buffer = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, Code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer, length);
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
    // The line break has to go first, since the full stop stands before it: "Access is
    // denied.\r\n" becomes "Access is denied." and then "Access is denied". At most one full stop
    // is taken.
    if (!text.empty() && text.back() == L'.') text.pop_back();
    return platform::windows::Utf8(text);
}

// A read that begins inside the file may come back short and still succeed, and one that begins at
// or past the end succeeds with no bytes. Only ReadExactAt turns missing bytes into an error.
TEST(WindowsFile, ReadsAtAndPastTheEndAsTheEndOfTheFile)
{
    TempDir dir;
    const std::string path = dir / "data.bin";
    platform::File file;
    ASSERT_TRUE(file.Open(path, platform::File::Mode::CreateReadWrite));
    ASSERT_TRUE(file.WriteAt(0, "hello", 5));
    char buffer[16] = {};
    // ReadAt must set the count itself. The 99 is a value that no read into a 16-byte buffer can
    // give, so a count left untouched shows up in the comparison. The loop below sets it again
    // before its reads for the same reason.
    std::size_t got = 99;
    // The file holds 5 bytes, so a read of 16 from position 3 yields only the 2 that are left.
    ASSERT_TRUE(file.ReadAt(3, buffer, sizeof buffer, got));
    EXPECT_EQ(std::string(buffer, got), "lo");
    // The file is 5 bytes long: 5 is exactly its end, 6 the first position beyond it and 1000000
    // far outside.
    for (std::int64_t at : {5, 6, 1000000}) {
        got = 99;
        const platform::Status status = file.ReadAt(at, buffer, sizeof buffer, got);
        EXPECT_TRUE(status) << at << ": " << status.Message();
        EXPECT_EQ(got, 0u) << at;
    }
    // One byte is left at position 4 and two are asked for. ReadAt would hand over that one, while
    // ReadExactAt fails, and its message carries a cause of the program's own since the system
    // reports no error for this.
    const platform::Status early = file.ReadExactAt(4, buffer, 2);
    EXPECT_EQ(early.Message(), "Can't read \"" + path + "\": the file ends too early");
}

TEST(WindowsFile, PositionsBeyondFourGibibytesAreExact)
{
    TempDir dir;
    const std::string path = dir / "large.rmvb";
    // This is 5368721465. Cut to 32 bits it would be 1073754169, so an offset that lost its upper
    // half would put the tail about 4 GiB too early and the length check would notice. The 5 has
    // to be an int64_t before the shift, because 5 << 30 doesn't fit in an int.
    const std::int64_t beyond = (std::int64_t{5} << 30) + 12345; // beyond what 32 bits hold
    platform::File file;
    ASSERT_TRUE(file.Open(path, platform::File::Mode::CreateReadWrite));
    // The file system fills the gap with zeros (sparsely where it can).
    ASSERT_TRUE(file.WriteAt(beyond, "tail", 4));
    // Writing near the start after writing the tail shows that positions come from the call and
    // not from where the last write ended. It must leave the length alone.
    ASSERT_TRUE(file.WriteAt(4, "head", 4));
    std::int64_t length = 0;
    ASSERT_TRUE(file.Length(length));
    EXPECT_EQ(length, beyond + 4);
    char buffer[8] = {};
    // The six bytes straddle the edge of the gap: two that were never written and must read as
    // zeros, then the four of the tail.
    ASSERT_TRUE(file.ReadExactAt(beyond - 2, buffer, 6));
    // The length is given because the literal starts with zero bytes. Without it the string would
    // end at the first of them and be empty.
    EXPECT_EQ(std::string(buffer, 6), std::string("\0\0tail", 6));
    ASSERT_TRUE(file.ReadExactAt(4, buffer, 4));
    EXPECT_EQ(std::string(buffer, 4), "head");
    ASSERT_TRUE(file.Truncate(beyond + 2));
    file.Close();
    // The length is asked for again by path once the handle is closed, so the cut must have
    // reached the file itself. Two of the tail's four bytes remain.
    ASSERT_TRUE(platform::FileLength(path, length));
    EXPECT_EQ(length, beyond + 2);
    ASSERT_TRUE(platform::DeleteFile(path));
}

// The cause is the system's own text for the error, in the user's language; where the
// system's error would mislead (a folder opened as a file is "access denied") the program
// says what it is.
TEST(WindowsFile, ReportsThePathAndTheCause)
{
    TempDir dir;
    platform::File file;
    const std::string missing = dir / "missing.rmvb";
    const std::string notFound = SystemText(ERROR_FILE_NOT_FOUND);
    // With an empty text the messages below would be compared with a cause that says nothing, so
    // the test stops here instead.
    ASSERT_FALSE(notFound.empty());
    EXPECT_EQ(file.Open(missing, platform::File::Mode::Read).Message(), "Can't open \"" + missing + "\": " + notFound);
    EXPECT_EQ(file.Open(dir.Path(), platform::File::Mode::Read).Message(),
              "Can't open \"" + dir.Path() + "\": it is a folder");
    // The division binds tighter than the plus signs, so the path is joined before the message is
    // put together. CreateReadWrite makes a missing file but not a missing folder, and the system
    // has a different error for that than for a missing file.
    EXPECT_EQ(file.Open(dir / "no-folder/x", platform::File::Mode::CreateReadWrite).Message(),
              "Can't open \"" + dir / "no-folder/x" + "\": " + SystemText(ERROR_PATH_NOT_FOUND));
    std::int64_t length = 0;
    EXPECT_EQ(platform::FileLength(missing, length).Message(), "Can't open \"" + missing + "\": " + notFound);
    EXPECT_EQ(platform::FileLength("", length).Message(), "Can't open \"\": " + notFound);
    EXPECT_TRUE(platform::DeleteFile(missing)); // already gone
    // Deleting what isn't there counts as done, but a folder is refused and the message says why.
    EXPECT_EQ(platform::DeleteFile(dir.Path()).Message(), "Can't delete \"" + dir.Path() + "\": it is a folder");
    // Windows opens NUL like a file, so the refusal has to come from a check in Open and not from
    // a failed system call.
    EXPECT_FALSE(file.Open("NUL", platform::File::Mode::Read)); // a device is no file
}

TEST(WindowsFile, AFileHeldWithoutSharingIsRefusedByName)
{
    TempDir dir;
    const std::string path = dir / "held.rmvb";
    WriteFile(path, "video");
    // A share mode of 0 lets nobody else open the file while this handle lives, whatever access
    // they ask for.
    const HANDLE other = ::CreateFileW(Wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    platform::File file;
    const std::string held = SystemText(ERROR_SHARING_VIOLATION);
    EXPECT_EQ(file.Open(path, platform::File::Mode::Read).Message(), "Can't open \"" + path + "\": " + held);
    // OpenForEdit gives the bare cause, without the "Can't open" and the path that Open puts
    // before it. A caller that shows the message has to name the file itself.
    EXPECT_EQ(file.OpenForEdit(path, 0).Message(), held);
    ::CloseHandle(other);
    // The same File object serves again after two refused opens, so a failed open must leave it
    // fit for another try.
    ASSERT_TRUE(file.Open(path, platform::File::Mode::Read));
}

TEST(WindowsFile, AReadOnlyFileOpensForReadingOnly)
{
    TempDir dir;
    const std::string path = dir / "read-only.rmvb";
    WriteFile(path, "video");
    platform::File file;
    ASSERT_TRUE(::SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_READONLY));
    // A trial open for writing finds out whether the attribute is enforced at all. Where it
    // succeeds the checks below mean nothing, so the attribute is taken off again and the test is
    // skipped.
    const HANDLE writer = ::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (writer != INVALID_HANDLE_VALUE) {
        ::CloseHandle(writer);
        ::SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
        GTEST_SKIP() << "the read-only attribute is not enforced here (Wine run by root)";
    }
    const std::string denied = SystemText(ERROR_ACCESS_DENIED);
    EXPECT_EQ(file.Open(path, platform::File::Mode::ReadWrite).Message(), "Can't open \"" + path + "\": " + denied);
    // Editing needs write access, so a read-only file is turned down here just as it is for
    // ReadWrite, again with the bare cause.
    EXPECT_EQ(file.OpenForEdit(path, 0).Message(), denied);
    EXPECT_TRUE(file.Open(path, platform::File::Mode::Read));
    file.Close();
    ::SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// While one File edits, a second editor gets a message of the program's own, plain writers and
// deletion are stopped by the system's sharing rules, and readers pass. Closing the first editor
// must end all of this, which the second editor then proves by opening the file.
TEST(WindowsFile, AnEditLockKeepsOtherEditorsOutButNotReaders)
{
    TempDir dir;
    const std::string path = dir / "video.rmvb";
    WriteFile(path, "video bytes");
    platform::File first;
    ASSERT_TRUE(first.OpenForEdit(path, 0));
    platform::File second;
    EXPECT_EQ(second.OpenForEdit(path, 0).Message(), "another run is editing it");
    platform::File reader;
    ASSERT_TRUE(reader.Open(path, platform::File::Mode::Read));
    // Other writers are kept out while the edit writes, readers are not.
    const HANDLE otherReader = ::CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(otherReader, INVALID_HANDLE_VALUE);
    if (otherReader != INVALID_HANDLE_VALUE) ::CloseHandle(otherReader);
    // This open shares reading, writing and deleting, so nothing in its own flags can cause a
    // refusal. It fails because of the handles already open on the file.
    const HANDLE writer =
        ::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(::GetLastError(), DWORD{ERROR_SHARING_VIOLATION});
    if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
    platform::File otherWriter;
    EXPECT_EQ(otherWriter.Open(path, platform::File::Mode::ReadWrite).Message(),
              "Can't open \"" + path + "\": " + SystemText(ERROR_SHARING_VIOLATION));
    // Deleting a file by name needs delete access, which the system refuses while some open handle
    // doesn't share it.
    EXPECT_FALSE(::DeleteFileW(Wide(path).c_str())) << "nor can it be deleted";
    char buffer[5] = {};
    EXPECT_TRUE(reader.ReadExactAt(0, buffer, 5));
    EXPECT_EQ(std::string(buffer, 5), "video");
    // The editor's own handle must still be able to write with a reader open beside it.
    ASSERT_TRUE(first.WriteAt(0, "VIDEO", 5));
    first.Close();
    EXPECT_TRUE(second.OpenForEdit(path, 0)) << "closing the first editor releases its lock";
    // This read happens while the second editor holds the file, so it also shows that an edit
    // doesn't shut out readers. Only the first five bytes were overwritten, and the rest is as
    // before.
    EXPECT_EQ(ReadFile(path), "VIDEO bytes");
}

// The unfinished file is followed through its three possible ends: dropped without a commit,
// refused at the commit, and committed. The inner blocks matter, since it is the destructor at
// their end that clears away what wasn't committed.
TEST(WindowsNewFile, AppearsOnlyWhenCommittedAndReplacesInOneStep)
{
    TempDir dir;
    const std::string target = dir / "out.rmvb";
    {
        platform::NewFile out;
        ASSERT_TRUE(out.Create(target));
        ASSERT_TRUE(out.Handle().WriteAt(0, "partial", 7));
        EXPECT_FALSE(Exists(target));
        // The unfinished file is hidden beside its target.
        const std::vector<std::string> names = testsupport::FolderEntries(dir.Path());
        ASSERT_EQ(names.size(), 1u);
        // rfind with position 0 can only match at the very start, so this is a test for a prefix.
        // What follows the prefix differs from run to run.
        EXPECT_EQ(names[0].rfind(".out.rmvb.tmp-", 0), 0u) << names[0];
        const DWORD attributes = ::GetFileAttributesW(Wide(dir / names[0]).c_str());
        EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
    }
    EXPECT_TRUE(testsupport::FolderEntries(dir.Path()).empty()) << "an uncommitted file is removed";

    WriteFile(target, "older");
    {
        // A program that opens the older file after the check and holds it still makes the
        // commit fail: the older file stays as it was and the unfinished one goes.
        platform::NewFile out;
        ASSERT_TRUE(out.Create(target));
        ASSERT_TRUE(out.Handle().WriteAt(0, "complete", 8));
        // The handle is opened after Create has already accepted the target, and it doesn't share
        // deleting. So the refusal can't come from the early check and has to come from Commit.
        const HANDLE holder =
            ::CreateFileW(Wide(target).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        const platform::Status refused = out.Commit();
        ::CloseHandle(holder);
        EXPECT_EQ(refused.Message(), "Can't replace \"" + target + "\": another program holds it");
        EXPECT_EQ(ReadFile(target), "older");
    }
    // Checked outside the block because the unfinished file is only sure to be gone once its
    // NewFile has been destroyed.
    EXPECT_EQ(testsupport::FolderEntries(dir.Path()), std::vector<std::string>{"out.rmvb"});

    platform::NewFile out;
    ASSERT_TRUE(out.Create(target));
    ASSERT_TRUE(out.Handle().WriteAt(0, "complete", 8));
    EXPECT_EQ(ReadFile(target), "older");
    const platform::Status committed = out.Commit();
    EXPECT_TRUE(committed) << committed.Message();
    EXPECT_EQ(ReadFile(target), "complete");
    EXPECT_EQ(testsupport::FolderEntries(dir.Path()), std::vector<std::string>{"out.rmvb"});
    // The unfinished file carries the hidden attribute and becomes the target, so Commit has to
    // see that the attribute doesn't come along. Otherwise a finished output would be invisible in
    // most folder views.
    EXPECT_EQ(::GetFileAttributesW(Wide(target).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);

    platform::NewFile onFolder;
    // A folder is refused by Create already, with "Can't write" in place of the "Can't replace"
    // used for files that are held or read-only.
    EXPECT_EQ(onFolder.Create(dir.Path()).Message(), "Can't write \"" + dir.Path() + "\": it is a folder");
}

// The access a program that holds a file asked for, and the sharing it allows others.
struct Holder {
    DWORD Access;
    DWORD Share;
};

// Create looks at the existing target before it makes its own file, so that a long run doesn't end
// in a commit that could never work. Holders that don't share deleting and the read-only attribute
// are reasons to refuse; a holder that does share deleting isn't.
TEST(WindowsNewFile, AFileThatCantBeReplacedIsRefusedBeforeAnythingIsWritten)
{
    TempDir dir;
    const std::string target = dir / "out.rmvb";
    WriteFile(target, "older");
    // Players that share reading, or reading and writing, and a writer: none lets the file
    // be deleted, so no rename can replace it.
    for (const Holder holder :
         {Holder{GENERIC_READ, FILE_SHARE_READ}, Holder{GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE},
          Holder{GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
        const HANDLE held =
            ::CreateFileW(Wide(target).c_str(), holder.Access, holder.Share, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        for (const auto how : {platform::NewFile::Replace::Entry, platform::NewFile::Replace::Target}) {
            platform::NewFile out;
            EXPECT_EQ(out.Create(target, how).Message(), "Can't replace \"" + target + "\": another program holds it")
                << holder.Access << " " << holder.Share;
            // The NewFile is still alive here, so its destructor can't have tidied up. The refused
            // Create itself must leave nothing in the folder.
            EXPECT_EQ(testsupport::FolderEntries(dir.Path()), std::vector<std::string>{"out.rmvb"});
        }
        ::CloseHandle(held);
    }

    // A program that lets the file be deleted is no reason to refuse: the commit replaces
    // the file where the system renames as POSIX does (the holder keeps the old one), and
    // elsewhere fails naming the holder, the older file kept.
    {
        const HANDLE sharing =
            ::CreateFileW(Wide(target).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(sharing, INVALID_HANDLE_VALUE);
        platform::NewFile out;
        // The holder shares deleting, so the early check has to let this pass, and what comes of
        // it is only known at the commit.
        const platform::Status created = out.Create(target, platform::NewFile::Replace::Target);
        ASSERT_TRUE(created) << created.Message();
        ASSERT_TRUE(out.Handle().WriteAt(0, "complete", 8));
        const platform::Status committed = out.Commit();
        ::CloseHandle(sharing);
        // Both results are right, depending on how the system renames over an open file. What must
        // not happen is a mixture: a reported success with the old bytes, or a failure with the
        // new ones.
        if (committed) {
            EXPECT_EQ(ReadFile(target), "complete");
            // Puts the old content back so that the checks after this block, which expect "older",
            // hold whichever way the commit went.
            WriteFile(target, "older");
        } else {
            EXPECT_EQ(committed.Message(), "Can't replace \"" + target + "\": another program holds it");
            EXPECT_EQ(ReadFile(target), "older");
        }
    }
    EXPECT_EQ(testsupport::FolderEntries(dir.Path()), std::vector<std::string>{"out.rmvb"});

    // The read-only attribute is the user's word: it is neither cleared nor gone round.
    ASSERT_TRUE(::SetFileAttributesW(Wide(target).c_str(), FILE_ATTRIBUTE_READONLY));
    platform::NewFile out;
    EXPECT_EQ(out.Create(target, platform::NewFile::Replace::Target).Message(),
              "Can't replace \"" + target + "\": it is read-only");
    EXPECT_NE(::GetFileAttributesW(Wide(target).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    // The test takes the attribute off itself, since Windows doesn't delete a read-only file and
    // the folder has to be cleared afterwards.
    ASSERT_TRUE(::SetFileAttributesW(Wide(target).c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(ReadFile(target), "older");
    EXPECT_EQ(testsupport::FolderEntries(dir.Path()), std::vector<std::string>{"out.rmvb"});
}

// Replacing the target means putting a new file in its place, so its attributes survive only if
// they are carried over. Replace::Target does that, while Replace::Entry leaves a plain new file.
TEST(WindowsNewFile, AReplacedOutputKeepsItsHiddenAndSystemAttributes)
{
    TempDir dir;
    const std::string target = dir / "out.rmvb";
    struct Case {
        platform::NewFile::Replace How;
        // Both hold only bits from the compared set below, with 0 for none of them.
        DWORD Before, After;
    };
    // The archive bit is the system's to set: only these are compared.
    const DWORD compared = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;
    auto attributes = [&] { return ::GetFileAttributesW(Wide(target).c_str()) & compared; };
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    // The first case must keep both bits. The second must end with none, although the unfinished
    // file was hidden. The third starts with both and loses them, because Entry doesn't carry them
    // over.
    for (const Case& c :
         {Case{platform::NewFile::Replace::Target, kept, kept}, Case{platform::NewFile::Replace::Target, 0, 0},
          Case{platform::NewFile::Replace::Entry, kept, 0}}) {
        WriteFile(target, "older");
        // FILE_ATTRIBUTE_NORMAL is how Windows spells "no attributes". It isn't among the compared
        // bits, so it reads back as 0 and matches Before.
        ASSERT_TRUE(::SetFileAttributesW(Wide(target).c_str(), c.Before == 0 ? FILE_ATTRIBUTE_NORMAL : c.Before));
        if (attributes() != c.Before) GTEST_SKIP() << "attributes are not kept here";
        platform::NewFile out;
        ASSERT_TRUE(out.Create(target, c.How));
        ASSERT_TRUE(out.Handle().WriteAt(0, "complete", 8));
        const platform::Status committed = out.Commit();
        ASSERT_TRUE(committed) << committed.Message();
        EXPECT_EQ(ReadFile(target), "complete");
        EXPECT_EQ(attributes(), c.After) << c.Before;
        ::SetFileAttributesW(Wide(target).c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(testsupport::FolderEntries(dir.Path()), std::vector<std::string>{"out.rmvb"});
    }
}

// The access list of the file at `path` in the system's text form ("D:P(A;;FA;;;WD)"), ""
// when it can't be read.
std::wstring AccessListText(const std::string& path)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // This call returns its error code directly and not through GetLastError. Only the access list
    // is asked for, so a difference in owner or group can't upset a comparison of two texts. The
    // descriptor belongs to the caller and needs LocalFree even when turning it into text fails.
    if (::GetNamedSecurityInfoW(Wide(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return L"";
    wchar_t* text = nullptr;
    std::wstring result;
    if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                               &text, nullptr)) {
        result = text;
        ::LocalFree(text);
    }
    ::LocalFree(descriptor);
    return result;
}

TEST(WindowsNewFile, AReplacedOutputKeepsItsAccessList)
{
    TempDir dir;
    const std::string target = dir / "out.rmvb";
    WriteFile(target, "older");
    // Full access for everybody and nothing passed on from the folder: a list the user set.
    PSECURITY_DESCRIPTOR wanted = nullptr;
    // The list fetched from this descriptor below points into the descriptor's own memory, so it
    // may be freed only after the list has been set on the file.
    ASSERT_TRUE(
        ::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;WD)", SDDL_REVISION_1, &wanted, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL list = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(wanted, &present, &list, &defaulted));
    // The PROTECTED flag cuts the file off from the folder's inheritable entries. Without it the
    // system would merge those in and the list would no longer be the one given here. The call
    // wants a writable name, hence data(); the temporary string lives until the call has returned.
    const DWORD set = ::SetNamedSecurityInfoW(Wide(target).data(), SE_FILE_OBJECT,
                                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                              nullptr, list, nullptr);
    ::LocalFree(wanted);
    const std::wstring before = AccessListText(target);
    // The text is read back from the file and then serves as the yardstick, so the system may word
    // the list in its own way. It only has to start with "D:P", the mark of a list that inherits
    // nothing; a file system without access lists fails this and the test is skipped.
    if (set != ERROR_SUCCESS || before.rfind(L"D:P", 0) != 0) GTEST_SKIP() << "access lists are not kept here";

    platform::NewFile out;
    ASSERT_TRUE(out.Create(target, platform::NewFile::Replace::Target));
    ASSERT_TRUE(out.Handle().WriteAt(0, "complete", 8));
    ASSERT_TRUE(out.Commit());
    EXPECT_EQ(ReadFile(target), "complete");
    EXPECT_EQ(AccessListText(target), before);
}

// Those of any output in the folder: the next new file there removes them.
TEST(WindowsNewFile, HiddenFilesLeftBesideTheTargetByEndedRunsAreRemoved)
{
    TempDir dir;
    const std::string target = dir / "out.rmvb";
    // The attribute is set as a separate step after writing because it is part of what marks a
    // leftover: a file with a fitting name that isn't hidden has to stay.
    auto hidden = [&](const std::string& name) {
        WriteFile(dir / name, "left");
        ::SetFileAttributesW(Wide(dir / name).c_str(), FILE_ATTRIBUTE_HIDDEN);
    };
    hidden(".out.rmvb.tmp-abc123");                        // a power cut's
    hidden(".out.rmvb.tmp-live00");                        // a live run's, held without sharing
    hidden(".out.rmvb.tmp-abc");                           // not a name this program makes
    hidden(".other.rmvb.tmp-abc123");                      // another output's, a power cut's
    WriteFile(dir / ".out.rmvb.tmp-plain0", "the user's"); // not hidden
    // Sharing nothing is what a live run does with its unfinished file. The name and the hidden
    // attribute both fit, so this open handle is all that saves the file from being removed.
    const HANDLE live = ::CreateFileW(Wide(dir / ".out.rmvb.tmp-live00").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(live, INVALID_HANDLE_VALUE);
    platform::NewFile out;
    ASSERT_TRUE(out.Create(target, platform::NewFile::Replace::Target));
    ASSERT_TRUE(out.Handle().WriteAt(0, "complete", 8));
    ASSERT_TRUE(out.Commit());
    ::CloseHandle(live);
    std::vector<std::string> names = testsupport::FolderEntries(dir.Path());
    // A folder lists its entries in no promised order, so both sides are compared sorted. A dot
    // sorts before a letter, which puts the hidden names ahead of "out.rmvb".
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".out.rmvb.tmp-abc", ".out.rmvb.tmp-live00", ".out.rmvb.tmp-plain0",
                                               "out.rmvb"}));
}

// Unlike the hidden files beside an output, leftovers here are removed only if they have the name
// that is being created: "packed.tmp-abc123" goes, "other.tmp-abc123" stays. A file held by a live
// run and one whose ending is too short stay as well.
TEST(WindowsWorkFile, WorkingFilesLeftByEndedRunsAreRemoved)
{
    TempDir dir;
    WriteFile(dir / "packed.tmp-abc123", "a power cut's");
    WriteFile(dir / "packed.tmp-live00", "a live run's, held without sharing");
    WriteFile(dir / "packed.tmp-abc", "not a name this program makes");
    WriteFile(dir / "other.tmp-abc123", "another kind");
    const HANDLE live = ::CreateFileW(Wide(dir / "packed.tmp-live00").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(live, INVALID_HANDLE_VALUE);
    platform::Places places;
    places.Program = dir.Path();
    places.Work = dir.Path();
    platform::WorkFile work;
    ASSERT_TRUE(work.Create(places, "packed.tmp"));
    ::CloseHandle(live);
    std::vector<std::string> names = testsupport::FolderEntries(dir.Path());
    std::sort(names.begin(), names.end());
    // The new working file is still open and so still in the folder. The end of its name can't be
    // known beforehand, so it is taken out of the list before the comparison.
    std::erase(names, work.Name());
    EXPECT_EQ(names, (std::vector<std::string>{"other.tmp-abc123", "packed.tmp-abc", "packed.tmp-live00"}));
}

// The two ways of replacing differ when the name is a link. Target writes through to the file
// behind it, and Entry puts a plain file where the link was. Entry has to come second, as it uses
// up the link.
TEST(WindowsNewFile, ATargetBehindALinkIsReplacedAndTheLinkStays)
{
    TempDir dir;
    const std::string real = dir / "real.rmvb";
    const std::string link = dir / "link.rmvb";
    WriteFile(real, "older");
    // Links need a privilege or developer mode on Windows; Wine 8 makes none.
    ::CreateSymbolicLinkW(Wide(link).c_str(), Wide(real).c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    const DWORD attributes = ::GetFileAttributesW(Wide(link).c_str());
    // GetFileAttributesW describes the link itself and not what it leads to. The failure value has
    // all its bits set, the one for links included, so it must be ruled out before that bit is
    // tested. This also covers a system that reports success but makes no link.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        GTEST_SKIP() << "no symbolic links here";
    platform::NewFile out;
    ASSERT_TRUE(out.Create(link, platform::NewFile::Replace::Target));
    ASSERT_TRUE(out.Handle().WriteAt(0, "complete", 8));
    ASSERT_TRUE(out.Commit());
    EXPECT_NE(::GetFileAttributesW(Wide(link).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    EXPECT_EQ(ReadFile(real), "complete");

    platform::NewFile entry;
    ASSERT_TRUE(entry.Create(link, platform::NewFile::Replace::Entry));
    ASSERT_TRUE(entry.Handle().WriteAt(0, "entry", 5));
    ASSERT_TRUE(entry.Commit());
    EXPECT_EQ(::GetFileAttributesW(Wide(link).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    // The file behind the link keeps what the first commit wrote. Had Entry followed the link, it
    // would read "entry" now.
    EXPECT_EQ(ReadFile(real), "complete");
    EXPECT_EQ(ReadFile(link), "entry");
}

TEST(WindowsPaths, WideNamesWorkEverywhere)
{
    TempDir dir;
    const std::string folder = dir / kWideFolder;
    // The standard library reads a plain std::string path on Windows in the ANSI code page, which
    // would garble these UTF-8 names. That is why paths go through wintest::U8 before they reach
    // std::filesystem.
    ASSERT_TRUE(fs::create_directory(wintest::U8(folder)));
    const std::string path = folder + "\\" + kWideFile;
    platform::File file;
    ASSERT_TRUE(file.Open(path, platform::File::Mode::CreateReadWrite));
    ASSERT_TRUE(file.WriteAt(0, "bytes", 5));
    file.Close();
    EXPECT_EQ(testsupport::FolderEntries(folder), std::vector<std::string>{kWideFile});
    EXPECT_EQ(ReadFile(path), "bytes");
    std::int64_t length = 0;
    ASSERT_TRUE(platform::FileLength(path, length));
    EXPECT_EQ(length, 5);
    EXPECT_TRUE(platform::CanReadFile(path));
    EXPECT_EQ(platform::FileNamePart(path), kWideFile);
    EXPECT_TRUE(platform::SameFile(path, folder + "/" + kWideFile));
    const platform::Status writable = platform::CheckWritableFolder(folder);
    EXPECT_TRUE(writable) << writable.Message();
    EXPECT_EQ(testsupport::FolderEntries(folder), std::vector<std::string>{kWideFile}) << "the probe leaves nothing";

    // A working file is shared with nobody and goes when its handle closes.
    platform::Places places;
    places.Work = folder;
    platform::WorkFile work;
    ASSERT_TRUE(work.Create(places, "packed.tmp"));
    EXPECT_EQ(work.Name().rfind("packed.tmp-", 0), 0u) << work.Name();
    // The file is there, but its handle shares nothing, so a second open fails even for reading.
    // Its content can only be checked through the handle that made it, as is done below.
    EXPECT_FALSE(platform::CanReadFile(folder + "\\" + work.Name())) << "opened by another handle";
    ASSERT_TRUE(work.Handle().WriteAt(0, "bundle", 6));
    EXPECT_EQ(testsupport::ReadHandle(work.Handle()), "bundle");
    work.Remove();
    ASSERT_TRUE(platform::DeleteFile(path));
    EXPECT_TRUE(testsupport::FolderEntries(folder).empty());
}

// The files a.rmvb and b.rmvb have the same content on purpose: equal bytes don't make two paths
// the same file. Names of files that don't exist are compared too, as an output may not have been
// written yet.
TEST(WindowsPaths, SameFileIgnoresCaseAndSeparatorsButNotOtherNames)
{
    TempDir dir;
    fs::create_directory(wintest::U8(dir / "d"));
    WriteFile(dir / "d/a.rmvb", "video");
    WriteFile(dir / "d/b.rmvb", "video");
    struct Case {
        std::string a, b;
        bool same;
    };
    std::string upper = dir / "D/A.RMVB";
    // Only the ASCII letters a to z are shifted, by 32, so "a" (97) becomes "A" (65). Bytes of
    // UTF-8 characters in the temporary folder's path stay as they are; changing those would name
    // another folder.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
    // Neither d/new.rmvb nor the folder x in "d/./x/../a.rmvb" exists, so these cases can't be
    // settled by opening both paths. The dots have to be resolved in the text and the letter case
    // ignored there as well.
    const std::vector<Case> cases{
        {dir / "d/a.rmvb", dir.Path() + "/d/a.rmvb", true}, {dir / "d/a.rmvb", upper, true},
        {dir / "d/a.rmvb", dir / "d/./x/../a.rmvb", true},  {dir / "d/a.rmvb", dir / "d/b.rmvb", false},
        {dir / "d/new.rmvb", dir / "D/NEW.rmvb", true},     {dir / "d/new.rmvb", dir / "d/other.rmvb", false},
        {dir / "d/a.rmvb", dir / "d/new.rmvb", false},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::SameFile(c.a, c.b), c.same) << c.a << " | " << c.b;
    EXPECT_EQ(platform::AbsolutePath("C:\\x\\y"), "C:\\x\\y");
    EXPECT_EQ(platform::AbsolutePath("C:/x/./y"), "C:\\x\\y");
}

// FolderOf keeps the separator at the end and leaves slashes as they were written, so folder and
// base name put together give the path again.
TEST(WindowsPaths, FolderAndNamePartsTakeBothSeparatorsAndDrives)
{
    EXPECT_EQ(platform::FolderOf("C:\\films\\clip.rmvb"), "C:\\films\\");
    EXPECT_EQ(platform::FolderOf("C:/films/clip.rmvb"), "C:/films/");
    // Without a separator after the colon the path is relative to the current folder of that
    // drive. Adding a backslash would turn it into the root, a different place, so the folder is
    // just "C:".
    EXPECT_EQ(platform::FolderOf("C:clip.rmvb"), "C:");
    EXPECT_EQ(platform::FolderOf("\\\\server\\share\\clip.rmvb"), "\\\\server\\share\\");
    EXPECT_EQ(platform::BaseName("C:\\films/clip.rmvb"), "clip.rmvb");
    EXPECT_EQ(platform::BaseName("C:clip.rmvb"), "clip.rmvb");
    EXPECT_EQ(platform::JoinPath("C:\\films", "a.srt"), "C:\\films\\a.srt");
    // A separator is added only where the folder lacks one, and a slash counts as one. So
    // "C:/films/" gets no backslash.
    EXPECT_EQ(platform::JoinPath("C:/films/", "a.srt"), "C:/films/a.srt");
}

TEST(WindowsFolders, ProgramTemporaryAndWorkFolders)
{
    wchar_t self[MAX_PATH] = {};
    ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    const std::string program = platform::ProgramFolder();
    EXPECT_EQ(wintest::U8(program), fs::path(self).parent_path());
    // The program's folder comes without a separator at the end, while the temporary folder below
    // comes with one. Code that joins names by hand has to tell the two apart.
    EXPECT_NE(program.back(), '\\');
    std::string tried;
    EXPECT_EQ(platform::WorkFolder(program, "", tried), program) << "the build's bin folder is writable: " << tried;

    wchar_t temp[MAX_PATH + 1] = {};
    ASSERT_GT(::GetTempPathW(MAX_PATH + 1, temp), 0u);
    const std::string ours = platform::PrivateTempFolder();
    ASSERT_FALSE(ours.empty());
    EXPECT_EQ(ours.back(), '\\');
    // Joining an empty name adds the separator at the end. It is needed because std::filesystem
    // treats "x\\" and "x" as different paths.
    EXPECT_EQ(wintest::U8(ours), fs::path(temp) / "tarnwick" / "");
    EXPECT_TRUE(fs::is_directory(wintest::U8(ours)));

    std::string made;
    const platform::Status created = platform::MakePrivateFolder(ours + "play-", made);
    ASSERT_TRUE(created) << created.Message();
    EXPECT_EQ(made.rfind(ours + "play-", 0), 0u);
    // The name is the prefix given, with the 5 characters of "play-", and then 6 characters that
    // make it unique.
    EXPECT_EQ(made.size(), ours.size() + 5 + 6);
    EXPECT_TRUE(fs::is_directory(wintest::U8(made)));
    fs::remove(wintest::U8(made));
}

TEST(WindowsStartProgram, PassesEveryArgumentWholeAndDoesNotWait)
{
    TempDir dir;
    const std::string program = dir / kWideFolder;
    fs::create_directory(wintest::U8(program));
    const std::string player = program + "\\mplayerc.exe";
    fs::copy_file(wintest::U8(wintest::BinFolder() + "\\record_arguments.exe"), wintest::U8(player));
    // Windows hands a new program a single command line, which it splits again by itself, so these
    // arguments are the ones that suffer from careless quoting. An empty one vanishes without
    // quotes, and quotes inside need escaping. In "C:\\ends with\\" the last backslash would
    // escape the closing quote unless it is doubled.
    const std::vector<std::string> arguments{"C:\\films\\my clip.rmvb", "/sub",    "",     "a \"quoted\" name",
                                             "C:\\ends with\\",         kWideFile, "/PLAY"};
    ASSERT_TRUE(platform::StartProgram(player, arguments));
    // StartProgram returns while the program may still be starting, so its record has to be waited
    // for before it is read.
    ASSERT_TRUE(wintest::WaitForFile(player + ".args"));
    std::string expected;
    // The record has one argument to a line, so the empty argument must show up as an empty line.
    // Lost or split arguments would shift the lines after them.
    for (const std::string& a : arguments) expected += a + "\n";
    EXPECT_EQ(ReadFile(player + ".args"), expected);

    EXPECT_EQ(platform::StartProgram(program + "\\missing.exe", {}).Message(),
              "Can't start \"" + program + "\\missing.exe\": " + SystemText(ERROR_FILE_NOT_FOUND));
}

TEST(WindowsErrors, CausesAreTheSystemsOwnWords)
{
    for (const DWORD code : {DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_ACCESS_DENIED}, DWORD{ERROR_SHARING_VIOLATION},
                             DWORD{ERROR_DISK_FULL}, DWORD{ERROR_HANDLE_DISK_FULL}}) {
        const std::string text = platform::windows::SystemErrorText(code);
        // The expected text is fetched from the system in the test itself and not written out, so
        // the test holds in whatever language Windows runs.
        EXPECT_EQ(text, SystemText(code)) << code;
        ASSERT_FALSE(text.empty()) << code;
        EXPECT_NE(text.back(), '.') << text;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    }
    // A code the system has no text for is named by its number.
    EXPECT_EQ(platform::windows::SystemErrorText(0xE0001234), "system error 3758101044");
}

// Each place the player is looked for, in turn: a stand-in in every place, then each taken
// away from the first, so that the next one is found.
TEST(WindowsFindPlayer, LooksInEachPlaceInTurn)
{
    const wintest::PlayerRegistryTurn turn;
    TempDir dir;
    const std::string program = dir / "program";
    fs::create_directory(wintest::U8(program));
    // A type of video no program on this machine opens.
    const std::string video = dir / "clip.twtest";
    WriteFile(video, "video");
    if (const platform::Player there = platform::FindPlayer(program, video); !there.Path.empty())
        GTEST_SKIP() << "a player is installed here: " << there.Path;

    auto standIn = [&](const std::string& folder, const std::string& name) {
        fs::create_directories(wintest::U8(dir / folder));
        const std::string path = dir / folder + "\\" + name;
        WriteFile(path, "program");
        return path;
    };
    // An empty path means that no player may be found. Otherwise the paths are compared as files,
    // since a path out of the registry or PATH may differ in separators or letter case from the
    // one built here.
    auto found = [&](const std::string& path, bool takesSubtitles, const char* what) {
        const platform::Player player = platform::FindPlayer(program, video);
        if (path.empty())
            EXPECT_EQ(player.Path, "") << what;
        else
            EXPECT_TRUE(platform::SameFile(player.Path, path)) << what << ": " << player.Path;
        EXPECT_EQ(player.TakesSubtitles, takesSubtitles) << what;
    };
    const std::wstring uninstall = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

    const std::string beside = standIn("program", "mplayerc.exe");
    // Values that must disappear in the middle of the test are held by pointer so that reset() can
    // withdraw them. The plain locals stay until the end.
    auto hc = std::make_unique<wintest::RegistryValue>(HKEY_CURRENT_USER, L"Software\\MPC-HC\\MPC-HC", L"ExePath",
                                                       standIn("hc", "mpc-hc64.exe"), L"Software\\MPC-HC");
    auto be = std::make_unique<wintest::RegistryValue>(HKEY_CURRENT_USER, L"Software\\MPC-BE", L"ExePath",
                                                       standIn("be", "mpc-be64.exe"));
    // Its installer names the program as the entry's icon.
    const std::string hcEntryKey = "{2ACBF1FA-F5C3-4B19-A774-B22A31F231B9}_is1";
    auto hcEntry = std::make_unique<wintest::RegistryValue>(HKEY_CURRENT_USER, uninstall + Wide(hcEntryKey),
                                                            L"DisplayName", "MPC-HC 2.1.0 (64-bit)");
    // The ",0" is the index of the icon within the program file and not part of its path, so the
    // search has to cut it off.
    wintest::RegistryValue hcIcon(HKEY_CURRENT_USER, uninstall + Wide(hcEntryKey), L"DisplayIcon",
                                  standIn("hc installed", "mpc-hc64.exe") + ",0");
    // An entry with a stale icon and its folder.
    const std::string beEntryKey = "{FE09AF6D-78B2-4093-B012-FCDAF78693CE}_is1";
    auto beEntry = std::make_unique<wintest::RegistryValue>(HKEY_CURRENT_USER, uninstall + Wide(beEntryKey),
                                                            L"DisplayName", "MPC-BE x64 1.6.8");
    // The folder "gone" is never made, so this icon, in quotes as installers may write it, leads
    // nowhere. The search has to go on to InstallLocation in the same entry and not give the entry
    // up.
    wintest::RegistryValue beIcon(HKEY_CURRENT_USER, uninstall + Wide(beEntryKey), L"DisplayIcon",
                                  "\"" + dir / "gone\\mpc-be64.exe" + "\"");
    const std::string beInstalled = standIn("be installed", "mpc-be64.exe");
    wintest::RegistryValue beFolder(HKEY_CURRENT_USER, uninstall + Wide(beEntryKey), L"InstallLocation",
                                    dir / "be installed\\");
    // Another program's entry is never taken for a player.
    wintest::RegistryValue other(HKEY_CURRENT_USER, uninstall + L"TarnwickTestOther", L"DisplayIcon",
                                 standIn("other", "mpc-hc.exe"));
    ASSERT_TRUE(hc->Made() && be->Made() && hcEntry->Made() && beEntry->Made() && beFolder.Made() && other.Made());
    const std::string onPath = standIn("on path", "mpc-hc.exe");
    // The first folder doesn't exist, the second stands in quotes and the third holds a program of
    // the same name. The search has to pass over the missing one, take off the quotes and prefer
    // the earlier of the two that fit.
    const wintest::EnvironmentScope path(L"PATH",
                                         dir / "nothing here" + ";\"" + dir / "on path" + "\";" + dir / "other");

    found(beside, true, "mplayerc.exe in the program folder");
    fs::remove(wintest::U8(beside));
    found(dir / "hc\\mpc-hc64.exe", true, "MPC-HC's ExePath");
    // Only the program is deleted and its registry value stays, so the next lookup has to notice
    // that the path it names is dead.
    fs::remove(wintest::U8(dir / "hc\\mpc-hc64.exe"));
    found(dir / "be\\mpc-be64.exe", true, "MPC-HC's ExePath names a program no longer there: MPC-BE's");
    hc.reset();
    be.reset();
    found(dir / "hc installed\\mpc-hc64.exe", true, "MPC-HC's uninstall entry");
    // Only the entry's DisplayName is withdrawn here; the object for its icon lives on, as does
    // the program the icon names. An entry without its name must no longer count.
    hcEntry.reset();
    found(beInstalled, true, "MPC-BE's uninstall entry, by its install folder");
    beEntry.reset();
    found(onPath, true, "on the PATH");
    fs::remove(wintest::U8(onPath));
    found(dir / "other\\mpc-hc.exe", true, "on the PATH, in a later folder");
    fs::remove(wintest::U8(dir / "other\\mpc-hc.exe"));

    // The program of the video's type takes the video alone. Wine reads associations only
    // from HKEY_CLASSES_ROOT itself, Windows from the user's classes as well.
    const std::string viewer = standIn("viewer", "viewer.exe");
    {
        // A null name stands for the key's default value. The search goes from the extension to
        // the type named here and from there to that type's open command, where the program is the
        // quoted part before "%1".
        wintest::RegistryValue type(HKEY_CLASSES_ROOT, L".twtest", nullptr, "Tarnwick.TestVideo");
        wintest::RegistryValue open(HKEY_CLASSES_ROOT, L"Tarnwick.TestVideo\\shell\\open\\command", nullptr,
                                    "\"" + viewer + "\" \"%1\"", L"Tarnwick.TestVideo");
        if (!type.Made() || !open.Made()) GTEST_SKIP() << "can't register a type of file here";
        found(viewer, false, "the program of the video's type");
        // Tarnwick itself opening such videos would only come back here.
        wintest::RegistryValue self(HKEY_CLASSES_ROOT, L"Tarnwick.TestVideo\\shell\\open\\command", nullptr,
                                    "\"" + program + "\\tarnwick.exe\" \"%1\"");
        // The program has to exist, or the search would turn it down for being missing and the
        // check below would prove nothing.
        standIn("program", "tarnwick.exe");
        found("", true, "Tarnwick for the video's type");
    }
    // The registrations made in the block end with it, so the last place is empty too. With no
    // player found, TakesSubtitles is still expected to be true, as in the check before.
    found("", true, "nothing at all");
}

TEST(WindowsNames, NamesOfAnOlderWriterAreDecodedWithTheAnsiCodePage)
{
    if (::GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is " << ::GetACP() << ", the case is written for 1252";
    // "Été ÿ.srt" as a writer using code page 1252 stored it, and as UTF-8.
    const std::string stored = "\xC9t\xE9 \xFF.srt";
    const std::string text = "\xC3\x89t\xC3\xA9 \xC3\xBF.srt";
    EXPECT_EQ(bundle::NameText(stored), text);
    EXPECT_EQ(ops::EntryFileName(stored), text);
    // The folder part is dropped at the backslash and the rest is decoded as before.
    EXPECT_EQ(ops::EntryFileName("subs\\" + stored), text);
    // Names that are UTF-8 already stay as they are.
    EXPECT_EQ(bundle::NameText(text), text);
}

} // namespace
