/*
 * Recognises media files by comparing fixed byte strings at fixed offsets; the comparisons, except
 * the transport stream one, go through StartsWith, which answers false when the buffer is too
 * short for the text.
 */
#include "format/Media.h"

#include <cstring>

namespace media {

namespace {

// Text ends at its first 0x00, so a signature containing that byte would be compared only up to
// it.
bool StartsWith(const std::uint8_t* Bytes, std::size_t Size, std::size_t At, const char* Text)
{
    const std::size_t length = std::strlen(Text);
    return At + length <= Size && std::memcmp(Bytes + At, Text, length) == 0;
}

} // namespace

bool IsRealMedia(const std::uint8_t* Head, std::size_t Size) { return StartsWith(Head, Size, 0, ".RMF"); }

std::optional<std::string> MediaKind(const std::uint8_t* Head, std::size_t Size)
{
    if (IsRealMedia(Head, Size)) return "a RealMedia file";
    if (StartsWith(Head, Size, 0, "RIFF")) return "a RIFF (AVI or WAVE) file";
    if (StartsWith(Head, Size, 0, "\x1A\x45\xDF\xA3")) return "a Matroska or WebM file";
    if (StartsWith(Head, Size, 4, "ftyp")) return "an MP4 or QuickTime file";
    // Three matches 188 bytes apart are needed because a single 0x47 is also the letter G.
    if (Size > 376 && Head[0] == 0x47 && Head[188] == 0x47 && Head[376] == 0x47) return "an MPEG transport stream";
    if (StartsWith(Head, Size, 0, "OggS")) return "an Ogg file";
    if (StartsWith(Head, Size, 0, "FLV\x01")) return "a Flash video";
    return std::nullopt;
}

std::vector<std::string> EndTags(const std::uint8_t* Tail, std::size_t Size)
{
    std::vector<std::string> tags;
    const bool id3 = Size >= 128 && StartsWith(Tail, Size, Size - 128, "TAG");
    if (id3) tags.push_back("an ID3v1 tag");
    const std::size_t footer = id3 ? 128 + 12 : 12;
    // Size is unsigned, so it is tested first: for a tail shorter than the footer, Size - footer
    // would wrap round.
    if (Size >= footer && StartsWith(Tail, Size, Size - footer, "RMJE")) tags.push_back("RealMedia metadata");
    return tags;
}

} // namespace media
