#include "FuzzChecks.h"

#include "format/Attachment.h"
#include "format/Bundle.h"
#include "format/Media.h"
#include "ops/BundlePlan.h"
#include "ops/Edit.h"
#include "ops/Extract.h"
#include "ops/Load.h"
#include "ops/Locate.h"
#include "ops/Messages.h"
#include "ops/Mux.h"
#include "ops/Play.h"
#include "ops/Reporter.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/WorkFile.h"
#include "support/FormatBytes.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace fs = std::filesystem;
using testsupport::BundleOf;
using testsupport::ChunkOf;
using testsupport::GuardBytes;
using testsupport::TrailerOf;

namespace fuzzcheck {

namespace {

constexpr std::size_t kWindow = 256;
constexpr std::uint64_t kMaxSize = 2147483647;
constexpr std::uint64_t kSearchSpan = 64ull * 1024 * 1024;
constexpr std::uint64_t kTrailer = 36;
constexpr std::uint64_t kTrailerHead = 32; // marker and digits; the last four bytes are not read
constexpr std::uint64_t kHeader = 10;
constexpr std::uint64_t kGuard = 24;
constexpr std::uint64_t kRecord = 52;
constexpr std::uint64_t kPendingRecord = 64; // the record of an edit in place, alone in the last page
constexpr std::uint64_t kRecordPage = 4096;
// Extracting is a walk per name: enough names to reach the interesting ones without making
// inputs with thousands of tiny entries slow.
constexpr std::size_t kNamesTried = 24;

// The two markers below are built from this string during start-up, in order of definition, so it
// must stay above them.
const std::string kFF = "\xFF\xFF\xFF\xFF";
const std::string kTrailerMarker = kFF + "SUBTITLE" + kFF;
const std::string kRecordMarker = kFF + "SUBVIDEO" + kFF;

// The sizes a reader accepts: plain decimal digits, within the signed 32-bit range. The
// writer never puts leading zeros, but they still spell a number.
bool ParseSize(std::string_view Text, std::uint64_t& Size)
{
    if (Text.empty()) return false;
    // Size is overwritten as the digits are read, so after a false return it may hold a partial
    // number and must not be used.
    Size = 0;
    for (char c : Text) {
        if (c < '0' || c > '9') return false;
        Size = Size * 10 + static_cast<std::uint64_t>(c - '0');
        // Testing after each digit keeps the product far below the 64-bit limit however long the
        // text is. "2147483647" passes, "2147483648" is refused, and "007" gives 7.
        if (Size > kMaxSize) return false;
    }
    return true;
}

// Folds ASCII letters only and ignores the locale, so bytes from 0x80 up compare exactly.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const std::string& b)
{
    // The length test must come first: std::equal gets no end for b and would otherwise read past
    // a shorter name.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// 16 hexadecimal digits of either letter case.
bool ParseHex16(std::string_view Digits, std::uint64_t& Value)
{
    // Exactly 16 digits fill 64 bits, so the loop cannot overflow. The result can still be any
    // 64-bit number, and callers have to bound it before adding to it.
    if (Digits.size() != 16) return false;
    Value = 0;
    for (char c : Digits) {
        const char l = Lower(c);
        // Letters give 10 to 15 and anything that is no hexadecimal digit gives -1, so
        // "000000000000001A" becomes 26 while a space or a sign fails the whole number.
        const int d = l >= '0' && l <= '9' ? l - '0' : l >= 'a' && l <= 'f' ? l - 'a' + 10 : -1;
        if (d < 0) return false;
        Value = Value * 16 + static_cast<std::uint64_t>(d);
    }
    return true;
}

std::uint64_t BigEndian32(std::string_view Bytes, std::uint64_t At)
{
    // The caller must have made sure that four bytes exist at At, because indexing a string_view
    // checks nothing. The cast keeps bytes from 0x80 up from turning negative: 00 00 01 10 gives
    // 272.
    std::uint64_t value = 0;
    for (std::uint64_t i = 0; i < 4; ++i) value = value * 256 + static_cast<unsigned char>(Bytes[At + i]);
    return value;
}

// The chunk offset of a trailer (its marker at At); false when the marker or a digit is off.
bool TrailerAt(std::string_view Video, std::uint64_t At, std::uint64_t& ChunkAt)
{
    // The length is tested before substr, which throws when its start lies past the end. Asking
    // for 32 bytes instead of 36 lets a trailer cut within its last four bytes still count.
    return At + kTrailerHead <= Video.size() && Video.substr(At, 16) == kTrailerMarker &&
           ParseHex16(Video.substr(At + 16, 16), ChunkAt);
}

// True when a ".SUB" chunk stands at At, its size reaches exactly End and its bundle reads
// cleanly.
bool CleanChunk(std::string_view Video, std::uint64_t At, std::uint64_t End)
{
    // These bounds make the reads of the marker and the size field valid, so they have to stay in
    // front.
    if (At + kHeader > End || End > Video.size() || Video.substr(At, 4) != ".SUB") return false;
    // The size counts the header: a chunk at 100 with a bundle of 30 bytes must say 40 to reach an
    // End of 140.
    if (At + BigEndian32(Video, At + 4) != End) return false;
    return ReadsCleanly(Video.substr(At + kHeader, End - At - kHeader));
}

// A trailer at End frames the chunk at At: ".SUB" there, and the chunk reaches End by its
// size field or by the walk of its bundle.
bool Framed(std::string_view Video, std::uint64_t At, std::uint64_t End)
{
    // At may come from parsed digits, and a value near 2^64 would wrap in this sum. Callers
    // therefore check that it lies before End first.
    if (At + kHeader > End || End > Video.size() || Video.substr(At, 4) != ".SUB") return false;
    // Either proof is enough. A wrong size field is forgiven when the bundle ends exactly at End,
    // and a damaged bundle is accepted when the size field fits.
    return At + BigEndian32(Video, At + 4) == End || ReadsCleanly(Video.substr(At + kHeader, End - At - kHeader));
}

// An edit record: its marker, two numbers of 16 digits, four FF; the chunk belongs right
// after the video or after the guard.
bool RecordAt(std::string_view Video, std::uint64_t At, std::uint64_t& VideoEnd, std::uint64_t& ChunkAt)
{
    if (At + kRecord > Video.size() || Video.substr(At, 16) != kRecordMarker || Video.substr(At + 48, 4) != kFF)
        return false;
    // The first number is the end of the video, the second the offset where the chunk belongs.
    if (!ParseHex16(Video.substr(At + 16, 16), VideoEnd) || !ParseHex16(Video.substr(At + 32, 16), ChunkAt))
        return false;
    // The order test keeps the unsigned subtraction from wrapping to 24 by accident. With a video
    // end of 1000, the places 1000 and 1024 pass and 1010 is refused.
    return VideoEnd <= ChunkAt && (ChunkAt - VideoEnd == 0 || ChunkAt - VideoEnd == kGuard);
}

std::string Printable(std::string_view Bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out = "\"";
    // Walking as unsigned char keeps the shift below within 0 to 15 for the digit table. A line
    // feed comes out as \x0a, and quotes and backslashes are escaped as well, so the text stays
    // unambiguous.
    for (unsigned char c : Bytes.substr(0, 80)) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            out += "\\x";
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    // Gives the full length, as only the first 80 bytes were printed.
    if (Bytes.size() > 80) out += "...(" + std::to_string(Bytes.size()) + " bytes)";
    return out + "\"";
}

std::string PrintNames(const std::vector<std::string>& Names)
{
    std::string out = "[";
    // The opening bracket alone makes the length 1, so the comma appears from the second name on.
    for (const auto& n : Names) out += (out.size() > 1 ? ", " : "") + Printable(n);
    return out + "]";
}

// The first offset where two byte strings differ, for messages about files.
std::string Difference(std::string_view Got, std::string_view Expected)
{
    // Stops at the end of the shorter string at the latest. If one is a prefix of the other, the
    // offset equals its length and its tail prints as an empty string.
    std::size_t at = 0;
    while (at < Got.size() && at < Expected.size() && Got[at] == Expected[at]) ++at;
    return std::to_string(Got.size()) + " bytes, expected " + std::to_string(Expected.size()) +
           ", first difference at byte " + std::to_string(at) + ": " + Printable(Got.substr(at)) + " instead of " +
           Printable(Expected.substr(at));
}

bool WriteBytes(const std::string& Path, std::string_view Bytes)
{
    // Binary mode keeps line feeds from being translated on Windows. A failed open marks the
    // stream as failed, so the test after the write covers that case too.
    std::ofstream out(Path, std::ios::binary | std::ios::trunc);
    out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    return out.good();
}

std::optional<std::string> ReadBytes(const std::string& Path)
{
    std::error_code ec;
    // symlink_status does not follow links, so a link or a folder in place of the file reads as
    // nothing, the same as a missing file. An empty file gives an empty string instead, which lets
    // callers tell the two apart.
    if (!fs::is_regular_file(fs::symlink_status(Path, ec))) return std::nullopt;
    std::ifstream in(Path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// All the bytes of an open file, through its handle.
std::optional<std::string> HandleBytes(const platform::File& File)
{
    // Reading through the handle also works for a working file that has no name in its folder,
    // which ReadBytes could not open.
    std::int64_t length = 0;
    if (!File.IsOpen() || !File.Length(length)) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(length), '\0');
    if (!File.ReadExactAt(0, bytes.data(), bytes.size())) return std::nullopt;
    return bytes;
}

std::set<std::string> Listing(const std::string& Folder)
{
    std::set<std::string> names;
    std::error_code ec;
    // Lists one level, with subfolders by their own names. A folder that cannot be opened gives an
    // empty set, since the iterator then equals the end at once.
    for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

bool EmptyFolder(const std::string& Folder)
{
    std::error_code ec;
    // Removing a folder that is not there is no error. If the removal fails and the folder stays,
    // create_directory returns false for the existing folder, so leftovers are reported by the one
    // result below.
    fs::remove_all(Folder, ec);
    return fs::create_directory(Folder, ec);
}

// What a safe file name must be: one plain component that names a file inside its folder.
std::string SafeNameProblem(const std::string& Name, const std::string& Safe)
{
    if (Safe.empty() || Safe == "." || Safe == "..") return "safe name " + Printable(Safe) + " does not name a file";
    // As unsigned char, bytes from 0x80 up are not mistaken for control characters, so UTF-8 names
    // pass.
    for (unsigned char c : Safe) {
        if (c == '/' || c == '\\') return "safe name " + Printable(Safe) + " holds a separator";
        if (c < 0x20 || c == 0x7f) return "safe name " + Printable(Safe) + " holds a control character";
    }
    // A name that is already harmless must come through unchanged. Without this rule a function
    // that gave the same fixed name for everything would pass the tests above.
    bool plain = !Name.empty() && Name != "." && Name != ".." &&
                 std::none_of(Name.begin(), Name.end(),
                              [](unsigned char c) { return c == '/' || c == '\\' || c < 0x20 || c == 0x7f; });
    if (plain && Safe != Name) return "plain name " + Printable(Name) + " was changed to " + Printable(Safe);
    return "";
}

// Stands in for the reporter AddToVideo asks for and drops its texts, as the checks judge the
// returned status and the files.
class QuietReporter : public ops::Reporter {
public:
    void Progress(const std::string&) override {}
    bool Yield() override { return true; }
    void Note(const std::string&) override {}
};

// A failed operation returns a text for its caller to report.
std::string ReportProblem(const std::string& What, const platform::Status& Status)
{
    // Looks only at the message. Whether the operation should have failed at all is decided by the
    // callers, which know the expected result.
    if (!Status.IsOk() && Status.Message().empty()) return What + " failed without a message";
    return "";
}

struct Places {
    std::string Root, Work, Out, Temp;
    platform::Places Folders;

    bool Prepare(const std::string& ScratchFolder)
    {
        Root = ScratchFolder;
        Work = Root + "/work";
        Out = Root + "/out";
        Temp = Root + "/temp";
        Folders.Program = Work;
        Folders.Work = Work;
        // The operations get this path with its closing slash, while Temp itself is kept without
        // one for Listing.
        Folders.Temp = Temp + "/";
        // The scratch folder must exist already, as create_directory makes a single level.
        return EmptyFolder(Work) && EmptyFolder(Out) && EmptyFolder(Temp);
    }

    // Nothing may appear outside the files each check expects.
    std::string Stray(const std::set<std::string>& RootFiles, const std::set<std::string>& WorkFiles) const
    {
        // Compares names, not contents; the checks compare the files they care about themselves.
        // Out appears here as a folder name, and its contents are tested in CheckExtract.
        if (Listing(Root) != RootFiles) return "a file appeared or vanished in the scratch folder";
        if (Listing(Work) != WorkFiles) return "a file appeared or vanished in the work folder";
        if (!Listing(Temp).empty()) return "a file appeared in the temporary folder";
        return "";
    }
};

// Extracts Name both ways and compares with the expected data.
std::string CheckExtract(const Places& P, const ops::LoadedAttachment& Loaded, std::string_view Bytes,
                         const Walk& Walked, const std::string& Name)
{
    const std::string what = "entry " + Printable(Name) + ": ";
    const std::optional<std::string> expected = EntryData(Bytes, Walked, Name);

    if (!EmptyFolder(P.Out)) return "cannot empty the output folder";
    const std::string outPath = P.Out + "/plain";
    const std::string kept = "kept unless replaced";
    if (!WriteBytes(outPath, kept)) return "cannot write the output placeholder";
    const platform::Status extracted = ops::ExtractTo(Loaded, Name, outPath, true);
    const bool done = extracted.IsOk();
    const std::optional<std::string> got = ReadBytes(outPath);
    if (done != expected.has_value())
        return what + "ExtractTo " + (done ? "succeeded" : "failed: " + extracted.Message()) +
               ", expected the opposite";
    if (!done && extracted.Message().empty()) return what + "ExtractTo failed without a message";
    if (done && got != expected)
        return what + "ExtractTo wrote " + (got ? Printable(*got) : "nothing") + ", expected " + Printable(*expected);
    if (!done && got != kept) return what + "a failed ExtractTo replaced the existing output";
    if (Listing(P.Out) != std::set<std::string>{"plain"})
        return what + "ExtractTo left another file in the output folder";

    if (!EmptyFolder(P.Out)) return "cannot empty the output folder";
    const std::string target = ops::EntryTarget(P.Out, Name);
    const std::string prefix = P.Out + platform::kSeparator;
    if (target.compare(0, prefix.size(), prefix) != 0)
        return what + "EntryTarget " + Printable(target) + " is not inside the folder";
    const std::string safe = target.substr(prefix.size());
    if (std::string problem = SafeNameProblem(Name, safe); !problem.empty()) return what + problem;
    if (safe != platform::SafeFileName(Name)) return what + "EntryTarget disagrees with SafeFileName";

    std::string written = "left from before";
    const platform::Status status = ops::ExtractEntry(Name, P.Out, true, Loaded, written);
    if (status.IsOk() != expected.has_value())
        return what + "ExtractEntry " + (status.IsOk() ? "succeeded" : "failed: " + status.Message()) +
               ", expected the opposite";
    if (!status.IsOk() && status.Message().empty()) return what + "ExtractEntry failed without a message";
    if (status.IsOk()) {
        if (written != target) return what + "ExtractEntry wrote " + Printable(written) + ", not its target";
        if (ReadBytes(target) != expected) return what + "ExtractEntry wrote other data than the entry's";
    }
    const std::set<std::string> outFiles = status.IsOk() ? std::set<std::string>{safe} : std::set<std::string>{};
    if (Listing(P.Out) != outFiles) return what + "ExtractEntry changed other files of the output folder";
    return "";
}

// ReadEntries over the bytes as a span inside a larger file: it must find the walk's
// whole entries at their places and never read past the span. The bytes after the span
// would complete a cut name or size text if they were read.
std::string CheckEntries(const std::string& Path, std::string_view Bytes, const Walk& Walked)
{
    // The explicit length is needed because a plain conversion would stop at the first zero. These
    // four bytes read as an entry "x" of size 9, so a reader that ignores the start offset gets a
    // different result.
    const std::string before = std::string("x\0"
                                           "9\0",
                                           4);
    // The literal is split so that the zero and the digit 1 are not read together as the octal
    // escape \01.
    const std::string after = std::string("\0"
                                          "1\0"
                                          "x",
                                          4);
    if (!WriteBytes(Path, before + std::string(Bytes) + after)) return "cannot write the bundle inside a file";
    platform::File file;
    if (platform::Status s = file.Open(Path, platform::File::Mode::Read); !s) return "cannot open " + s.Message();
    // Starts with one stale entry: if ReadEntries added to the list without clearing it, the count
    // below would be one too high.
    std::vector<bundle::Entry> entries(1);
    const auto start = static_cast<std::int64_t>(before.size());
    const bool clean = bundle::ReadEntries(file, start, static_cast<std::int64_t>(Bytes.size()), entries);
    if (clean != ReadsCleanly(Bytes))
        return std::string("ReadEntries gave ") + (clean ? "true" : "false") + ", expected the opposite";
    // Entries may hold one more than Whole, a last one whose data is cut. ReadEntries has to leave
    // that one out.
    if (entries.size() != Walked.Whole)
        return "ReadEntries found " + std::to_string(entries.size()) + " whole entries, expected " +
               std::to_string(Walked.Whole);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The same index fits both lists, because a cut entry ends the walk and so can only be the
        // last.
        const Entry& e = Walked.Entries[i];
        const bundle::Entry& got = entries[i];
        // Places are offsets in the file, so the four bytes in front are added. A bundle of "a",
        // zero, "2", zero, "hi" has its entry at 0 and data at 4, which must be reported as 4 and
        // 8 with a size of 2.
        if (got.Name != e.Name || got.Start != start + static_cast<std::int64_t>(e.Start) ||
            got.Data != start + static_cast<std::int64_t>(e.DataStart) || got.Size != static_cast<std::int64_t>(e.Size))
            return "ReadEntries read entry " + std::to_string(i) + " as " + Printable(got.Name) + " at " +
                   std::to_string(got.Start) + ", data at " + std::to_string(got.Data) + ", " +
                   std::to_string(got.Size) + " bytes; expected " + Printable(e.Name) + " at " +
                   std::to_string(start + static_cast<std::int64_t>(e.Start)) + ", data at " +
                   std::to_string(start + static_cast<std::int64_t>(e.DataStart)) + ", " + std::to_string(e.Size) +
                   " bytes";
    }
    return "";
}

// A video holding Bytes as the bundle of its attachment, laid out as the program writes
// one. Its length never puts an edit record's page at the end, so that whatever the bytes
// hold, a reader takes the road of the trailer.
std::string VideoHolding(std::string_view Bytes)
{
    const std::string chunk = ChunkOf(std::string(Bytes));
    std::string video = ".RMF" + std::string(60, 'v');
    if ((video.size() + kGuard + chunk.size() + kTrailer) % kRecordPage == kPendingRecord) video += 'v';
    return video + GuardBytes() + chunk + TrailerOf(video.size() + kGuard);
}

} // namespace

Scratch::Scratch()
{
#ifdef _WIN32
    const std::string base = fs::temp_directory_path().string();
#else
    const char* tmp = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as not set.
    const std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
#endif
    // An empty path is the sign of failure, and it also tells the destructor that there is nothing
    // to delete.
    if (!platform::MakePrivateFolder(platform::JoinPath(base, "tarnwick-fuzz-"), path_)) path_.clear();
}

Scratch::~Scratch()
{
    std::error_code ec;
    // The form with an error code reports a failed removal without throwing, as a destructor
    // should.
    if (!path_.empty()) fs::remove_all(path_, ec);
}

// Reads entries as name, zero, decimal size, zero, data, one after another. Names gets a name as
// soon as its zero is found, Entries needs a valid size as well, and Whole counts those whose data
// is all there, so the three counts may differ at the end of a damaged bundle. Empty input gives
// nothing and is not Complete.
Walk WalkBundle(std::string_view Bytes)
{
    Walk walked;
    const std::uint64_t length = Bytes.size();
    std::uint64_t start = 0;
    for (;;) {
        // start never exceeds the length, since the loop goes on only when next lies before the
        // end, so substr cannot throw.
        const std::string_view nameWindow = Bytes.substr(start, kWindow);
        const std::size_t nameEnd = nameWindow.find('\0');
        if (nameEnd == std::string_view::npos) return walked;
        Entry entry;
        entry.Name = std::string(nameWindow.substr(0, nameEnd));
        entry.Start = start;
        // Stored before the size is looked at: a name followed by a broken size is still listed,
        // though it makes no entry.
        walked.Names.push_back(entry.Name);

        const std::uint64_t sizeStart = start + nameEnd + 1;
        // When the name's zero is the last byte, this window is empty, no size is found and the
        // walk stops without being Complete.
        const std::string_view sizeWindow = Bytes.substr(std::min(sizeStart, length), kWindow);
        const std::size_t sizeEnd = sizeWindow.find('\0');
        if (sizeEnd == std::string_view::npos || !ParseSize(sizeWindow.substr(0, sizeEnd), entry.Size)) return walked;
        entry.DataStart = sizeStart + sizeEnd + 1;
        // Cannot overflow: DataStart lies within the input and ParseSize limits the size to 31
        // bits.
        const std::uint64_t next = entry.DataStart + entry.Size;
        walked.Entries.push_back(entry);
        if (next <= length) ++walked.Whole;
        // Both an exact end and data running past the end finish the walk as Complete. With 6
        // bytes of input and data from 4 on, size 2 gives 6 and a whole entry, while size 5 gives
        // 9, which is kept in Entries but not counted in Whole.
        if (next >= length) {
            walked.Complete = true;
            return walked;
        }
        // Moves on by at least three bytes, a zero, a digit and a zero, so the loop ends even for
        // empty names and empty data.
        start = next;
    }
}

std::optional<std::string> EntryData(std::string_view Bytes, const Walk& Walked, const std::string& Name)
{
    for (const Entry& e : Walked.Entries) {
        if (!SameName(e.Name, Name)) continue;
        // The first entry of the name decides. If its data is cut the result is nothing, even when
        // a later entry of the same name would be whole.
        if (e.DataStart + e.Size > Bytes.size()) return std::nullopt;
        return std::string(Bytes.substr(e.DataStart, e.Size));
    }
    return std::nullopt;
}

bool ReadsCleanly(std::string_view Bytes)
{
    const Walk walked = WalkBundle(Bytes);
    if (!walked.Complete || walked.Entries.empty()) return false;
    const Entry& last = walked.Entries.back();
    // Complete alone is not enough, as it is also set when the last data runs past the end.
    return last.DataStart + last.Size == Bytes.size();
}

namespace {

// Reads Width bytes, at most 8, as a big-endian number; the caller must know that they exist.
std::uint64_t Big(std::string_view Bytes, std::size_t At, int Width)
{
    std::uint64_t value = 0;
    for (int i = 0; i < Width; ++i)
        value = value << 8 | static_cast<unsigned char>(Bytes[At + static_cast<std::size_t>(i)]);
    return value;
}

// The RealMedia chunks from the first byte (".RMF" first, at most 4096 of them; each an
// identifier, then a 32-bit size that counts the header) end exactly at the end, and none is
// ".SUB" (nor the guard's zeros before it). A last "DATA" chunk as FFmpeg writes it, claiming
// exactly 10 bytes past the end of a file that ends in 8 zero bytes, ends there too.
bool ChunksEndExactly(std::string_view Video)
{
    std::uint64_t at = 0;
    for (int n = 0; n < 4096 && at + 8 <= Video.size(); ++n) {
        if (Video.substr(at, 4) == ".SUB" || (n == 0 && Video.substr(0, 4) != ".RMF")) return false;
        // The guard's four zero bytes, then the chunk.
        if (Video.substr(at, 8) == std::string(4, '\0') + ".SUB") return false;
        const std::uint64_t size = Big(Video, at + 4, 4);
        if (size < 8) return false;
        if (at + size == Video.size() + 10 && Video.substr(at, 4) == "DATA" && Video.size() - at >= 16)
            return Video.substr(Video.size() - 8) == std::string(8, '\0');
        at += size;
        if (at == Video.size()) return true;
    }
    return false;
}

// The edit record that ends the file, when there is one whose checksum and places agree.
struct Pending {
    // The first two say where the video ends and where the new chunk belongs. OldEnd is the length
    // of the file before the edit, and the other two give the range of the chunk's copy.
    std::uint64_t VideoEnd, ChunkAt, OldEnd, CopyAt, CopyLength;
    std::uint32_t CopyCrc;
};

std::optional<Pending> PendingRecord(std::string_view Video)
{
    const std::uint64_t length = Video.size();
    // The record fills the last 64 bytes and starts at a multiple of 4096: a file of 8256 bytes
    // has it at 8192.
    if (length < 64 || (length - 64) % 4096 != 0) return std::nullopt;
    const std::uint64_t r = length - 64;
    const std::string_view record = Video.substr(r, 64);
    // After the marker come five 8-byte binary numbers from offset 16, the checksum of the copy at
    // 56 and at 60 the checksum of the 60 bytes before it.
    if (record.substr(0, 16) != kFF + "SUBEDIT2" + kFF ||
        Big(record, 60, 4) != testsupport::Crc32cOf(std::string(record.substr(0, 60))))
        return std::nullopt;
    const Pending p{Big(record, 16, 8), Big(record, 24, 8), Big(record, 32, 8),
                    Big(record, 40, 8), Big(record, 48, 8), static_cast<std::uint32_t>(Big(record, 56, 4))};
    const bool guardOrNone = p.ChunkAt == p.VideoEnd || p.ChunkAt == p.VideoEnd + kGuard;
    // The order matters: the offsets are held against r before they enter a subtraction or sum, so
    // nothing wraps. The last test keeps the copy clear of the place where chunk and trailer go.
    // With a chunk place of 1024 and a copy of 100 bytes, the copy may start at 1160 at the
    // earliest.
    if (!guardOrNone || p.VideoEnd > p.ChunkAt || p.VideoEnd > p.OldEnd || p.OldEnd > r || p.ChunkAt > r ||
        p.CopyAt > r || p.CopyLength < kHeader || p.CopyLength > r - p.CopyAt || p.CopyAt < p.OldEnd ||
        p.CopyAt < p.ChunkAt + p.CopyLength + kTrailer)
        return std::nullopt;
    return p;
}

bool Zeros(std::string_view Bytes) { return Bytes.find_first_not_of('\0') == std::string_view::npos; }

// Once the copy is whole the tail is rewritten in place: what stands where the guard, the
// chunk's identifier and the first 32 bytes of the old trailer stood is as it was or as the
// rewrite puts it.
bool KeptByTheRewrite(std::string_view Video, const Pending& P)
{
    if (P.ChunkAt + kHeader + kTrailer > P.OldEnd) return false;
    if (P.ChunkAt != P.VideoEnd && Video.substr(P.VideoEnd, kGuard) != GuardBytes()) return false;
    if (Video.substr(P.ChunkAt, 4) != ".SUB") return false;
    const std::string_view tail = Video.substr(P.CopyAt, P.CopyLength);
    const std::string trailer = TrailerOf(P.ChunkAt);
    for (std::uint64_t i = 0; i < kTrailerHead; ++i) {
        const std::uint64_t at = P.OldEnd - kTrailer + i;
        const bool old = Video[at] == trailer[i];
        const bool rewritten = at < P.ChunkAt + P.CopyLength && Video[at] == tail[at - P.ChunkAt];
        if (!old && !rewritten) return false;
    }
    return true;
}

} // namespace

Attachment FindAttachment(std::string_view Video)
{
    if (const std::optional<Pending> p = PendingRecord(Video)) {
        const std::string_view copy = Video.substr(p->CopyAt, p->CopyLength);
        const bool whole = copy.substr(0, 4) == ".SUB" && Big(copy, 4, 4) == p->CopyLength &&
                           testsupport::Crc32cOf(std::string(copy)) == p->CopyCrc;
        // Past the old end: zeros, then the copy, zeros, the record; and the new tail once the
        // copy is whole.
        const std::uint64_t newTailEnd = p->ChunkAt + p->CopyLength + kTrailer;
        const std::uint64_t zerosFrom = whole ? std::max(p->OldEnd, newTailEnd) : p->OldEnd;
        const std::uint64_t recordAt = Video.size() - 64;
        const bool grownByZeros = (zerosFrom >= p->CopyAt || Zeros(Video.substr(zerosFrom, p->CopyAt - zerosFrom))) &&
                                  Zeros(Video.substr(p->CopyAt + p->CopyLength, recordAt - p->CopyAt - p->CopyLength));
        Attachment old = FindAttachment(Video.substr(0, p->OldEnd));
        const bool asRecorded = old.Found != Road::None ? old.VideoEnd == p->VideoEnd && old.ChunkAt == p->ChunkAt &&
                                                              old.OwnEnd == p->OldEnd
                                                        : p->VideoEnd == p->OldEnd && p->ChunkAt == p->OldEnd + kGuard;
        if (grownByZeros && whole && (asRecorded || KeptByTheRewrite(Video, *p))) {
            Attachment found;
            found.Found = Road::PendingCopy;
            found.ChunkFound = p->CopyAt;
            found.BundleStart = p->CopyAt + kHeader;
            found.Bundle = std::string(copy.substr(kHeader));
            found.ByRecord = true;
            found.VideoEnd = p->VideoEnd;
            found.ChunkAt = p->ChunkAt;
            found.OwnEnd = Video.size();
            return found;
        }
        if (grownByZeros && !whole && asRecorded) {
            old.OwnEnd = Video.size();
            if (old.Found == Road::None) old.VideoEnd = p->VideoEnd;
            return old;
        }
    }

    Attachment found;
    const std::uint64_t length = Video.size();
    const std::uint64_t lowest = length > kSearchSpan ? length - kSearchSpan : 0;
    std::uint64_t chunkAt = 0;
    std::uint64_t bundleEnd = 0;

    // A trailer at the end that frames its chunk.
    if (length >= kTrailer + kHeader && TrailerAt(Video, length - kTrailer, chunkAt) &&
        chunkAt <= length - kTrailer - kHeader && Framed(Video, chunkAt, length - kTrailer)) {
        found.Found = Road::Trailer;
        bundleEnd = length - kTrailer;
    }
    // Chunks that end exactly at the end leave nothing for the searches below to find.
    if (found.Found == Road::None && ChunksEndExactly(Video)) {
        found.VideoEnd = found.ChunkAt = length;
        return found;
    }
    // A trailer marker further back that frames its chunk, on the same evidence.
    for (std::uint64_t m = length >= kTrailerHead ? length - kTrailerHead + 1 : 0;
         found.Found == Road::None && m-- > lowest;) {
        if (TrailerAt(Video, m, chunkAt) && chunkAt < m && Framed(Video, chunkAt, m)) {
            found.Found = Road::InnerTrailer;
            bundleEnd = m;
        }
    }
    // No trailer at all: the clean chunk nearest the end whose size reaches the end.
    for (std::uint64_t s = length >= kHeader ? length - kHeader + 1 : 0; found.Found == Road::None && s-- > lowest;) {
        if (CleanChunk(Video, s, length)) {
            found.Found = Road::ChunkAtTheEnd;
            chunkAt = s;
            bundleEnd = length;
        }
    }
    if (found.Found == Road::None) {
        found.VideoEnd = found.ChunkAt = length;
        return found;
    }

    found.ChunkFound = chunkAt;
    found.BundleStart = chunkAt + kHeader;
    found.Bundle = std::string(Video.substr(found.BundleStart, bundleEnd - found.BundleStart));
    // An edit record right before the chunk found tells where the chunk belongs; it must
    // lie before the record. Else a guard right before the chunk belongs to the attachment.
    std::uint64_t videoEnd = 0;
    std::uint64_t place = 0;
    if (chunkAt >= kRecord && RecordAt(Video, chunkAt - kRecord, videoEnd, place) && place <= chunkAt - kRecord) {
        found.ByRecord = true;
        found.VideoEnd = videoEnd;
        found.ChunkAt = place;
    } else {
        found.ChunkAt = chunkAt;
        const bool guarded = chunkAt >= kGuard && Video.substr(chunkAt - kGuard, kGuard) == GuardBytes();
        found.VideoEnd = guarded ? chunkAt - kGuard : chunkAt;
    }
    // After a trailer further back only an edit cut short may follow: zeros alone, after a
    // bundle that reads cleanly (the new length reached the disk, the record did not), or
    // zeros, then an earlier version's record (naming this video end and chunk place), then
    // its copy.
    found.OwnEnd = length;
    const std::uint64_t trailerEnd = std::min(length, bundleEnd + kTrailer);
    if (found.Found == Road::InnerTrailer && trailerEnd < length) {
        const std::size_t first = Video.find_first_not_of('\0', trailerEnd);
        std::uint64_t recordEnd = 0;
        std::uint64_t recordPlace = 0;
        const bool ours = first == std::string_view::npos
                              ? ReadsCleanly(found.Bundle)
                              : RecordAt(Video, first, recordEnd, recordPlace) && recordEnd == found.VideoEnd &&
                                    recordPlace == found.ChunkAt;
        if (!ours) found.OwnEnd = trailerEnd;
    }
    return found;
}

namespace {

std::string RoadName(Road R)
{
    // There is no default case, so a compiler can warn when a new road is not named here.
    switch (R) {
    case Road::None:
        return "no attachment";
    case Road::Trailer:
        return "the trailer at the end";
    case Road::InnerTrailer:
        return "a trailer with bytes after it";
    case Road::ChunkAtTheEnd:
        return "a chunk at the end without trailer";
    case Road::PendingCopy:
        return "the whole copy of an edit cut short";
    }
    return "?";
}

// Locate must agree with the independent reading in every member.
std::string LocationProblem(const ops::Location& Got, const Attachment& Expected, std::uint64_t Length)
{
    const bool found = Expected.Found != Road::None;
    if (Got.Found != found)
        return Got.Found ? "Locate found an attachment where there is none"
                         : "Locate missed the attachment (" + RoadName(Expected.Found) + ")";
    auto same = [](std::int64_t got, std::uint64_t expected) {
        // The sign is tested before the cast, which would turn -1 into a huge number that looks
        // like a valid offset.
        return got >= 0 && static_cast<std::uint64_t>(got) == expected;
    };
    auto mismatch = [&](const char* member, std::int64_t got, std::uint64_t expected) {
        return std::string("Locate gave ") + member + " " + std::to_string(got) + ", expected " +
               std::to_string(expected) + " (" + RoadName(Expected.Found) +
               (Expected.ByRecord ? ", with an edit record)" : ")");
    };
    // Length, video end and chunk place must be right even when there is no attachment; the
    // members after the early return are compared only when one was found.
    if (!same(Got.FileLength, Length)) return mismatch("FileLength", Got.FileLength, Length);
    if (!same(Got.VideoEnd, Expected.VideoEnd)) return mismatch("VideoEnd", Got.VideoEnd, Expected.VideoEnd);
    if (!same(Got.ChunkAt, Expected.ChunkAt)) return mismatch("ChunkAt", Got.ChunkAt, Expected.ChunkAt);
    if (!found) return "";
    if (!same(Got.OwnEnd, Expected.OwnEnd)) return mismatch("OwnEnd", Got.OwnEnd, Expected.OwnEnd);
    if (!same(Got.BundleStart, Expected.BundleStart))
        return mismatch("BundleStart", Got.BundleStart, Expected.BundleStart);
    if (!same(Got.BundleLength, Expected.Bundle.size()))
        return mismatch("BundleLength", Got.BundleLength, Expected.Bundle.size());
    return "";
}

std::string ExpectedDamage(const std::string& Video, std::size_t Whole)
{
    // CheckLoad compares this with the real message as a whole, so wording, quoting and the
    // singular for one entry have to match it exactly.
    return "The attachment of " + platform::Quoted(Video) + " is damaged after " + std::to_string(Whole) +
           (Whole == 1 ? " entry" : " entries");
}

// A subtitle file an edit adds: its folder below the scratch folder, its name and data.
struct Source {
    // Separate folders let one edit add two files whose names differ only in case, also on file
    // systems that ignore case.
    std::string Folder;
    std::string Name;
    std::string Data;
};

struct Edit {
    std::string What;
    bool Add = false;
    std::vector<Source> Files;      // added
    std::vector<std::string> Names; // removed
    bool All = false;               // remove everything
};

// The file an edit must leave, by the independent reading; nothing when it must be refused
// (and the file stay as it was).
std::optional<std::string> EditResult(std::string_view Video, const Attachment& At, const Edit& E)
{
    const bool found = At.Found != Road::None;
    // Bytes of something else after the attachment: every edit refuses, changing nothing.
    if (found && At.OwnEnd < Video.size()) return std::nullopt;
    const bool clean = found && ReadsCleanly(At.Bundle);
    const std::string proper(Video.substr(0, At.VideoEnd));
    // A video that was getting its first attachment when an edit was cut short: removing
    // everything cuts that edit's bytes off, back to the video end its record gives.
    const bool firstPending = !found && At.VideoEnd < Video.size();
    if (E.All) return found || firstPending ? std::optional<std::string>(proper) : std::nullopt;
    if (!clean && (found || !E.Add)) return std::nullopt;

    testsupport::Entries entries;
    for (const Entry& e : WalkBundle(At.Bundle).Entries)
        entries.emplace_back(e.Name, At.Bundle.substr(e.DataStart, e.Size));
    auto first = [&](const std::string& name, std::size_t end) {
        return std::find_if(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(end),
                            [&](const auto& entry) { return SameName(entry.first, name); });
    };
    if (E.Add) {
        // An add takes only a RealMedia video, and no media file as a subtitle.
        if (!Video.starts_with(".RMF")) return std::nullopt;
        for (const Source& f : E.Files) {
            const auto* head = reinterpret_cast<const std::uint8_t*>(f.Data.data());
            if (media::MediaKind(head, std::min(f.Data.size(), media::kHeadBytes))) return std::nullopt;
        }
        for (std::size_t i = 0; i < E.Files.size(); ++i)
            for (std::size_t j = i + 1; j < E.Files.size(); ++j)
                if (SameName(E.Files[i].Name, E.Files[j].Name)) return std::nullopt;
        // A new file takes the place and name of the first entry of its name.
        const std::size_t existing = entries.size();
        for (const Source& f : E.Files) {
            const auto same = first(f.Name, existing);
            if (same != entries.begin() + static_cast<std::ptrdiff_t>(existing))
                *same = {f.Name, f.Data};
            else
                entries.emplace_back(f.Name, f.Data);
        }
    } else {
        for (const std::string& name : E.Names)
            if (first(name, entries.size()) == entries.end()) return std::nullopt;
        // Every entry of a named name goes.
        std::erase_if(entries, [&](const auto& entry) {
            return std::any_of(E.Names.begin(), E.Names.end(),
                               [&](const std::string& name) { return SameName(entry.first, name); });
        });
        if (entries.empty()) return proper;
    }

    // Without an attachment the video ends where the file does, or, while its first
    // attachment was being added, where that edit's record says.
    const std::uint64_t chunkAt = found ? At.ChunkAt : At.VideoEnd + kGuard;
    const std::string guard = chunkAt - At.VideoEnd == kGuard ? GuardBytes() : "";
    return proper + guard + ChunkOf(BundleOf(entries)) + TrailerOf(chunkAt);
}

// A name as a file name of a subtitle: one plain component.
bool UsableFileName(const std::string& Name)
{
    // A zero byte needs no test, because the walk ends a name there.
    return !Name.empty() && Name != "." && Name != ".." && Name.find('/') == std::string::npos;
}

// Turns "Ab.srt" into "aB.SRT", which SameName still takes for the same name. The replacing edit
// uses it to show that case does not matter.
std::string FlipCase(std::string Name)
{
    for (char& c : Name) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return Name;
}

// Lists edits without saying how they must end; EditResult decides that. An edit that adds a new
// file to one bundle may therefore replace an entry or be refused with another.
std::vector<Edit> EditsFor(const Walk& Walked)
{
    const std::string added = "1\n00:00:01,000 --> 00:00:02,000\nadded\n";
    std::vector<Edit> edits;
    edits.push_back({"adding a new file", true, {{"subs0", "added.srt", added}}, {}, false});
    const auto plain = std::find_if(Walked.Names.begin(), Walked.Names.end(), UsableFileName);
    if (plain != Walked.Names.end())
        edits.push_back({"replacing " + Printable(*plain) + " and adding a file",
                         true,
                         {{"subs0", FlipCase(*plain), "replaced"}, {"subs1", "added.srt", added}},
                         {},
                         false});
    // Must be refused, as the names differ only in case.
    edits.push_back(
        {"adding two files of one name", true, {{"subs0", "twin.srt", "1"}, {"subs1", "TWIN.SRT", "2"}}, {}, false});

    std::string missing = "no such entry";
    // Every "!" makes the name longer, so the loop ends once it matches none of the names in the
    // bundle.
    while (std::any_of(Walked.Names.begin(), Walked.Names.end(),
                       [&](const std::string& n) { return SameName(n, missing); }))
        missing += "!";
    if (!Walked.Names.empty()) {
        edits.push_back({"removing " + Printable(Walked.Names.front()), false, {}, {Walked.Names.front()}, false});
        // Half of this request could be done, but it must be refused as a whole and leave the
        // video as it was.
        edits.push_back({"removing " + Printable(Walked.Names.front()) + " and a name not there",
                         false,
                         {},
                         {Walked.Names.front(), missing},
                         false});
    } else {
        edits.push_back({"removing a name not there", false, {}, {missing}, false});
    }
    edits.push_back({"removing everything", false, {}, {}, true});
    return edits;
}

// Runs one edit on a fresh copy of the video and compares the file it leaves.
std::string CheckOneEdit(const Places& P, std::string_view Bytes, const Attachment& At, const Edit& E)
{
    const std::string what = E.What + ": ";
    const std::string video = P.Root + "/video.rmvb";
    if (!WriteBytes(video, Bytes)) return "cannot write the video";
    std::vector<std::string> paths;
    // Taken after the video is written and before the subtitle folders exist; those are added one
    // by one as the operation's known inputs.
    std::set<std::string> rootFiles = Listing(P.Root);
    for (const Source& f : E.Files) {
        std::error_code ec;
        fs::create_directory(P.Root + "/" + f.Folder, ec);
        paths.push_back(P.Root + "/" + f.Folder + "/" + f.Name);
        if (!WriteBytes(paths.back(), f.Data)) return what + "cannot write the subtitle " + Printable(paths.back());
        rootFiles.insert(f.Folder);
    }
    const std::set<std::string> workFiles = Listing(P.Work);

    QuietReporter report;
    const platform::Status status = E.Add ? ops::AddToVideo(video, paths, P.Folders, report)
                                          : ops::RemoveFromVideo(video, E.Names, E.All, P.Folders);
    const std::string name = E.Add ? "AddToVideo" : "RemoveFromVideo";
    if (std::string problem = ReportProblem(name, status); !problem.empty()) return what + problem;

    const std::optional<std::string> got = ReadBytes(video);
    if (!got) return what + name + " left no video";
    // Holds for refused and failed edits too: whatever happens, the bytes before the video end
    // stay as they were. The length test gives a shortened file this message as well.
    if (got->size() < At.VideoEnd || got->compare(0, At.VideoEnd, Bytes.substr(0, At.VideoEnd)) != 0)
        return what + name + " changed the " + std::to_string(At.VideoEnd) + " bytes of the video proper";
    const std::optional<std::string> expected = EditResult(Bytes, At, E);
    if (expected) {
        if (!status.IsOk()) return what + name + " failed: " + status.Message();
        if (*got != *expected) return what + name + " left " + Difference(*got, *expected);
    } else {
        if (status.IsOk()) return what + name + " succeeded where it must refuse";
        // A refusal has to leave the file byte for byte, not only the part before the video end.
        if (*got != Bytes) return what + "a refused " + name + " changed the video: " + Difference(*got, Bytes);
    }
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (ReadBytes(paths[i]) != E.Files[i].Data) return what + name + " changed the subtitle " + Printable(paths[i]);
    if (std::string stray = P.Stray(rootFiles, workFiles); !stray.empty()) return what + stray;
    // Comes after the listing check, which expects these folders. Removing them lets the next edit
    // start from a root without them.
    for (const Source& f : E.Files) {
        std::error_code ec;
        fs::remove_all(P.Root + "/" + f.Folder, ec);
    }
    return "";
}

} // namespace

std::string CheckBundle(std::string_view Bytes, const std::string& ScratchFolder)
{
    Places p;
    if (!p.Prepare(ScratchFolder)) return "cannot prepare the scratch folder";
    const std::string video = p.Work + "/video.rmvb";
    const std::string videoBytes = VideoHolding(Bytes);
    if (!WriteBytes(video, videoBytes)) return "cannot write the video";
    const Walk walked = WalkBundle(Bytes);
    if (std::string problem = CheckEntries(p.Work + "/inside", Bytes, walked); !problem.empty()) return problem;
    const std::set<std::string> rootFiles = Listing(p.Root);
    const std::set<std::string> workFiles = Listing(p.Work);

    // Loaded as the command line loads it: the entries are read from the video in place.
    ops::LoadedAttachment loaded;
    if (platform::Status s = ops::Load(video, loaded, p.Folders, ops::Copy::None); !s)
        return "Load missed the attachment: " + s.Message();
    // The bundle is damaged wherever it does not read cleanly, also when only the last
    // data runs past the end.
    if (loaded.Damaged == ReadsCleanly(Bytes))
        return std::string("Load called the bundle ") + (loaded.Damaged ? "damaged" : "sound") +
               ", expected the opposite";
    if (loaded.Names != walked.Names)
        return "Load listed " + PrintNames(loaded.Names) + ", expected " + PrintNames(walked.Names);

    std::vector<std::string> tried;
    for (std::size_t i = 0; i < walked.Names.size() && i < kNamesTried; ++i) tried.push_back(walked.Names[i]);
    if (walked.Names.size() > kNamesTried) tried.push_back(walked.Names.back());
    std::string missing = "no such entry";
    while (std::any_of(walked.Names.begin(), walked.Names.end(),
                       [&](const std::string& n) { return SameName(n, missing); }))
        missing += "!";
    tried.push_back(missing);

    for (const std::string& name : tried)
        if (std::string problem = CheckExtract(p, loaded, Bytes, walked, name); !problem.empty()) return problem;

    if (ReadBytes(video) != videoBytes) return "reading the attachment changed the video";
    if (!EmptyFolder(p.Out)) return "cannot empty the output folder";
    return p.Stray(rootFiles, workFiles);
}

std::string CheckLoad(std::string_view Bytes, const std::string& ScratchFolder)
{
    Places p;
    if (!p.Prepare(ScratchFolder)) return "cannot prepare the scratch folder";
    const std::string video = p.Root + "/video.rmvb";
    // A working file of the fixed name older versions used: nobody may touch it now.
    const std::string fixed = p.Work + "/" + ops::kExtractedName;
    const std::string previous = "previous attachment";
    if (!WriteBytes(video, Bytes) || !WriteBytes(fixed, previous)) return "cannot write the inputs";
    const std::set<std::string> rootFiles = Listing(p.Root);
    const std::set<std::string> workFiles = Listing(p.Work);
    const Attachment expected = FindAttachment(Bytes);
    const bool found = expected.Found != Road::None;

    {
        platform::File file;
        if (platform::Status s = file.Open(video, platform::File::Mode::Read); !s) return "cannot open " + s.Message();
        // The video end is set to -1 below, which no expected offset equals, so a Locate that
        // leaves the member unset is noticed. The block closes the file before Load opens the same
        // path.
        ops::Location where;
        where.VideoEnd = -1;
        const platform::Status status = ops::Locate(file, where);
        // Finding no attachment is a normal answer for Locate, given in the result and not as a
        // failed status.
        if (!status.IsOk()) return "Locate failed: " + status.Message();
        if (std::string problem = LocationProblem(where, expected, Bytes.size()); !problem.empty()) return problem;
    }

    {
        // The object holds an earlier load; a failed load must leave it whole.
        ops::LoadedAttachment loaded;
        if (platform::Status s = loaded.Bundle.Create(p.Folders, ops::kExtractedName); !s)
            return "cannot make the earlier working file: " + s.Message();
        if (!loaded.Bundle.Handle().WriteAt(0, previous.data(), previous.size()))
            return "cannot write the earlier working file";
        loaded.Video = p.Root + "/earlier.rmvb";
        loaded.Names = {"previous.srt"};
        loaded.Entries = {bundle::Entry{"previous.srt", 0, 14, 0}};

        const platform::Status status = ops::Load(video, loaded, p.Folders);
        if (std::string problem = ReportProblem("Load", status); !problem.empty()) return problem;
        // An unnamed working file adds nothing to the folder; a named one its own name.
        std::set<std::string> withCopy = workFiles;
        if (!loaded.Bundle.Name().empty()) withCopy.insert(loaded.Bundle.Name());
        if (Listing(p.Work) != withCopy) return "the work folder holds other files than the load's own copy";
        const std::optional<std::string> got = HandleBytes(loaded.Bundle.Handle());
        if (found) {
            if (!status.IsOk()) return "Load missed the attachment: " + status.Message();
            if (loaded.Video != video) return "Load names the video " + Printable(loaded.Video);
            if (!loaded.Bundle.IsCreated()) return "Load made no copy of the bundle";
            if (got != expected.Bundle)
                return "the copy holds " + (got ? Printable(*got) : "nothing") + ", expected " +
                       Printable(expected.Bundle);
            const Walk walked = WalkBundle(expected.Bundle);
            if (loaded.Names != walked.Names)
                return "Load listed " + PrintNames(loaded.Names) + ", expected " + PrintNames(walked.Names);
            if (loaded.Entries.size() != walked.Whole)
                return "Load counted " + std::to_string(loaded.Entries.size()) + " whole entries, expected " +
                       std::to_string(walked.Whole);
            // Load must succeed on a damaged bundle and mark it, instead of failing as it does
            // when there is no attachment.
            const bool damaged = !ReadsCleanly(expected.Bundle);
            if (loaded.Damaged != damaged)
                return std::string("Load called the bundle ") + (loaded.Damaged ? "damaged" : "sound") +
                       ", expected the opposite";
            // With two whole entries and a third one cut the text ends in "damaged after 2
            // entries"; a clean bundle must give an empty message.
            const std::string message = damaged ? ExpectedDamage(video, walked.Whole) : "";
            if (loaded.Damage().Message() != message)
                return "DamageMessage() gave " + Printable(loaded.Damage().Message()) + ", expected " +
                       Printable(message);
        } else {
            if (status.IsOk()) return "Load found an attachment where there is none";
            if (status.Message() != ops::kNotFoundMessage) return "Load failed with " + Printable(status.Message());
            // Read through the earlier handle, so a Load that replaced or emptied the working file
            // before failing is caught here.
            if (got != previous) return "a failed Load changed the earlier bundle copy";
            if (loaded.Video != p.Root + "/earlier.rmvb" || loaded.Names != std::vector<std::string>{"previous.srt"} ||
                loaded.Entries.size() != 1 || loaded.Damaged)
                return "a failed Load changed the earlier load";
        }
    }
    if (ReadBytes(fixed) != previous) return "Load changed " + Printable(fixed);
    if (ReadBytes(video) != std::string(Bytes)) return "Load changed the video";
    return p.Stray(rootFiles, workFiles);
}

std::string CheckEdit(std::string_view Bytes, const std::string& ScratchFolder)
{
    Places p;
    if (!p.Prepare(ScratchFolder)) return "cannot prepare the scratch folder";
    // Computed once from the input, because CheckOneEdit writes the video anew for each edit and
    // so no edit builds on the one before.
    const Attachment at = FindAttachment(Bytes);
    for (const Edit& edit : EditsFor(WalkBundle(at.Bundle)))
        if (std::string problem = CheckOneEdit(p, Bytes, at, edit); !problem.empty()) return problem;
    return "";
}

} // namespace fuzzcheck
