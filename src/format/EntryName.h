#pragma once

#include <cstddef>
#include <string>

// Entry names are stored as bytes. Both builds write them as UTF-8 (ASCII names, the common
// case, are the same in every encoding); a stored name that is not valid UTF-8 came from an
// older writer that used a Windows code page.
namespace bundle {

// Length of the valid UTF-8 sequence that starts at text[at] (1 for ASCII), 0 when there is
// none: a stray continuation byte, an overlong form, a surrogate, a value above U+10FFFF or
// a sequence cut short by the end.
std::size_t Utf8SequenceLength(const std::string& text, std::size_t at);

bool IsValidUtf8(const std::string& text);

// The stored name as UTF-8 text, for display and for the file name it is extracted under:
// valid UTF-8 as it is, anything else decoded with the system's legacy code page
// (platform::CodePageText). Lookups in the bundle keep using the stored bytes.
std::string NameText(const std::string& Stored);

} // namespace bundle
