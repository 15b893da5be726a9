/*
 * Checks how LoadAttachment finds the subtitle bundle in a video, copies it to the extracted file
 * and lists its entry names. Most videos are put together by hand from pattern bytes, a chunk and
 * perhaps a trailer; two tests use the output of MuxVideo instead. A sound trailer gives the
 * chunk's position directly, and without one the chunk is searched for from the end of the file.
 * The fixture's two Expect helpers hold the contract: a failed load leaves the name list and the
 * extracted file alone, while a successful one replaces both.
 */
#include "container/mdlAttachment.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace mdlAttachment;
using testsupport::Bytes;
using testsupport::PatternBytes;
using testsupport::ReadFile;
using testsupport::RecordingReporter;
using testsupport::WriteFile;
using testsupport::AsString;
using testsupport::BundleEntry;

namespace fs = std::filesystem;

// Puts a header with the matching size before the bundle. Tests that need a wrong size write the
// header bytes by hand.
std::string Chunk(const std::string& bundle)
{
    return AsString(ChunkHeader(static_cast<std::uint32_t>(bundle.size()))) + bundle;
}

std::string Trailer(std::uint64_t offset) { return AsString(LocatorTrailer(offset)); }

// Adds to the end without truncating, which lets a test grow a huge file without holding it in
// memory. A failed ASSERT leaves only this helper, not the test that called it.
void Append(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good());
}

// Gives each test its own folder tree and an extracted file that already says "previous", so that
// both an unwanted write and a missing one can be seen. The video path is only chosen here; the
// tests create the file.
class Loading : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* sub : {"prog", "work", "tmp", "src"}) fs::create_directory(root / sub);
        // The temporary folder is the only one given with a closing slash.
        places = {root / "prog", root / "work", root / "tmp" + "/"};
        video = root / "src/clip.rmvb";
        WriteFile(Extracted(), "previous");
    }

    std::string Extracted() const { return places.Work + "/" + kExtractedName; }

    // Loads `video` into names that start as {"previous"}; expects the not-found answer,
    // told once, with the list and "extracted.tmp" as they were.
    void ExpectNotFound()
    {
        std::vector<std::string> names{"previous"};
        RecordingReporter report;
        const host::Status status = LoadAttachment(video, names, places, report);
        EXPECT_FALSE(status.IsOk());
        EXPECT_EQ(status.Message(), kNotFoundMessage);
        EXPECT_EQ(report.messages, std::vector<std::string>{kNotFoundMessage});
        EXPECT_EQ(names, std::vector<std::string>{"previous"});
        EXPECT_EQ(ReadFile(Extracted()), "previous");
    }

    // Expects success without any report, and the extracted file byte for byte equal to the
    // bundle. The names go back to the caller to compare; since the list starts with "previous", a
    // load that appended instead of replacing would show. The extracted file isn't reset here, so
    // a test that loads the same bundle twice has to do that itself.
    std::vector<std::string> ExpectLoaded(const std::string& bundle)
    {
        std::vector<std::string> names{"previous"};
        RecordingReporter report;
        const host::Status status = LoadAttachment(video, names, places, report);
        EXPECT_TRUE(status.IsOk()) << status.Message();
        EXPECT_TRUE(report.messages.empty());
        // Compared inside EXPECT_TRUE so that a failure prints one short line and not two bundles,
        // which can be over 1 MiB.
        EXPECT_TRUE(ReadFile(Extracted()) == bundle) << "extracted.tmp differs";
        return names;
    }

    testsupport::TempDir root;
    host::Folders places;
    std::string video;
};

// Takes the whole way round: MuxVideo packs the subtitles and leaves the bundle in the work
// folder, and loading the video must give exactly those bytes. The names are deliberately not in
// alphabetical order, so a sorted list would fail.
TEST_F(Loading, ReadsBackWhatMuxWrote)
{
    const std::string input = root / "src/in.rm";
    WriteFile(input, PatternBytes(2097152 * 2 + 3));
    std::vector<std::string> subtitles;
    for (const char* name : {"b.srt", "a.ssa", "c.sub"}) {
        subtitles.push_back(root / "src" + "/" + name);
        // The first letter of the name seeds the pattern, so the three files differ and mixed-up
        // entries would change the bundle.
        WriteFile(subtitles.back(), PatternBytes(3000, static_cast<std::uint32_t>(name[0])));
    }
    RecordingReporter muxReport;
    ASSERT_TRUE(MuxVideo(subtitles, input, video, places, muxReport).IsOk());

    const std::string packed = ReadFile(places.Work + "/" + kBundleName);
    EXPECT_EQ(ExpectLoaded(packed), (std::vector<std::string>{"b.srt", "a.ssa", "c.sub"}));
}

// An empty path counts as nothing to do: success, no message, and the old list and file stay.
TEST_F(Loading, EmptyPathChangesNothing)
{
    std::vector<std::string> names{"previous"};
    RecordingReporter report;
    EXPECT_TRUE(LoadAttachment("", names, places, report).IsOk());
    EXPECT_TRUE(report.messages.empty());
    EXPECT_EQ(names, std::vector<std::string>{"previous"});
    EXPECT_EQ(ReadFile(Extracted()), "previous");
}

TEST_F(Loading, UnreadableVideoIsNamed)
{
    // A named pipe without a writer must be refused, not waited on.
    const std::string pipe = root / "src/pipe.rmvb";
    // Opening a pipe for reading normally blocks until a writer appears, so without a check
    // beforehand this test would hang instead of failing.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& bad : {std::string(root / "src/missing.rmvb"), std::string(root / "src"), pipe}) {
        SCOPED_TRACE(bad);
        std::vector<std::string> names{"previous"};
        RecordingReporter report;
        const host::Status status = LoadAttachment(bad, names, places, report);
        EXPECT_FALSE(status.IsOk());
        EXPECT_NE(status.Message().find("\"" + bad + "\""), std::string::npos) << status.Message();
        EXPECT_EQ(report.messages, std::vector<std::string>{status.Message()});
        EXPECT_EQ(names, std::vector<std::string>{"previous"});
        EXPECT_EQ(ReadFile(Extracted()), "previous");
    }
}

// The chunk in the body is sound, but 36 trailer bytes follow it. Its size therefore stops short
// of the file's end, and the search used for files without a trailer must not accept it either.
TEST_F(Loading, DamagedTrailersAreNotFound)
{
    const std::string body = PatternBytes(500) + Chunk(BundleEntry("a.srt", "data"));
    const std::uint64_t end = body.size() + kTrailerSize;
    std::string lowerMarker = Trailer(500);
    lowerMarker.replace(4, 8, "subtitle");
    std::string nonHex = Trailer(500);
    nonHex[30] = 'G';
    std::string spaced = Trailer(500);
    spaced[16] = ' ';
    struct Case {
        const char* what;
        std::string bytes;
    };
    // A trailer needs room for a 10-byte header and itself, 46 bytes from the offset to the end.
    // With end - 45 the bundle would have -1 bytes. With ~0 - 40, adding 46 wraps around to 5,
    // which would look like a position well inside the file if the sum were checked without regard
    // to overflow.
    std::vector<Case> cases = {
        {"lower-case marker", body + lowerMarker},
        {"non-hex digit", body + nonHex},
        {"space before the digits", body + spaced},
        {"offset at the end", body + Trailer(end)},
        {"offset past the end", body + Trailer(end + 1000)},
        {"offset inside the trailer", body + Trailer(end - 30)},
        {"offset leaving a negative bundle", body + Trailer(end - 45)},
        {"largest offset", body + Trailer(~0ULL)},
        {"offset whose sum wraps around", body + Trailer(~0ULL - 40)},
        {"only a trailer", Trailer(0)},
    };
    // Covers the lengths 0 to 35, where reading a whole trailer back from the end would start
    // before the file does.
    for (std::size_t length = 0; length < kTrailerSize; ++length)
        cases.push_back({"short file", PatternBytes(length, static_cast<std::uint32_t>(length))});
    // Drops the first FF byte, which leaves 35 bytes that would otherwise form a trailer.
    cases.push_back({"short trailer tail", Trailer(0).substr(1)});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(c.bytes.size()) + " bytes");
        WriteFile(video, c.bytes);
        ExpectNotFound();
    }
}

// Once the trailer has located the chunk, a bad bundle is no failure: its bytes are still copied
// out and the list holds what could be read. The entry with size -5 is itself listed, because its
// name is intact; reading stops after it.
TEST_F(Loading, DamagedBundleListsTheEntriesBeforeTheDamage)
{
    struct Case {
        const char* what;
        std::string bundle;
        std::vector<std::string> names;
    };
    // An empty bundle puts the offset exactly 46 bytes before the end, one more than the refused
    // case above. It loads as an empty list, so "previous" must go.
    const Case cases[] = {
        {"the smallest room the trailer allows", "", {}},
        {"bytes that are no bundle", "no terminator here", {}},
        {"an entry with a negative size after a sound one", BundleEntry("a.srt", "xyz") + "b.ssa" + '\0' + "-5" + '\0',
         {"a.srt", "b.ssa"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(video, PatternBytes(500) + Chunk(c.bundle) + Trailer(500));
        EXPECT_EQ(ExpectLoaded(c.bundle), c.names);
    }
}

TEST_F(Loading, FindsTheChunkOfAFileWithoutTrailer)
{
    const std::string bundle = BundleEntry("a.srt", "one") + BundleEntry("b.ssa", "two");
    // The video bytes hold ".SUB" too, with a size that doesn't reach the end.
    const std::string videoBytes = PatternBytes(5000) + ".SUB" + Bytes({0, 0, 0, 20}) + PatternBytes(300, 2);
    WriteFile(video, videoBytes + Chunk(bundle));
    EXPECT_EQ(ExpectLoaded(bundle), (std::vector<std::string>{"a.srt", "b.ssa"}));
}

TEST_F(Loading, ChunkHeaderAcrossReadBlocksIsFound)
{
    // The tail is read backwards in blocks of 1 MiB: the chunk is sized so that its header
    // starts from just inside the last block to wholly before it.
    const std::size_t block = 1 << 20;
    // The data sizes run from 1,048,548 to 1,048,558. They all have seven decimal digits, so the
    // size text keeps its length and every step moves the header by exactly one byte.
    for (std::size_t before = 0; before <= 10; ++before) {
        SCOPED_TRACE(before);
        const std::string data = PatternBytes(block + before - 28, 3);
        const std::string bundle = BundleEntry("big.srt", data);
        WriteFile(video, PatternBytes(2000) + Chunk(bundle));
        EXPECT_EQ(ExpectLoaded(bundle), std::vector<std::string>{"big.srt"});
    }
}

TEST_F(Loading, TakesTheQualifyingChunkNearestTheEnd)
{
    // An entry whose data ends with a chunk of its own: both headers reach the end of the
    // file and both bundles read cleanly; the inner one is nearer the end.
    const std::string inner = BundleEntry("inner.srt", "x");
    const std::string outer = BundleEntry("outer.bin", PatternBytes(40) + Chunk(inner));
    WriteFile(video, PatternBytes(100) + Chunk(outer));
    // The extracted file must hold the inner bundle alone, so the search has to stop at the first
    // match from the end.
    EXPECT_EQ(ExpectLoaded(inner), std::vector<std::string>{"inner.srt"});
}

// Without a trailer the rules are stricter: the size must reach the end of the file exactly and
// the bytes must read as a bundle. A chunk followed by "tail" ends four bytes early, and one with
// its last byte cut off points one byte past the end.
TEST_F(Loading, ChunkLikeBytesWithoutTrailerAreNotFound)
{
    const std::string bundle = BundleEntry("a.srt", "data");
    const std::string garbage = PatternBytes(200, 4);
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The garbage case stores 200 + 10 = 210, which fits the single size byte written there. The
    // header alone has a size that does reach the end, yet its empty bundle is refused here,
    // although a trailer would make it acceptable.
    const Case cases[] = {
        {"plain video", PatternBytes(100000)},
        {"chunk followed by more bytes", PatternBytes(1000) + Chunk(bundle) + "tail"},
        {"chunk one byte short of the end", PatternBytes(1000) + Chunk(bundle).substr(0, Chunk(bundle).size() - 1)},
        {"size reaching the end over bytes that are no bundle",
         PatternBytes(1000) + ".SUB" + Bytes({0, 0, 0, static_cast<int>(garbage.size() + 10), 0, 0}) + garbage},
        {"size that counts too little",
         PatternBytes(1000) + ".SUB" + Bytes({0, 0, 0, static_cast<int>(bundle.size() + 9), 0, 0}) + bundle},
        {"lower-case identifier", PatternBytes(1000) + ".sub" + Chunk(bundle).substr(4)},
        {"header alone", ".SUB" + Bytes({0, 0, 0, 10, 0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(video, c.bytes);
        ExpectNotFound();
    }
}

TEST_F(Loading, VideosBeyondFourGibibytesUseTheirWholeOffset)
{
    const std::string bundle = BundleEntry("far.srt", "far away");
    // 4 GiB + 123 is 4,294,967,419. Cut to 32 bits it would become 123, so a narrowed offset or
    // seek would land near the start of the file.
    const std::int64_t videoLength = (std::int64_t{4} << 30) + 123;
    for (bool withTrailer : {true, false}) {
        SCOPED_TRACE(withTrailer);
        WriteFile(video, "");
        // Growing the file this way fills it with zeros without writing them out, and on file
        // systems with sparse files it takes hardly any disk space.
        fs::resize_file(video, static_cast<std::uintmax_t>(videoLength));
        Append(video, Chunk(bundle) + (withTrailer ? Trailer(static_cast<std::uint64_t>(videoLength)) : ""));
        EXPECT_EQ(ExpectLoaded(bundle), std::vector<std::string>{"far.srt"});
    }
}

// Interoperability with a real RealMedia file made by FFmpeg: the attachment must not change
// a single decoded frame, and must be found again with and without its trailer.
bool RunShell(const std::string& command) { return std::system(command.c_str()) == 0; }

// FFmpeg's checksum of every decoded frame of every stream, with its stream headers.
std::string FrameSums(const std::string& path, const std::string& sums)
{
    // An empty result stands for a failed run. Two failures would compare equal, so the caller has
    // to check that there are frames.
    if (!RunShell("ffmpeg -nostdin -v error -i '" + path + "' -map 0 -f framemd5 -y '" + sums + "'")) return "";
    return ReadFile(sums);
}

std::size_t FrameLines(const std::string& sums)
{
    std::istringstream in(sums);
    std::size_t frames = 0;
    // Lines starting with '#' are the stream headers; the comparison adds 1 for each other line
    // that isn't empty.
    for (std::string line; std::getline(in, line);) frames += !line.empty() && line[0] != '#';
    return frames;
}

TEST_F(Loading, RealMediaFromFfmpegKeepsItsFramesAndItsAttachment)
{
    if (!RunShell("command -v ffmpeg >/dev/null 2>&1")) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string input = root / "src/in.rm";
    ASSERT_TRUE(RunShell("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=160x120:rate=10 -f lavfi "
                    "-i sine=frequency=440:sample_rate=8000 -t 2 -c:v rv20 -c:a real_144 -ar 8000 -ac 1 "
                    "-f rm -y '" + input + "'"));
    const std::string subtitle = root / "src/clip.srt";
    WriteFile(subtitle, "1\n00:00:00,000 --> 00:00:01,500\nHello\n");

    RecordingReporter report;
    ASSERT_TRUE(MuxVideo({subtitle}, input, video, places, report).IsOk());
    const std::string before = FrameSums(input, root / "in.md5");
    // Two seconds at 10 frames a second give only 20 video frames, so passing 100 needs the audio
    // frames as well. It also rules out that both sums are empty because ffmpeg failed.
    ASSERT_GT(FrameLines(before), 100u);
    EXPECT_EQ(FrameSums(video, root / "out.md5"), before);

    const std::string packed = ReadFile(places.Work + "/" + kBundleName);
    EXPECT_EQ(ExpectLoaded(packed), std::vector<std::string>{"clip.srt"});

    const std::string muxed = ReadFile(video);
    // Cutting off the trailer leaves the chunk at the very end, where the backward search must
    // find it.
    WriteFile(video, muxed.substr(0, muxed.size() - kTrailerSize));
    // The previous load left the same bundle in this file; without the reset the next check would
    // pass even if nothing were written.
    WriteFile(Extracted(), "previous");
    EXPECT_EQ(ExpectLoaded(packed), std::vector<std::string>{"clip.srt"});

    // The plain file holds RealMedia chunks but no attachment.
    fs::copy_file(input, video, fs::copy_options::overwrite_existing);
    WriteFile(Extracted(), "previous");
    ExpectNotFound();
}

} // namespace
