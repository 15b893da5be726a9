/*
 * Builds display text from a stored name in one pass: printable ASCII and whole UTF-8 sequences
 * are copied, other bytes go through Escaped.
 */
#include "ui/NameText.h"

#include "format/EntryName.h"

#include <cstdio>

namespace nametext {

namespace {

std::string Escaped(unsigned char Byte)
{
    // Room for the backslash, the x, two hex digits and the closing NUL: byte 0x0A gives \x0A.
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02X", Byte);
    return text;
}

} // namespace

std::string ShowName(const std::string& Stored)
{
    const std::string Name = bundle::NameText(Stored);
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
        const std::size_t length = bundle::Utf8SequenceLength(Name, at);
        // Only the lead is escaped, and the scan resumes at the very next byte.
        if (length == 0) {
            shown += Escaped(lead);
            ++at;
            continue;
        }
        shown.append(Name, at, length);
        at += length;
    }
    return shown;
}

} // namespace nametext
