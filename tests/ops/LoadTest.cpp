/*
 * Checks that a video's attachment is found, copied into a work file and listed, and that a failed
 * load leaves the caller's earlier one alone. Most tests write a video's bytes and then call a
 * fixture helper that loads it over an earlier attachment, so success and failure are both
 * measured against existing state. The chunk is reached either through a trailer that gives its
 * offset or, without one, as a chunk that ends with the file. Behind a trailer a damaged bundle
 * still loads and is marked, while without one it counts as not found.
 */
#include "ops/Load.h"
#include "format/Attachment.h"
#include "ops/BundlePlan.h"
#include "ops/Edit.h"
#include "ops/Extract.h"
#include "ops/Locate.h"
#include "ops/Messages.h"
#include "ops/Mux.h"

#include "support/OpsFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <vector>

namespace {

using namespace ops;
using testsupport::BundleEntry;
using testsupport::BundleOf;
using testsupport::Bytes;
using testsupport::ChunkOf;
using testsupport::Entries;
using testsupport::FolderEntries;
using testsupport::GuardBytes;
using testsupport::MuxedFile;
using testsupport::PaddingToPage;
using testsupport::PatternBytes;
using testsupport::ReadFile;
using testsupport::ReadHandle;
using testsupport::RecordingReporter;
using testsupport::TrailerOf;
using testsupport::VideoBytes;
using testsupport::WithEarlierEditCopy;
using testsupport::WriteFile;

namespace fs = std::filesystem;

// Adds to the end without rewriting what is there, which lets a test place bytes past 4 GiB. A
// failed ASSERT leaves only this function, not the calling test.
void Append(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good());
}

class Loading : public testsupport::OpsTest {
protected:
    void SetUp() override
    {
        OpsTest::SetUp();
        video = root / "src/clip.rmvb";
    }

    // A load as the window keeps it from an earlier video.
    LoadedAttachment Earlier()
    {
        LoadedAttachment earlier;
        earlier.Video = "earlier.rmvb";
        earlier.Names = {"previous"};
        earlier.Entries = {bundle::Entry{"previous", 0, 9, 0}};
        // These are EXPECT because ASSERT can't be used in a function that returns a value. The 8
        // bytes written are the text ExpectEarlier reads back.
        EXPECT_TRUE(earlier.Bundle.Create(places, kExtractedName).IsOk());
        EXPECT_TRUE(earlier.Bundle.Handle().WriteAt(0, "previous", 8).IsOk());
        return earlier;
    }

    // Expects `loaded` to be the earlier load, untouched.
    void ExpectEarlier(const LoadedAttachment& loaded)
    {
        EXPECT_EQ(loaded.Video, "earlier.rmvb");
        EXPECT_EQ(loaded.Names, std::vector<std::string>{"previous"});
        EXPECT_EQ(loaded.Entries.size(), 1u);
        EXPECT_FALSE(loaded.Damaged);
        EXPECT_EQ(ReadHandle(loaded.Bundle.Handle()), "previous");
        // Room for one work file only, so a failed load must have removed any file of its own.
        EXPECT_EQ(FolderEntries(places.Work).size(), testsupport::WorkFileEntries(places.Work));
    }

    // Loads `path` over an earlier load; expects a failure told once, with `message` when
    // given, and the earlier load as it was.
    void ExpectFailure(const std::string& path, const std::string& message = "")
    {
        LoadedAttachment loaded = Earlier();
        RecordingReporter report;
        const platform::Status status = ops::Load(path, loaded, places);
        EXPECT_FALSE(status.IsOk());
        if (!message.empty()) {
            EXPECT_EQ(status.Message(), message);
        }
        EXPECT_FALSE(status.Message().empty());
        ExpectEarlier(loaded);
    }

    void ExpectNotFound() { ExpectFailure(video, kNotFoundMessage); }

    // Loads `video` over an earlier load; expects success, nothing told, and the bundle copy
    // in a work file of its own holding `bundle`. The earlier load's work file is gone.
    LoadedAttachment ExpectLoaded(const std::string& bundle)
    {
        LoadedAttachment loaded = Earlier();
        RecordingReporter report;
        const platform::Status status = ops::Load(video, loaded, places);
        EXPECT_TRUE(status.IsOk()) << status.Message();
        EXPECT_EQ(loaded.Video, video);
        EXPECT_TRUE(loaded.Bundle.IsCreated());
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both bundles, which can be
        // very long.
        EXPECT_TRUE(ReadHandle(loaded.Source()) == bundle) << "the bundle copy differs";
        EXPECT_EQ(FolderEntries(places.Work).size(), testsupport::WorkFileEntries(places.Work));
        return loaded;
    }

    std::vector<std::string> LoadedNames(const std::string& bundle) { return ExpectLoaded(bundle).Names; }

    std::string video;
};

TEST_F(Loading, ReadsBackWhatMuxWrote)
{
    const std::string input = root / "src/in.rm";
    WriteFile(input, VideoBytes(2097152 * 2 + 3));
    std::vector<std::string> subtitles;
    Entries entries;
    // The names are out of alphabetical order, so the list checked below shows that the bundle
    // keeps the order given to Mux. The first letter seeds the pattern and gives each file
    // different data.
    for (const char* name : {"b.srt", "a.ssa", "c.sub"}) {
        subtitles.push_back(root / "src" + "/" + name);
        entries.push_back({name, PatternBytes(3000, static_cast<std::uint32_t>(name[0]))});
        WriteFile(subtitles.back(), entries.back().second);
    }
    RecordingReporter muxReport;
    ASSERT_TRUE(Mux(subtitles, input, video, places, muxReport).IsOk());

    const LoadedAttachment loaded = ExpectLoaded(BundleOf(entries));
    EXPECT_EQ(loaded.Names, (std::vector<std::string>{"b.srt", "a.ssa", "c.sub"}));
    EXPECT_EQ(loaded.Entries.size(), 3u);
    EXPECT_FALSE(loaded.Damaged);
    EXPECT_EQ(loaded.Damage().Message(), "");
}

TEST_F(Loading, EachLoadHasAWorkFileOfItsOwnThatGoesWithIt)
{
    const std::string other = root / "src/other.rmvb";
    WriteFile(video, MuxedFile(VideoBytes(100), {{"a.srt", "one"}}));
    WriteFile(other, MuxedFile(VideoBytes(200), {{"b.srt", "two"}}));
    const std::size_t each = testsupport::WorkFileEntries(places.Work);
    {
        LoadedAttachment first;
        LoadedAttachment second;
        RecordingReporter report;
        ASSERT_TRUE(ops::Load(video, first, places).IsOk());
        ASSERT_TRUE(ops::Load(other, second, places).IsOk());
        EXPECT_EQ(ReadHandle(first.Source()), BundleEntry("a.srt", "one"));
        EXPECT_EQ(ReadHandle(second.Source()), BundleEntry("b.srt", "two"));
        EXPECT_EQ(FolderEntries(places.Work).size(), 2 * each);

        // Loading again replaces the object's earlier copy.
        ASSERT_TRUE(ops::Load(other, first, places).IsOk());
        EXPECT_EQ(ReadHandle(first.Source()), BundleEntry("b.srt", "two"));
        EXPECT_EQ(FolderEntries(places.Work).size(), 2 * each);
    }
    // Leaving the block destroyed both attachments, and their work files went with them.
    EXPECT_TRUE(FolderEntries(places.Work).empty());
}

TEST_F(Loading, WithoutAVideoOrAWorkFolderNothingChanges)
{
    ExpectFailure("", "No video given");

    WriteFile(video, MuxedFile(VideoBytes(100), {{"a.srt", "one"}}));
    // The earlier load is made with the valid work folder, and only the copy in noWork points at a
    // missing one. The video itself is sound, so the failure comes from creating the work file and
    // the message has to name that path.
    LoadedAttachment loaded = Earlier();
    platform::Places noWork = places;
    noWork.Work = root / "absent";
    RecordingReporter report;
    const platform::Status status = ops::Load(video, loaded, noWork);
    EXPECT_FALSE(status.IsOk());
    EXPECT_NE(status.Message().find("\"" + noWork.Work + testsupport::kSep + kExtractedName + "\""), std::string::npos)
        << status.Message();
    EXPECT_FALSE(status.Message().empty());
    ExpectEarlier(loaded);
}

#ifndef _WIN32
// POSIX only: named pipes; ffmpeg through the shell.
TEST_F(Loading, UnreadableVideoIsNamed)
{
    // A named pipe without a writer must be refused, not waited on.
    const std::string pipe = root / "src/pipe.rmvb";
    // Opening a pipe for reading normally blocks until a writer appears, so a load that waited
    // would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& bad : {std::string(root / "src/missing.rmvb"), std::string(root / "src"), pipe}) {
        SCOPED_TRACE(bad);
        LoadedAttachment loaded = Earlier();
        RecordingReporter report;
        const platform::Status status = ops::Load(bad, loaded, places);
        EXPECT_FALSE(status.IsOk());
        EXPECT_NE(status.Message().find("\"" + bad + "\""), std::string::npos) << status.Message();
        EXPECT_FALSE(status.Message().empty());
        ExpectEarlier(loaded);
    }
}
#endif

TEST_F(Loading, DamagedTrailersAreNotFound)
{
    // The chunk at 500 is sound, so the cases built on this body fail through what follows it. A
    // search for a chunk without a trailer can't rescue them, because the bytes added behind the
    // chunk keep it from reaching the end of the file.
    const std::string body = PatternBytes(500) + ChunkOf(BundleEntry("a.srt", "data"));
    const std::uint64_t end = body.size() + attachment::kTrailerSize;
    std::string lowerMarker = TrailerOf(500);
    lowerMarker.replace(4, 8, "subtitle");
    std::string nonHex = TrailerOf(500);
    nonHex[30] = 'G';
    std::string spaced = TrailerOf(500);
    spaced[16] = ' ';
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Offsets near the top of the 64-bit range must not wrap: ~0ULL - 40 plus 41 is 0, which would
    // pass a plain comparison with the file length. An offset of end - 30 points into the trailer,
    // and end - 45 leaves less room before the trailer than a chunk header takes.
    std::vector<Case> cases = {
        {"lower-case marker", body + lowerMarker},
        {"non-hex digit", body + nonHex},
        {"space before the digits", body + spaced},
        {"offset at the end", body + TrailerOf(end)},
        {"offset past the end", body + TrailerOf(end + 1000)},
        {"offset inside the trailer", body + TrailerOf(end - 30)},
        {"offset leaving a negative bundle", body + TrailerOf(end - 45)},
        {"largest offset", body + TrailerOf(~0ULL)},
        {"offset whose sum wraps around", body + TrailerOf(~0ULL - 40)},
        {"offset of a chunk that ends before the trailer", body + "gap" + TrailerOf(500) + "after"},
        {"only a trailer", TrailerOf(0)},
    };
    // Covers each length below a trailer's, 0 included, where stepping back from the end by a
    // whole trailer would go before the start of the file.
    for (std::size_t length = 0; length < attachment::kTrailerSize; ++length)
        cases.push_back({"short file", PatternBytes(length, static_cast<std::uint32_t>(length))});
    cases.push_back({"short trailer tail", TrailerOf(0).substr(1)});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(c.bytes.size()) + " bytes");
        WriteFile(video, c.bytes);
        ExpectNotFound();
    }
}

TEST_F(Loading, DamagedBundleLoadsAndSaysAfterHowManyEntries)
{
    struct Case {
        const char* what;
        std::string bundle;
        std::vector<std::string> names;
        std::size_t whole;
    };
    // whole counts the entries read completely, while names also has the one that broke off, so
    // the last case lists three names but reports 2 entries. An empty bundle is damaged after 0
    // entries, not missing.
    const Case cases[] = {
        {"the smallest room the trailer allows", "", {}, 0},
        {"bytes that are no bundle", "no terminator here", {}, 0},
        {"an entry with a negative size after a sound one",
         BundleEntry("a.srt", "xyz") + "b.ssa" + '\0' + "-5" + '\0',
         {"a.srt", "b.ssa"},
         1},
        {"data that runs past the end after two sound entries",
         BundleEntry("a.srt", "xyz") + BundleEntry("b.ssa", "") + "c.sub" + '\0' + "99" + '\0' + "short",
         {"a.srt", "b.ssa", "c.sub"},
         2},
    };
    // Indexed by whole, so a case with three sound entries needs another text here.
    const std::string counted[] = {"0 entries", "1 entry", "2 entries"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The guard takes 24 bytes, so the chunk starts at 500 + 24 = 524, the offset in the
        // trailer.
        WriteFile(video, PatternBytes(500) + GuardBytes() + ChunkOf(c.bundle) + TrailerOf(524));
        const LoadedAttachment loaded = ExpectLoaded(c.bundle);
        EXPECT_EQ(loaded.Names, c.names);
        EXPECT_TRUE(loaded.Damaged);
        EXPECT_EQ(loaded.Entries.size(), c.whole);
        EXPECT_EQ(loaded.Damage().Message(),
                  "The attachment of \"" + video + "\" is damaged after " + counted[c.whole]);
    }
}

TEST_F(Loading, FindsTheChunkOfAFileWithoutTrailer)
{
    const std::string bundle = BundleEntry("a.srt", "one") + BundleEntry("b.ssa", "two");
    // The video bytes hold ".SUB" too, with a size that doesn't reach the end.
    const std::string videoBytes = VideoBytes(5000) + ".SUB" + Bytes({0, 0, 0, 20}) + PatternBytes(300, 2);
    WriteFile(video, videoBytes + ChunkOf(bundle));
    EXPECT_EQ(LoadedNames(bundle), (std::vector<std::string>{"a.srt", "b.ssa"}));
}

TEST_F(Loading, ChunkHeaderAcrossReadBlocksIsFound)
{
    // The chunk is sized so that its header starts from just inside the last block read to
    // wholly before it.
    const auto block = static_cast<std::size_t>(kSearchBlock);
    for (std::size_t before = 0; before <= 10; ++before) {
        SCOPED_TRACE(before);
        // The 27 is 25 bytes of framing plus 2: 10 for the chunk header, 7 for the name, 6 for the
        // size digits and 2 zero bytes. With before at 0 the header starts 2 bytes inside the last
        // block, at 2 exactly on its edge, and at 10 it starts 8 bytes ahead, which puts the
        // identifier and the size wholly before the edge.
        const std::string data = PatternBytes(block + before - 27, 3);
        const std::string bundle = BundleEntry("big.srt", data);
        const std::string chunk = ChunkOf(bundle);
        // Holds only while the data length has six digits, so another block size may change the
        // 27.
        ASSERT_EQ(chunk.size(), block + before - 2);
        WriteFile(video, PatternBytes(2000 + PaddingToPage(2000 + chunk.size())) + chunk);
        EXPECT_EQ(LoadedNames(bundle), std::vector<std::string>{"big.srt"});
    }
}

TEST_F(Loading, TakesTheQualifyingChunkNearestTheEnd)
{
    // An entry whose data ends with a chunk of its own: both headers reach the end of the
    // file and both bundles read cleanly; the inner one is nearer the end.
    const std::string inner = BundleEntry("inner.srt", "x");
    const std::string outer = BundleEntry("outer.bin", PatternBytes(40) + ChunkOf(inner));
    // The file is 186 bytes long. The outer header at 100 claims 86 bytes and the inner one at 163
    // claims 23, so both end at 186 and only the position decides.
    WriteFile(video, PatternBytes(100) + ChunkOf(outer));
    EXPECT_EQ(LoadedNames(inner), std::vector<std::string>{"inner.srt"});
}

TEST_F(Loading, ChunkLikeBytesWithoutTrailerAreNotFound)
{
    const std::string bundle = BundleEntry("a.srt", "data");
    const std::string garbage = PatternBytes(200, 4);
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The size is big-endian and counts the whole chunk, its 10 header bytes included. The bundle
    // is 12 bytes long, so 22 would be right and 21 ends one byte early. The garbage has a fitting
    // size, 210, and is refused only because it doesn't read as a bundle. The lone header's 10
    // fits too, but no entry follows.
    const Case cases[] = {
        {"plain video", PatternBytes(100000)},
        {"chunk followed by more bytes", PatternBytes(1000) + ChunkOf(bundle) + "tail"},
        {"chunk one byte short of the end", PatternBytes(1000) + ChunkOf(bundle).substr(0, ChunkOf(bundle).size() - 1)},
        {"size reaching the end over bytes that are no bundle",
         PatternBytes(1000) + ".SUB" + Bytes({0, 0, 0, static_cast<int>(garbage.size() + 10), 0, 0}) + garbage},
        {"size that counts too little",
         PatternBytes(1000) + ".SUB" + Bytes({0, 0, 0, static_cast<int>(bundle.size() + 9), 0, 0}) + bundle},
        {"lower-case identifier", PatternBytes(1000) + ".sub" + ChunkOf(bundle).substr(4)},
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
    // 4 GiB is 4294967296, so an offset cut to 32 bits would come out as 123 and miss the chunk.
    const std::int64_t videoLength = (std::int64_t{4} << 30) + 123;
    for (bool withTrailer : {true, false}) {
        SCOPED_TRACE(withTrailer);
        WriteFile(video, "");
        // Growing the file fills it with zeros without the test writing 4 GiB itself, and Append
        // then starts exactly at videoLength.
        fs::resize_file(video, static_cast<std::uintmax_t>(videoLength));
        Append(video, ChunkOf(bundle) + (withTrailer ? TrailerOf(static_cast<std::uint64_t>(videoLength)) : ""));
        EXPECT_EQ(LoadedNames(bundle), std::vector<std::string>{"far.srt"});
    }
}

// The loaded bundle of an edit cut short is its copy's.
TEST_F(Loading, TakesTheBundleOfAWholeEditCopy)
{
    const Entries older = {{"a.srt", "one"}, {"b.ssa", "two"}};
    const Entries newer = {{"a.srt", "one"}, {"c.sub", "three times three"}};
    // The video bytes are 3000 long, and 3024 is where the chunk starts behind the 24 guard bytes.
    // The file's own bundle is the older one, so b.ssa in the list would mean the copy was passed
    // over.
    WriteFile(video, WithEarlierEditCopy(MuxedFile(VideoBytes(3000, 8), older), 3000, 3024, newer));
    EXPECT_EQ(LoadedNames(BundleOf(newer)), (std::vector<std::string>{"a.srt", "c.sub"}));
}

#ifndef _WIN32
// POSIX only: named pipes; ffmpeg through the shell.
// Interoperability with a real RealMedia file made by FFmpeg: the attachment must not change
// a single decoded frame, and must be found again with and without its trailer.
bool RunShell(const std::string& command) { return std::system(command.c_str()) == 0; }

// FFmpeg's checksum of every decoded frame of every stream, with its stream headers.
std::string FrameSums(const std::string& path, const std::string& sums)
{
    // A failed run gives an empty string, so two failed runs would compare equal. The caller has
    // to make sure first that there are frames.
    if (!RunShell("ffmpeg -nostdin -v error -i '" + path + "' -map 0 -f framemd5 -y '" + sums + "'")) return "";
    return ReadFile(sums);
}

std::size_t FrameLines(const std::string& sums)
{
    std::istringstream in(sums);
    std::size_t frames = 0;
    // Header lines of framemd5 start with #, and each other non-empty line stands for one frame.
    // The condition adds 1 or 0.
    for (std::string line; std::getline(in, line);) frames += !line.empty() && line[0] != '#';
    return frames;
}

TEST_F(Loading, RealMediaFromFfmpegKeepsItsFramesAndItsAttachment)
{
    if (!RunShell("command -v ffmpeg >/dev/null 2>&1")) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string input = root / "src/in.rm";
    ASSERT_TRUE(RunShell("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=160x120:rate=10 -f lavfi "
                         "-i sine=frequency=440:sample_rate=8000 -t 2 -c:v rv20 -c:a real_144 -ar 8000 -ac 1 "
                         "-f rm -y '" +
                         input + "'"));
    const std::string subtitle = root / "src/clip.srt";
    const std::string text = "1\n00:00:00,000 --> 00:00:01,500\nHello\n";
    WriteFile(subtitle, text);

    RecordingReporter report;
    ASSERT_TRUE(Mux({subtitle}, input, video, places, report).IsOk());
    const std::string before = FrameSums(input, root / "in.md5");
    // Two seconds at 10 frames a second give about 20 video frames, so passing 100 takes the audio
    // frames as well. This also rules out the empty result of a failed run before the comparison
    // below.
    ASSERT_GT(FrameLines(before), 100u);
    EXPECT_EQ(FrameSums(video, root / "out.md5"), before);

    const std::string packed = BundleEntry("clip.srt", text);
    EXPECT_EQ(LoadedNames(packed), std::vector<std::string>{"clip.srt"});

    const std::string muxed = ReadFile(video);
    // Without the trailer the chunk is the last thing in the file, so this load has to find it by
    // searching.
    WriteFile(video, muxed.substr(0, muxed.size() - attachment::kTrailerSize));
    EXPECT_EQ(LoadedNames(packed), std::vector<std::string>{"clip.srt"});

    // The plain file holds RealMedia chunks but no attachment.
    fs::copy_file(input, video, fs::copy_options::overwrite_existing);
    ExpectNotFound();
}
#endif

} // namespace
