#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {
class File;
}

// The subtitle bundle: entries of name, 0x00, decimal size, 0x00, data, one after the
// other with nothing around them. Names are raw bytes, compared ignoring ASCII letter
// case. The operations report only true or false; callers decide what to tell the user.
namespace mdlBundleFile {

// What a reader can find again: each field's 0x00 falls within a 256-byte window, so a
// name has at most 255 bytes, and the size text is read as a signed 32-bit number.
inline constexpr std::size_t kLongestName = 255;
inline constexpr std::int64_t kLargestSize = 2147483647;

// True for a name of at most kLongestName bytes without a 0x00 byte; any other name would
// make its entry and every later one unreadable.
bool NameFits(const std::string& Name);

// True for a data size from 0 to kLargestSize.
bool SizeFits(std::int64_t Size);

// The name, 0x00, the decimal size and 0x00 that start an entry.
std::string EntryHeader(const std::string& Name, std::int64_t Size);

// Appends the whole file at FilePath as an entry named EntryName to the bundle at
// BundlePath (created when missing). A missing source creates nothing; any failure leaves
// the bundle exactly as it was.
bool AddToBundle(const std::string& BundlePath, const std::string& FilePath,
                 const std::string& EntryName);

// Fills Names (cleared first) with the entry names in file order. A missing or empty
// bundle gives false and creates nothing; names read before a damaged entry stay.
bool ReadBundleNames(const std::string& BundlePath, std::vector<std::string>& Names);

// Writes the data of the first entry whose name equals EntryName (ignoring ASCII letter
// case) to a new file at OutPath, replacing any file there. False, with nothing created or
// replaced, for a missing bundle, a name the bundle does not hold, an entry whose data runs
// past the end of the bundle, or a write failure.
bool ExtractFromBundle(const std::string& BundlePath, const std::string& EntryName,
                       const std::string& OutPath);

// True when two entry names match the way lookups compare them: byte for byte, except that
// ASCII letters match in either case.
bool SameEntryName(const std::string& a, const std::string& b);

// True when the `Length` bytes at `Start` of `Bundle` are a bundle with at least one entry
// whose entries all parse and whose last data ends exactly at Start + Length.
bool BundleReadsCleanly(const host::File& Bundle, long long Start, long long Length);

// One entry as a walk over a bundle finds it; offsets are positions in the file walked.
struct BundleEntry {
    std::string Name;
    std::int64_t Start = 0; // first byte of the name
    std::int64_t Data = 0;  // first data byte
    std::int64_t Size = 0;  // data length
};

// Walks the `Length` bytes at `Start` of `Bundle` and fills Entries (cleared first) with
// every whole entry: its header parses and its data lies inside the span. True when the
// span reads cleanly (BundleReadsCleanly); on false, Entries holds the whole entries before
// the damage.
bool ReadBundleEntries(const host::File& Bundle, std::int64_t Start, std::int64_t Length,
                       std::vector<BundleEntry>& Entries);

} // namespace mdlBundleFile
