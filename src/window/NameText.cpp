/*
 * Turns the raw bytes of a name into displayable text. ShowName walks the name once, copying
 * printable ASCII and whole UTF-8 sequences and handing other bytes to Escaped one at a time.
 * SequenceLength decides what counts as a sequence and needs an index inside the name.
 */
#include "window/NameText.h"

#include <cstdio>

namespace nametext {

namespace {

// Length of the valid UTF-8 sequence at Name[At], 0 when there is none.
std::size_t SequenceLength(const std::string& Name, std::size_t At)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(Name[At + k]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    // C0 and C1 are left out because they could only start overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;  // no overlong forms
        if (lead == 0xED) high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 8F BF BF would spell U+FFFF, which fits in three bytes.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    // Must precede byte(1): a sequence cut off by the end of the name is invalid.
    if (At + length > Name.size()) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
    return length;
}

std::string Escaped(unsigned char Byte)
{
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02X", Byte);
    return text;
}

} // namespace

std::string ShowName(const std::string& Name)
{
    std::string shown;
    std::size_t at = 0;
    while (at < Name.size()) {
        const auto lead = static_cast<unsigned char>(Name[at]);
        if (lead < 0x80) {
            if (lead < 0x20 || lead == 0x7F)
                shown += Escaped(lead);
            else
                shown += static_cast<char>(lead);
            ++at;
            continue;
        }
        const std::size_t length = SequenceLength(Name, at);
        if (length == 0) {
            shown += Escaped(lead);
            // Skips the lead alone, so E2 41 becomes \xE2 followed by A.
            ++at;
            continue;
        }
        shown.append(Name, at, length);
        at += length;
    }
    return shown;
}

} // namespace nametext
