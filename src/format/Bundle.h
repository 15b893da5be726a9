#pragma once

#include "platform/NewFile.h"
#include "platform/Status.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class File;
}

// The subtitle bundle: entries of name, 0x00, decimal size, 0x00, data, one after the
// other with nothing around them. Names are raw bytes, compared ignoring ASCII letter case.
namespace bundle {

// What a reader can find again: each field's 0x00 falls within a 256-byte window, so a
// name has at most 255 bytes, and the size text is read as a signed 32-bit number.
inline constexpr std::size_t kLongestName = 255;
inline constexpr std::int64_t kLargestSize = 2147483647;

// Entry data moves in pieces of this size, which bounds the memory an operation uses.
inline constexpr std::int64_t kPiece = 1000000;

// True for a name of at most kLongestName bytes without a 0x00 byte; any other name would
// make its entry and every later one unreadable.
bool NameFits(const std::string& Name);

// True for a data size from 0 to kLargestSize.
bool SizeFits(std::int64_t Size);

// True when two entry names match the way lookups compare them: byte for byte, except that
// ASCII letters match in either case.
bool SameName(const std::string& First, const std::string& Second);

// One entry as a walk over a bundle finds it; offsets are positions in the file walked.
struct Entry {
    std::string Name;
    std::int64_t Start = 0; // first byte of the name
    std::int64_t Data = 0;  // first data byte
    std::int64_t Size = 0;  // data length
};

// The name, 0x00, the decimal size and 0x00 that start an entry.
std::string EntryHeader(const std::string& Name, std::int64_t Size);

// What ReadEntryHeader found at an entry's start.
struct HeaderRead {
    std::optional<std::string> Name; // none when the name field has no 0x00 in its window
    std::optional<Entry> Whole;      // the entry, when its size field parses too
};

// Reads the header of the entry at `Start`, within a bundle that ends at `End`. A read error
// is a failure; a field that does not parse is not (the result then lacks it).
platform::Status ReadEntryHeader(const platform::File& Bundle, std::int64_t Start, std::int64_t End, HeaderRead& Read);

// How a walk ended.
struct WalkEnd {
    bool Clean = false;              // at least one entry, and the last data ends exactly at the end
    bool Stopped = false;            // the visitor asked to stop
    std::optional<std::string> Torn; // the name of an entry whose size or data could not be read
};

// Walks the `Length` bytes at `Start` of `Bundle`: hands every whole entry (its header
// parses and its data lies inside the span), in order, to Visit, which returns false to
// stop there. The one walk over a bundle: listing, lookups and the checks all go through it.
platform::Status Walk(const platform::File& Bundle, std::int64_t Start, std::int64_t Length,
                      const std::function<bool(const Entry&)>& Visit, WalkEnd& End);

// True when the `Length` bytes at `Start` of `Bundle` read cleanly (WalkEnd::Clean); a read
// error counts as not clean.
bool ReadsCleanly(const platform::File& Bundle, std::int64_t Start, std::int64_t Length);

// Fills Entries (cleared first) with every whole entry of the span. True when the span reads
// cleanly; on false, Entries holds the whole entries before the damage.
bool ReadEntries(const platform::File& Bundle, std::int64_t Start, std::int64_t Length, std::vector<Entry>& Entries);

// Writes the data of Found, an entry that a walk of Bundle (a bundle or a video holding one)
// gave, to a new file at OutPath, which appears only when complete and replaces any file or
// link there, as How allows; Bundle is only read. Fails, with nothing created or replaced,
// for data that runs past the end of Bundle or a write failure, and under Replace::Never for
// a file made at OutPath meanwhile (the message then is that cause alone: "it was created
// while extracting; nothing was replaced").
platform::Status ExtractAt(const platform::File& Bundle, const Entry& Found, const std::string& OutPath,
                           platform::NewFile::Replace How = platform::NewFile::Replace::Entry);

} // namespace bundle
