#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the first and last bytes of a file say it is: the signatures of the media formats a
// subtitle file must not be, and the tags that RealMedia files may carry at their very end.
namespace media {

// How many bytes of a file's start MediaKind looks at: the third MPEG-TS sync byte is at 376.
inline constexpr std::size_t kHeadBytes = 377;

// True when the head starts with the RealMedia signature ".RMF".
bool IsRealMedia(const std::uint8_t* Head, std::size_t Size);

// The kind of media file the head belongs to ("a RealMedia file", "a RIFF (AVI or WAVE)
// file", "a Matroska or WebM file", "an MP4 or QuickTime file", "an MPEG transport stream",
// "an Ogg file", "a Flash video"); none for anything else. An MPEG program stream is none:
// a VobSub .sub is one.
std::optional<std::string> MediaKind(const std::uint8_t* Head, std::size_t Size);

// How many bytes of a file's end EndTags looks at: an ID3v1 tag and a metadata footer.
inline constexpr std::size_t kTailBytes = 128 + 12;

// What stands at the very end of a video whose last bytes are Tail (the last Size bytes)
// and that programs look for there: "an ID3v1 tag" ("TAG" opening the last 128 bytes),
// "RealMedia metadata" (an "RMJE" footer opening the last 12 bytes, or the 12 before an
// ID3v1 tag).
std::vector<std::string> EndTags(const std::uint8_t* Tail, std::size_t Size);

} // namespace media
