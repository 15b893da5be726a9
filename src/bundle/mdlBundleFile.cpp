#include "bundle/mdlBundleFile.h"

#include "host/File.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace mdlBundleFile {

namespace {

// Names and size texts are found in windows of this many bytes, so a field and its 0x00
// terminator must fit in one window.
constexpr std::size_t kWindow = 256;
static_assert(kLongestName + 1 == kWindow, "a longest name and its 0x00 fill one window");

// Entry data moves in pieces of this size, which bounds the memory an operation uses.
constexpr std::int64_t kPiece = 1000000;

// Reads the window at `at` (fewer bytes before `end`) and takes the bytes before its first
// 0x00 as the field. False when the window holds no 0x00 or cannot be read.
bool ReadField(const host::File& bundle, std::int64_t at, std::int64_t end, std::string& field)
{
    field.clear();
    if (at >= end) return false;
    const auto size = static_cast<std::size_t>(std::min<std::int64_t>(kWindow, end - at));
    char window[kWindow];
    std::size_t got = 0;
    if (!bundle.ReadAt(at, window, size, got)) return false;
    for (std::size_t i = 0; i < got; ++i) {
        if (window[i] == '\0') {
            field.assign(window, i);
            return true;
        }
    }
    return false;
}

// A size text is a non-negative decimal number within the signed 32-bit range. Leading
// zeros are never written but still read as a number ("007" is 7): the text is decimal.
bool ParseSize(const std::string& text, std::int64_t& size)
{
    if (text.empty()) return false;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        if (value > kLargestSize) return false;
    }
    size = value;
    return true;
}

// One entry as the walk finds it; all positions are absolute offsets in the file.
struct Entry {
    std::string name;
    std::int64_t data = 0; // first data byte
    std::int64_t size = 0;
    std::int64_t next = 0; // where the following entry starts
};

bool ReadName(const host::File& bundle, std::int64_t start, std::int64_t end, Entry& entry)
{
    return ReadField(bundle, start, end, entry.name);
}

bool ReadSize(const host::File& bundle, std::int64_t start, std::int64_t end, Entry& entry)
{
    const std::int64_t sizeText = start + static_cast<std::int64_t>(entry.name.size()) + 1;
    std::string text;
    if (!ReadField(bundle, sizeText, end, text) || !ParseSize(text, entry.size)) return false;
    entry.data = sizeText + static_cast<std::int64_t>(text.size()) + 1;
    entry.next = entry.data + entry.size;
    return true;
}

// Walks the `length` bytes at `start` and tells whether they read cleanly: at least one
// entry, every header parses, and the last data ends exactly at the end of the span. With
// `entries`, every whole entry before any damage goes there.
bool Walk(const host::File& bundle, std::int64_t start, std::int64_t length, std::vector<BundleEntry>* entries)
{
    if (start < 0 || length <= 0 || length > std::numeric_limits<std::int64_t>::max() - start) return false;
    const std::int64_t end = start + length;
    while (true) {
        Entry entry;
        if (!ReadName(bundle, start, end, entry) || !ReadSize(bundle, start, end, entry)) return false;
        if (entry.next > end) return false;
        if (entries != nullptr) entries->push_back({entry.name, start, entry.data, entry.size});
        if (entry.next == end) return true;
        start = entry.next;
    }
}

// Copies `size` bytes: one piece when it fits, else pieces of kPiece bytes, the last one
// holding the rest (0 bytes when the size is a multiple of kPiece).
bool CopyPieces(const host::File& from, std::int64_t fromOffset, host::File& to, std::int64_t toOffset,
                std::int64_t size)
{
    std::vector<char> buffer(static_cast<std::size_t>(std::min(size, kPiece)));
    std::int64_t o = 0;
    while (true) {
        const std::int64_t piece = o + kPiece <= size ? kPiece : size - o;
        const auto bytes = static_cast<std::size_t>(piece);
        if (!from.ReadExactAt(fromOffset + o, buffer.data(), bytes)) return false;
        if (!to.WriteAt(toOffset + o, buffer.data(), bytes)) return false;
        if (o + kPiece > size) return true;
        o += kPiece;
    }
}

} // namespace

bool NameFits(const std::string& Name)
{
    return Name.size() <= kLongestName && Name.find('\0') == std::string::npos;
}

bool SizeFits(std::int64_t Size) { return Size >= 0 && Size <= kLargestSize; }

std::string EntryHeader(const std::string& Name, std::int64_t Size)
{
    std::string header = Name;
    header.push_back('\0');
    header += std::to_string(Size);
    header.push_back('\0');
    return header;
}

bool SameEntryName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool AddToBundle(const std::string& BundlePath, const std::string& FilePath, const std::string& EntryName)
{
    if (!NameFits(EntryName)) return false;

    host::File source;
    if (!source.Open(FilePath, host::File::Mode::Read)) return false;
    std::int64_t sourceLength = 0;
    if (!source.Length(sourceLength) || !SizeFits(sourceLength)) return false;

    // Opening without creation first tells whether this call made the bundle, which
    // decides how a failure is undone.
    host::File bundle;
    bool created = false;
    if (!bundle.Open(BundlePath, host::File::Mode::ReadWrite)) {
        if (!bundle.Open(BundlePath, host::File::Mode::CreateReadWrite)) return false;
        created = true;
    }
    std::int64_t originalLength = 0;
    if (!bundle.Length(originalLength)) {
        bundle.Close();
        if (created) host::DeleteFile(BundlePath);
        return false;
    }

    const std::string header = EntryHeader(EntryName, sourceLength);
    const bool written =
        bundle.WriteAt(originalLength, header.data(), header.size()) &&
        CopyPieces(source, 0, bundle, originalLength + static_cast<std::int64_t>(header.size()), sourceLength);
    if (written) return true;

    // A half entry would corrupt every entry added after it: put the bundle back as it was.
    if (created) {
        bundle.Close();
        host::DeleteFile(BundlePath);
    } else {
        bundle.Truncate(originalLength);
    }
    return false;
}

bool ReadBundleNames(const std::string& BundlePath, std::vector<std::string>& Names)
{
    Names.clear();
    host::File bundle;
    std::int64_t length = 0;
    if (!bundle.Open(BundlePath, host::File::Mode::Read) || !bundle.Length(length)) return false;

    std::int64_t start = 0;
    do {
        Entry entry;
        if (!ReadName(bundle, start, length, entry)) return false;
        Names.push_back(entry.name);
        if (!ReadSize(bundle, start, length, entry)) return false;
        start = entry.next;
    } while (start < length);
    return true;
}

bool ExtractFromBundle(const std::string& BundlePath, const std::string& EntryName, const std::string& OutPath)
{
    host::File bundle;
    std::int64_t length = 0;
    if (!bundle.Open(BundlePath, host::File::Mode::Read) || !bundle.Length(length)) return false;

    Entry entry;
    std::int64_t start = 0;
    while (true) {
        if (!ReadName(bundle, start, length, entry) || !ReadSize(bundle, start, length, entry)) return false;
        if (SameEntryName(entry.name, EntryName)) break;
        start = entry.next;
        if (start >= length) return false;
    }
    if (entry.next > length) return false;

    // The output appears at OutPath only when complete, replacing any file or link there.
    host::NewFile out;
    if (!out.Create(OutPath)) return false;
    if (!CopyPieces(bundle, entry.data, out.Handle(), 0, entry.size)) return false;
    return static_cast<bool>(out.Commit());
}

bool BundleReadsCleanly(const host::File& Bundle, long long Start, long long Length)
{
    return Walk(Bundle, Start, Length, nullptr);
}

bool ReadBundleEntries(const host::File& Bundle, std::int64_t Start, std::int64_t Length,
                       std::vector<BundleEntry>& Entries)
{
    Entries.clear();
    return Walk(Bundle, Start, Length, &Entries);
}

} // namespace mdlBundleFile
