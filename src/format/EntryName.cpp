#include "format/EntryName.h"

#include <utility>

#include <algorithm>

#include "format/Bundle.h"
#include "platform/Paths.h"

namespace bundle {

std::size_t Utf8SequenceLength(const std::string& Text, std::size_t Start)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(Text[Start + k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;  // no overlong forms
        if (lead == 0xED) high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (Start + length > Text.size()) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
    return length;
}

bool IsValidUtf8(const std::string& Text)
{
    for (std::size_t at = 0; at < Text.size();) {
        const std::size_t length = Utf8SequenceLength(Text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string NameText(const std::string& Stored)
{
    if (IsValidUtf8(Stored)) return Stored;
    return platform::CodePageText(Stored);
}

bool NameMatches(const std::string& Stored, const std::string& Given)
{
    return SameName(Stored, Given) || (!IsValidUtf8(Stored) && SameName(NameText(Stored), Given));
}

NameLookup::NameLookup(const std::vector<std::string>& StoredNames, std::string Given)
    : given_(std::move(Given)),
      byText_(std::none_of(StoredNames.begin(), StoredNames.end(),
                           [&](const std::string& stored) { return SameName(stored, given_); }))
{
}

bool NameLookup::Matches(const std::string& Stored) const
{
    return byText_ ? NameMatches(Stored, given_) : SameName(Stored, given_);
}

std::string EscapedText(const std::string& Text, C1Controls C1)
{
    std::string shown;
    auto escape = [&](unsigned char byte) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        ((shown += "\\x") += kHex[byte >> 4]) += kHex[byte & 0xF];
    };
    for (std::size_t at = 0; at < Text.size();) {
        const auto lead = static_cast<unsigned char>(Text[at]);
        const std::size_t length = Utf8SequenceLength(Text, at);
        // U+0080 to U+009F are the two bytes C2 80 to C2 9F.
        const bool c1 = length == 2 && lead == 0xC2 && static_cast<unsigned char>(Text[at + 1]) < 0xA0;
        const std::size_t bytes = length == 0 ? 1 : length;
        if (length == 0 || lead < 0x20 || lead == 0x7F || (c1 && C1 == C1Controls::Escape)) {
            for (std::size_t k = 0; k < bytes; ++k) escape(static_cast<unsigned char>(Text[at + k]));
        } else {
            shown.append(Text, at, bytes);
        }
        at += bytes;
    }
    return shown;
}

} // namespace bundle
