#include "FuzzChecks.h"

#include "bundle/mdlBundleFile.h"
#include "container/mdlAttachment.h"
#include "container/mdlPlayer.h"
#include "host/File.h"
#include "host/Folders.h"
#include "host/Reporter.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace fs = std::filesystem;

namespace fuzzcheck {

namespace {

constexpr std::size_t kWindow = 256;
constexpr std::uint64_t kMaxSize = 2147483647;
constexpr std::uint64_t kChunkSearch = 64ull * 1024 * 1024;
constexpr std::size_t kTrailer = 36;
constexpr std::size_t kHeader = 10;
// Extracting is a walk per name: enough names to reach the interesting ones without making
// inputs with thousands of tiny entries slow.
constexpr std::size_t kNamesTried = 24;

// The sizes a reader accepts: plain decimal digits, within the signed 32-bit range. The
// writer never puts leading zeros, but they still spell a number.
bool ParseSize(std::string_view Text, std::uint64_t& Size)
{
    if (Text.empty()) return false;
    Size = 0;
    for (char c : Text) {
        if (c < '0' || c > '9') return false;
        Size = Size * 10 + static_cast<std::uint64_t>(c - '0');
        if (Size > kMaxSize) return false;
    }
    return true;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string Printable(std::string_view Bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out = "\"";
    for (unsigned char c : Bytes.substr(0, 80)) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            out += "\\x";
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    if (Bytes.size() > 80) out += "...";
    return out + "\"";
}

std::string PrintNames(const std::vector<std::string>& Names)
{
    std::string out = "[";
    for (const auto& n : Names) out += (out.size() > 1 ? ", " : "") + Printable(n);
    return out + "]";
}

bool WriteBytes(const std::string& Path, std::string_view Bytes)
{
    std::ofstream out(Path, std::ios::binary | std::ios::trunc);
    out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    return out.good();
}

std::optional<std::string> ReadBytes(const std::string& Path)
{
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(Path, ec))) return std::nullopt;
    std::ifstream in(Path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> Listing(const std::string& Folder)
{
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

bool EmptyFolder(const std::string& Folder)
{
    std::error_code ec;
    fs::remove_all(Folder, ec);
    return fs::create_directory(Folder, ec);
}

// What a safe file name must be: one plain component that names a file inside its folder.
std::string SafeNameProblem(const std::string& Name, const std::string& Safe)
{
    if (Safe.empty() || Safe == "." || Safe == "..")
        return "safe name " + Printable(Safe) + " does not name a file";
    for (unsigned char c : Safe) {
        if (c == '/' || c == '\\') return "safe name " + Printable(Safe) + " holds a separator";
        if (c < 0x20 || c == 0x7f) return "safe name " + Printable(Safe) + " holds a control character";
    }
    bool plain = !Name.empty() && Name != "." && Name != ".." &&
                 std::none_of(Name.begin(), Name.end(), [](unsigned char c) {
                     return c == '/' || c == '\\' || c < 0x20 || c == 0x7f;
                 });
    if (plain && Safe != Name)
        return "plain name " + Printable(Name) + " was changed to " + Printable(Safe);
    return "";
}

class QuietReporter : public host::Reporter {
public:
    void Progress(const std::string&) override {}
    bool Yield() override { return true; }
    void Message(const std::string& Text) override { Messages.push_back(Text); }
    std::vector<std::string> Messages;
};

struct Places {
    std::string Root, Work, Out, Temp;
    host::Folders Folders;

    bool Prepare(const std::string& ScratchFolder)
    {
        Root = ScratchFolder;
        Work = Root + "/work";
        Out = Root + "/out";
        Temp = Root + "/temp";
        Folders.Program = Work;
        Folders.Work = Work;
        Folders.Temp = Temp + "/";
        return EmptyFolder(Work) && EmptyFolder(Out) && EmptyFolder(Temp);
    }

    // Nothing may appear outside the files each check expects.
    std::string Stray(const std::set<std::string>& RootFiles, const std::set<std::string>& WorkFiles) const
    {
        if (Listing(Root) != RootFiles) return "a file appeared or vanished in the scratch folder";
        if (Listing(Work) != WorkFiles) return "a file appeared or vanished in the work folder";
        if (!Listing(Temp).empty()) return "a file appeared in the temporary folder";
        return "";
    }
};

// Extracts Name both ways and compares with the expected data.
std::string CheckExtract(const Places& P, const std::string& Bundle, std::string_view Bytes,
                         const Walk& Walked, const std::string& Name)
{
    const std::string what = "entry " + Printable(Name) + ": ";
    const std::optional<std::string> expected = EntryData(Bytes, Walked, Name);

    if (!EmptyFolder(P.Out)) return "cannot empty the output folder";
    const std::string outPath = P.Out + "/plain";
    const std::string kept = "kept unless replaced";
    if (!WriteBytes(outPath, kept)) return "cannot write the output placeholder";
    const bool done = mdlBundleFile::ExtractFromBundle(Bundle, Name, outPath);
    const std::optional<std::string> got = ReadBytes(outPath);
    if (done != expected.has_value())
        return what + "ExtractFromBundle gave " + (done ? "true" : "false") + ", expected the opposite";
    if (done && got != expected)
        return what + "ExtractFromBundle wrote " + (got ? Printable(*got) : "nothing") + ", expected " +
               Printable(*expected);
    if (!done && got != kept) return what + "a failed ExtractFromBundle replaced the existing output";
    if (Listing(P.Out) != std::set<std::string>{"plain"})
        return what + "ExtractFromBundle left another file in the output folder";

    if (!EmptyFolder(P.Out)) return "cannot empty the output folder";
    const std::string target = mdlPlayer::EntryTarget(P.Out, Name);
    const std::string prefix = P.Out + "/";
    if (target.compare(0, prefix.size(), prefix) != 0)
        return what + "EntryTarget " + Printable(target) + " is not inside the folder";
    const std::string safe = target.substr(prefix.size());
    if (std::string problem = SafeNameProblem(Name, safe); !problem.empty()) return what + problem;
    if (safe != host::SafeFileName(Name)) return what + "EntryTarget disagrees with SafeFileName";

    std::string written;
    const host::Status status = mdlPlayer::ExtractEntry(Name, P.Out, true, P.Folders, written);
    if (status.IsOk() != expected.has_value())
        return what + "ExtractEntry " + (status.IsOk() ? "succeeded" : "failed: " + status.Message()) +
               ", expected the opposite";
    if (!status.IsOk() && status.Message().empty()) return what + "ExtractEntry failed without a message";
    if (status.IsOk()) {
        if (written != target) return what + "ExtractEntry wrote " + Printable(written) + ", not its target";
        if (ReadBytes(target) != expected) return what + "ExtractEntry wrote other data than the entry's";
    }
    const std::set<std::string> outFiles =
        status.IsOk() ? std::set<std::string>{safe} : std::set<std::string>{};
    if (Listing(P.Out) != outFiles) return what + "ExtractEntry changed other files of the output folder";
    return "";
}

} // namespace

Scratch::Scratch()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tarnwick-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

Scratch::~Scratch()
{
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
}

Walk WalkBundle(std::string_view Bytes)
{
    Walk walked;
    const std::uint64_t length = Bytes.size();
    std::uint64_t start = 0;
    for (;;) {
        const std::string_view nameWindow = Bytes.substr(start, kWindow);
        const std::size_t nameEnd = nameWindow.find('\0');
        if (nameEnd == std::string_view::npos) return walked;
        Entry entry;
        entry.Name = std::string(nameWindow.substr(0, nameEnd));
        walked.Names.push_back(entry.Name);

        const std::uint64_t sizeStart = start + nameEnd + 1;
        const std::string_view sizeWindow = Bytes.substr(std::min(sizeStart, length), kWindow);
        const std::size_t sizeEnd = sizeWindow.find('\0');
        if (sizeEnd == std::string_view::npos || !ParseSize(sizeWindow.substr(0, sizeEnd), entry.Size))
            return walked;
        entry.DataStart = sizeStart + sizeEnd + 1;
        const std::uint64_t next = entry.DataStart + entry.Size;
        walked.Entries.push_back(entry);
        if (next >= length) {
            walked.Complete = true;
            return walked;
        }
        start = next;
    }
}

std::optional<std::string> EntryData(std::string_view Bytes, const Walk& Walked, const std::string& Name)
{
    for (const Entry& e : Walked.Entries) {
        if (!SameName(e.Name, Name)) continue;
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
    return last.DataStart + last.Size == Bytes.size();
}

Attachment FindAttachment(std::string_view Video)
{
    static const unsigned char marker[16] = {0xFF, 0xFF, 0xFF, 0xFF, 'S', 'U', 'B', 'T',
                                             'I',  'T',  'L',  'E',  0xFF, 0xFF, 0xFF, 0xFF};
    Attachment found;
    const std::uint64_t length = Video.size();
    if (length >= kTrailer) {
        const std::string_view trailer = Video.substr(length - kTrailer);
        found.MarkerPresent = std::equal(marker, marker + 16, trailer.begin(),
                                         [](unsigned char m, char c) { return m == static_cast<unsigned char>(c); });
        std::uint64_t offset = 0;
        bool digits = true;
        for (char c : trailer.substr(16, 16)) {
            int d = c >= '0' && c <= '9' ? c - '0' : Lower(c) >= 'a' && Lower(c) <= 'f' ? Lower(c) - 'a' + 10 : -1;
            if (d < 0) digits = false;
            offset = offset * 16 + static_cast<std::uint64_t>(d < 0 ? 0 : d);
        }
        if (found.MarkerPresent && digits && length >= kTrailer + kHeader &&
            offset <= length - kTrailer - kHeader)
            found.ByTrailer = std::string(Video.substr(offset + kHeader, length - kTrailer - kHeader - offset));
    }
    if (length < kHeader) return found;
    const std::uint64_t lowest = length > kChunkSearch ? length - kChunkSearch : 0;
    for (std::uint64_t s = length - kHeader + 1; s-- > lowest;) {
        if (Video.substr(s, 4) != ".SUB") continue;
        std::uint64_t size = 0;
        for (int i = 4; i < 8; ++i) size = size * 256 + static_cast<unsigned char>(Video[s + i]);
        if (size != length - s) continue;
        const std::string_view bundle = Video.substr(s + kHeader);
        if (ReadsCleanly(bundle)) {
            found.ByChunk = std::string(bundle);
            break;
        }
    }
    return found;
}

std::string CheckBundle(std::string_view Bytes, const std::string& ScratchFolder)
{
    Places p;
    if (!p.Prepare(ScratchFolder)) return "cannot prepare the scratch folder";
    const std::string bundle = p.Work + "/" + mdlAttachment::kExtractedName;
    if (!WriteBytes(bundle, Bytes)) return "cannot write the bundle";
    const std::set<std::string> rootFiles = Listing(p.Root);
    const std::set<std::string> workFiles = Listing(p.Work);

    const Walk walked = WalkBundle(Bytes);
    std::vector<std::string> names{"left from before"};
    const bool listed = mdlBundleFile::ReadBundleNames(bundle, names);
    if (listed != walked.Complete)
        return std::string("ReadBundleNames gave ") + (listed ? "true" : "false") + ", expected the opposite";
    if (names != walked.Names)
        return "ReadBundleNames listed " + PrintNames(names) + ", expected " + PrintNames(walked.Names);

    std::vector<std::string> tried;
    for (std::size_t i = 0; i < walked.Names.size() && i < kNamesTried; ++i) tried.push_back(walked.Names[i]);
    if (walked.Names.size() > kNamesTried) tried.push_back(walked.Names.back());
    std::string missing = "no such entry";
    while (std::any_of(walked.Names.begin(), walked.Names.end(),
                       [&](const std::string& n) { return SameName(n, missing); }))
        missing += "!";
    tried.push_back(missing);

    for (const std::string& name : tried)
        if (std::string problem = CheckExtract(p, bundle, Bytes, walked, name); !problem.empty()) return problem;

    if (ReadBytes(bundle) != std::string(Bytes)) return "reading the bundle changed it";
    if (!EmptyFolder(p.Out)) return "cannot empty the output folder";
    return p.Stray(rootFiles, workFiles);
}

std::string CheckLoad(std::string_view Bytes, const std::string& ScratchFolder)
{
    Places p;
    if (!p.Prepare(ScratchFolder)) return "cannot prepare the scratch folder";
    const std::string video = p.Root + "/video.rmvb";
    const std::string extracted = p.Work + "/" + mdlAttachment::kExtractedName;
    const std::string previous = "previous attachment";
    if (!WriteBytes(video, Bytes) || !WriteBytes(extracted, previous)) return "cannot write the inputs";
    const std::set<std::string> rootFiles = Listing(p.Root);
    const std::set<std::string> workFiles = Listing(p.Work);

    const Attachment expected = FindAttachment(Bytes);
    std::vector<std::string> names{previous};
    QuietReporter report;
    const host::Status status = mdlAttachment::LoadAttachment(video, names, p.Folders, report);

    // A trailer that is valid wins; without any marker a clean chunk at the end must be
    // found; a damaged trailer or a file too short for one may fall back or give up.
    std::optional<std::string> must;
    std::optional<std::string> may;
    if (expected.ByTrailer) {
        must = expected.ByTrailer;
    } else if (expected.ByChunk) {
        if (!expected.MarkerPresent && Bytes.size() >= kTrailer) must = expected.ByChunk;
        else may = expected.ByChunk;
    }

    if (status.IsOk()) {
        if (!must && !may) return "LoadAttachment found an attachment where there is none";
        if (!report.Messages.empty()) return "LoadAttachment succeeded with a message: " + report.Messages[0];
        const std::optional<std::string> got = ReadBytes(extracted);
        if (got != (must ? must : may))
            return "extracted.tmp holds " + (got ? Printable(*got) : "nothing") + ", expected " +
                   Printable(must ? *must : *may);
        // A damaged bundle is listed up to its damage, the damaged entry's name included.
        const Walk walked = WalkBundle(*got);
        if (names != walked.Names)
            return "LoadAttachment listed " + PrintNames(names) + ", expected " + PrintNames(walked.Names);
    } else {
        if (must) return "LoadAttachment missed the attachment: " + status.Message();
        if (status.Message() != mdlAttachment::kNotFoundMessage)
            return "LoadAttachment failed with " + Printable(status.Message());
        if (report.Messages != std::vector<std::string>{mdlAttachment::kNotFoundMessage})
            return "LoadAttachment did not report exactly one not-found message";
        if (names != std::vector<std::string>{previous}) return "a failed LoadAttachment changed the names";
        if (ReadBytes(extracted) != previous) return "a failed LoadAttachment changed extracted.tmp";
    }
    if (ReadBytes(video) != std::string(Bytes)) return "LoadAttachment changed the video";
    return p.Stray(rootFiles, workFiles);
}

} // namespace fuzzcheck
