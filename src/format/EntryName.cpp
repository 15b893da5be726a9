/*
 * Decides whether stored name bytes are UTF-8 by stepping from one sequence to the next; a single
 * bad sequence anywhere sends the whole name through the code page.
 */
#include "format/EntryName.h"

#include "platform/Paths.h"

namespace bundle {

// `at` should be below text.size(): the lead byte is read before any bounds check, and at the end
// itself the string's terminating 0x00 would count as a one-byte sequence.
std::size_t Utf8SequenceLength(const std::string& text, std::size_t at)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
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
    // Has to precede the reads below: E2 82 at the end of the text gives length 3 with two bytes
    // left, so 0.
    if (at + length > text.size()) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
    return length;
}

bool IsValidUtf8(const std::string& text)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, at);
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

} // namespace bundle
