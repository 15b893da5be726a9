/*
 * Checks how a file is recognised by its first bytes and which tags are found at its end. Both
 * tests run tables of byte strings through Raw(), which passes them on as pointer and length, and
 * name the failing row.
 */
#include "format/Media.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// The pointer is valid only while the string lives. A literal passed here makes a temporary that
// lasts to the end of the full expression.
const std::uint8_t* Raw(const std::string& bytes) { return reinterpret_cast<const std::uint8_t*>(bytes.data()); }

std::optional<std::string> KindOf(const std::string& head) { return media::MediaKind(Raw(head), head.size()); }

TEST(Media, TellsTheMediaFilesASubtitleMustNotBe)
{
    // Sync bytes stand at 0, 188 and 376, which 400 bytes just have room for. notTs loses only the
    // third, so two in step are not enough.
    std::string ts(400, 'x');
    ts[0] = ts[188] = ts[376] = 0x47;
    std::string notTs = ts;
    notTs[376] = 'x';
    // The length is given because the literal starts with 0x00, where a plain conversion would
    // stop.
    const std::string mp4 = std::string("\0\0\0\x18", 4) + "ftypisom";
    struct Case {
        const char* what;
        std::string head;
        std::optional<std::string> kind;
    };
    const Case cases[] = {
        {"RealMedia", ".RMF\0\0\0\x12", "a RealMedia file"},
        {"AVI", "RIFF\x10\0\0\0AVI ", "a RIFF (AVI or WAVE) file"},
        {"Matroska", "\x1A\x45\xDF\xA3\x01", "a Matroska or WebM file"},
        {"MP4", mp4, "an MP4 or QuickTime file"},
        {"MPEG-TS", ts, "an MPEG transport stream"},
        {"Ogg", "OggS\0\x02", "an Ogg file"},
        {"FLV", "FLV\x01\x05", "a Flash video"},
        // A VobSub .sub is an MPEG program stream: a subtitle.
        {"MPEG-PS", std::string("\0\0\x01\xBA", 4) + "rest", std::nullopt},
        {"sync bytes not 188 apart", notTs, std::nullopt},
        {"SubRip text", "1\n00:00:01,000 --> 00:00:02,000\nHello\n", std::nullopt},
        {"SSA text", "[Script Info]\n", std::nullopt},
        {"FLV of another version", "FLV\x02", std::nullopt},
        {"a signature cut short", "OggS", "an Ogg file"},
        {"shorter than any signature", "RI", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(KindOf(c.head), c.kind) << c.what;
    EXPECT_TRUE(media::IsRealMedia(Raw(".RMF"), 4));
    EXPECT_FALSE(media::IsRealMedia(Raw(".rmf"), 4));
    EXPECT_FALSE(media::IsRealMedia(Raw(".RM"), 3));
}

TEST(Media, FindsTheTagsThatStandAtTheVeryEnd)
{
    // The tag is 3 + 125 = 128 bytes and the footer 4 + 8 = 12.
    const std::string id3 = "TAG" + std::string(125, 't');
    const std::string footer = "RMJE" + std::string(8, '\0');
    const std::string video = testsupport::VideoBytes(200);
    struct Case {
        const char* what;
        std::string tail;
        std::vector<std::string> tags;
    };
    // Tags are listed from the end of the file backwards, so ID3v1 comes before the metadata it
    // follows.
    const Case cases[] = {
        {"no tags", video, {}},
        {"ID3v1", video + id3, {"an ID3v1 tag"}},
        {"metadata footer", video + footer, {"RealMedia metadata"}},
        {"metadata, then ID3v1", video + footer + id3, {"an ID3v1 tag", "RealMedia metadata"}},
        {"a tag not at the end", video + id3 + "x", {}},
        {"only the tag itself", id3, {"an ID3v1 tag"}},
        {"too short for a tag", "TAG", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(media::EndTags(Raw(c.tail), c.tail.size()), c.tags) << c.what;
}

} // namespace
