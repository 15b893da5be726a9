/*
 * Judges open files by a few bytes at their start or end, and a target by the limits of its file
 * system. The content checks and the note on end tags share one bounded read, which returns just
 * the bytes it got; nothing here writes, and results go back as a Status or as text.
 */
#include "ops/Inputs.h"

#include "format/Media.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace ops {

using platform::Quoted;
using platform::Status;

namespace {

// Up to `size` bytes of `file` from `at`; a read error gives what could be read.
std::vector<std::uint8_t> ReadSome(const platform::File& file, std::int64_t at, std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    std::size_t got = 0;
    if (!file.ReadAt(at, bytes.data(), size, got)) got = 0;
    // Shrinks to the count read, so that size() tells callers how much is real: a 3-byte file
    // asked for 4 gives 3, and a failed read gives none.
    bytes.resize(got);
    return bytes;
}

} // namespace

Status CheckRealMedia(const platform::File& Video)
{
    const std::vector<std::uint8_t> head = ReadSome(Video, 0, 4);
    if (media::IsRealMedia(head.data(), head.size())) return Status::Ok();
    return Status::Fail(Quoted(Video.Path()) + " is not a RealMedia file");
}

Status CheckNotMedia(const platform::File& Subtitle)
{
    const std::vector<std::uint8_t> head = ReadSome(Subtitle, 0, media::kHeadBytes);
    // Only a recognised media kind fails; content of no known kind passes, without being checked
    // as subtitle text.
    if (const auto kind = media::MediaKind(head.data(), head.size()))
        return Status::Fail("Can't add the subtitle " + Quoted(Subtitle.Path()) + ": it is " + *kind +
                            ", not a subtitle file");
    return Status::Ok();
}

std::string EndTagsNote(const platform::File& Video, std::int64_t VideoEnd, const std::string& Written)
{
    // Counts back from VideoEnd, not from the file's end, so that bytes after the video are never
    // searched; a video shorter than the tail is read from 0.
    const std::int64_t from = std::max<std::int64_t>(0, VideoEnd - static_cast<std::int64_t>(media::kTailBytes));
    const std::vector<std::uint8_t> tail = ReadSome(Video, from, static_cast<std::size_t>(VideoEnd - from));
    const std::vector<std::string> tags = media::EndTags(tail.data(), tail.size());
    if (tags.empty()) return "";
    std::string what = tags[0];
    for (std::size_t i = 1; i < tags.size(); ++i) what += " and " + tags[i];
    return "the video " + Quoted(Video.Path()) + " ends with " + what + "; programs that look for " +
           (tags.size() == 1 ? "it" : "them") + " at the end of " + Quoted(Written) + " no longer find " +
           (tags.size() == 1 ? "it" : "them") + " there (remove --all gives the video back as it was)";
}

Status CheckFileSystemHolds(const std::string& Verb, const std::string& Target, std::int64_t Length)
{
    const std::int64_t largest =
        platform::RulesOf(platform::FolderOf(Target), platform::Asking::SystemOnly).LargestFile;
    // A limit of 0 refuses nothing. The limit itself still fits: with 4294967295, that Length
    // passes and 4294967296 fails.
    if (largest == 0 || Length <= largest) return Status::Ok();
    return platform::Cannot(
        Verb, Target, "it would be " + std::to_string(Length) + " bytes; FAT file systems hold at most 4 GiB - 1");
}

} // namespace ops
