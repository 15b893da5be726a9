#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Entry names are stored as bytes. Both builds write them as UTF-8 (ASCII names, the common
// case, are the same in every encoding); a stored name that is not valid UTF-8 came from an
// older writer that used a Windows code page.
namespace bundle {

// Length of the valid UTF-8 sequence that starts at text[at] (1 for ASCII), 0 when there is
// none: a stray continuation byte, an overlong form, a surrogate, a value above U+10FFFF or
// a sequence cut short by the end.
std::size_t Utf8SequenceLength(const std::string& Text, std::size_t Start);

bool IsValidUtf8(const std::string& Text);

// The stored name as UTF-8 text, for display and for the file name it is extracted under:
// valid UTF-8 as it is, anything else decoded with the system's legacy code page
// (platform::CodePageText). Lookups in the bundle keep using the stored bytes.
std::string NameText(const std::string& Stored);

// True when a NAME the user gave names the stored name: as its bytes, or as its text where
// that was decoded from a code page (both as SameName compares, A-Z in either case).
bool NameMatches(const std::string& Stored, const std::string& Given);

// How a NAME the user gave is looked up among the stored names: by its bytes alone where some
// stored name is those bytes (as SameName compares), else also by the text of the names
// decoded from a code page (NameMatches). So a name given by its bytes, as the window gives
// it, never also takes another entry whose text reads the same.
class NameLookup {
public:
    NameLookup(const std::vector<std::string>& StoredNames, std::string Given);
    bool Matches(const std::string& Stored) const;

private:
    std::string given_;
    bool byText_;
};

// Whether EscapedText also shows the C1 controls (U+0080 to U+009F) escaped: a terminal
// takes some of them for commands (U+009B begins one, as ESC [ does); a window's list
// draws text and acts on none.
enum class C1Controls { Keep, Escape };

// Text with every byte that is not part of a valid UTF-8 sequence, every C0 control, DEL
// and, as C1 says, the C1 controls shown as \xHH (each of their bytes), so that nothing in
// a name stays invisible or acts on what shows it.
std::string EscapedText(const std::string& Text, C1Controls C1);

} // namespace bundle
