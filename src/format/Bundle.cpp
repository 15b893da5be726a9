#include "format/Bundle.h"

#include "platform/Copier.h"
#include "platform/File.h"
#include "platform/NewFile.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace bundle {

namespace {

using platform::Status;

// Names and size texts are found in windows of this many bytes, so a field and its 0x00
// terminator must fit in one window.
constexpr std::size_t kWindow = 256;
static_assert(kLongestName + 1 == kWindow, "a longest name and its 0x00 fill one window");

// Reads the window at `at` (fewer bytes before `end`) and takes the bytes before its first
// 0x00 as the field; none when the window holds no 0x00 or starts at the end.
Status ReadField(const platform::File& bundle, std::int64_t at, std::int64_t end, std::optional<std::string>& field)
{
    // Cleared first, so Ok with no field means that no terminated text was found, while a failed
    // status means that the read itself failed.
    field.reset();
    if (at >= end) return Status::Ok();
    const auto size = static_cast<std::size_t>(std::min<std::int64_t>(kWindow, end - at));
    char window[kWindow];
    std::size_t got = 0;
    if (Status s = bundle.ReadAt(at, window, size, got); !s) return s;
    // Only the bytes actually read are searched; the rest of the window is uninitialized and could
    // hold a stray 0x00.
    const char* zero = std::find(window, window + got, '\0');
    if (zero != window + got) field = std::string(window, static_cast<std::size_t>(zero - window));
    return Status::Ok();
}

// A size text is a non-negative decimal number within the signed 32-bit range. Leading
// zeros are never written but still read as a number ("007" is 7): the text is decimal.
std::optional<std::int64_t> ParseSize(const std::string& text)
{
    // Without this check an empty text would pass the loop and count as size 0.
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Checked after every digit, so value is at most kLargestSize before the next
        // multiplication and a long run of digits can't overflow it.
        if (value > kLargestSize) return std::nullopt;
    }
    return value;
}

} // namespace

// At most 255 bytes, so that the name and its 0x00 fit the window ReadField searches. A 0x00
// inside the name would end it early and make the rest read as the size text. An empty name fits.
bool NameFits(const std::string& Name) { return Name.size() <= kLongestName && Name.find('\0') == std::string::npos; }

bool SizeFits(std::int64_t Size) { return Size >= 0 && Size <= kLargestSize; }

bool SameName(const std::string& First, const std::string& Second)
{
    if (First.size() != Second.size()) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < First.size(); ++i)
        if (lower(First[i]) != lower(Second[i])) return false;
    return true;
}

// For "a.srt" and 12 this gives 6 + 2 + 1 = 9 bytes. Read back at offset 0, the size text starts
// at 6, the data at 9, and the next entry at 21.
std::string EntryHeader(const std::string& Name, std::int64_t Size)
{
    std::string header = Name;
    header.push_back('\0');
    header += std::to_string(Size);
    header.push_back('\0');
    return header;
}

// Ok covers three outcomes: no Name when no terminated name was found, Name alone when the size
// text is missing or invalid, and Whole when both were read. Whether the data fits before End is
// left to Walk.
Status ReadEntryHeader(const platform::File& Bundle, std::int64_t Start, std::int64_t End, HeaderRead& Read)
{
    Read = HeaderRead{};
    if (Status s = ReadField(Bundle, Start, End, Read.Name); !s || !Read.Name) return s;
    const std::int64_t sizeText = Start + static_cast<std::int64_t>(Read.Name->size()) + 1;
    std::optional<std::string> text;
    if (Status s = ReadField(Bundle, sizeText, End, text); !s || !text) return s;
    const std::optional<std::int64_t> size = ParseSize(*text);
    if (!size) return Status::Ok();
    Read.Whole = Entry{*Read.Name, Start, sizeText + static_cast<std::int64_t>(text->size()) + 1, *size};
    return Status::Ok();
}

Status Walk(const platform::File& Bundle, std::int64_t Start, std::int64_t Length,
            const std::function<bool(const Entry&)>& Visit, WalkEnd& End)
{
    End = WalkEnd{};
    // Written as a subtraction because Start + Length could overflow. An empty or invalid range
    // returns Ok without setting Clean, so ReadsCleanly reports false for it.
    if (Start < 0 || Length <= 0 || Length > std::numeric_limits<std::int64_t>::max() - Start) return Status::Ok();
    const std::int64_t end = Start + Length;
    for (std::int64_t at = Start;;) {
        HeaderRead read;
        if (Status s = ReadEntryHeader(Bundle, at, end, read); !s) return s;
        // A header that can't be parsed and data that runs past the end both stop the walk here,
        // since the next entry can't be located. Torn stays empty if not even the name was
        // readable.
        if (!read.Whole || read.Whole->Data + read.Whole->Size > end) {
            End.Torn = read.Name;
            return Status::Ok();
        }
        const Entry& entry = *read.Whole;
        // A visitor that stops on the last entry still yields Stopped, not Clean.
        if (Visit && !Visit(entry)) {
            End.Stopped = true;
            return Status::Ok();
        }
        // An entry takes at least three bytes (two 0x00 and one digit), so the walk always
        // advances. Bytes left after the last entry are parsed as another header.
        at = entry.Data + entry.Size;
        if (at == end) {
            End.Clean = true;
            return Status::Ok();
        }
    }
}

bool ReadsCleanly(const platform::File& Bundle, std::int64_t Start, std::int64_t Length)
{
    WalkEnd end;
    return Walk(Bundle, Start, Length, nullptr, end) && end.Clean;
}

// On false, Entries still holds the whole entries found before the walk ended.
bool ReadEntries(const platform::File& Bundle, std::int64_t Start, std::int64_t Length, std::vector<Entry>& Entries)
{
    Entries.clear();
    WalkEnd end;
    const Status walked = Walk(
        Bundle, Start, Length,
        [&](const Entry& entry) {
            Entries.push_back(entry);
            return true;
        },
        end);
    return walked && end.Clean;
}

Status ExtractAt(const platform::File& Bundle, const Entry& Found, const std::string& OutPath,
                 platform::NewFile::Replace How)
{
    platform::NewFile out;
    auto taken = [&](const Status& failed) {
        return out.Taken() ? Status::Fail("it was created while extracting; nothing was replaced") : failed;
    };
    if (Status s = out.Create(OutPath, How); !s) return taken(s);
    if (Status s = platform::Copier(Bundle, out.Handle(), OutPath, kPiece).Copy(Found.Data, 0, Found.Size); !s)
        return s;
    if (Status s = out.Commit(); !s) return taken(s);
    return Status::Ok();
}

} // namespace bundle
