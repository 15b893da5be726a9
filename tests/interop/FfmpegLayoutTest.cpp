// The reader on RealMedia files as ffmpeg's muxer writes them to a file: its data chunk, the
// last, claims 10 bytes more than the file holds and the file ends in 8 zero bytes. The walk
// of the chunks takes that for the video's end, so such a video is read without the search
// of its last 64 MiB, and an attachment added to it is still found.
#include "InteropSupport.h"

#include "ops/Locate.h"
#include "platform/File.h"
#include "support/FormatBytes.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

ops::Location LocateFile(const std::string& path)
{
    platform::File file;
    ops::Location where;
    EXPECT_TRUE(file.Open(path, platform::File::Mode::Read));
    EXPECT_TRUE(ops::Locate(file, where));
    return where;
}

TEST(FfmpegLayout, ItsOvershootingDataChunkEndsTheWalkAndAttachmentsAfterItAreFound)
{
    const std::string missing = interop::Missing({"ffmpeg"});
    if (!missing.empty()) GTEST_SKIP() << "not installed: " << missing << " (scripts/install-deps.sh installs them)";
    testsupport::TempDir root;
    const interop::ToolHome tools(root / "tools");
    const std::string path = root / "made.rm";
    interop::MakeVideo(tools, path, true, false);
    const std::string made = ReadFile(path);

    // The layout the rule rests on, as this ffmpeg writes it.
    std::size_t at = 0;
    while (at + 8 <= made.size() && made.compare(at, 4, "DATA") != 0) at += interop::Get32(made, at + 4);
    ASSERT_LT(at + 8, made.size()) << "no data chunk";
    EXPECT_EQ(at + interop::Get32(made, at + 4), made.size() + 10);
    EXPECT_EQ(made.substr(made.size() - 8), std::string(8, '\0'));

    // Inside the data, before the closing zeros, bytes the searches would take for an
    // attachment: the walk passes over them as video data.
    const testsupport::Entries entries = {{"a.srt", "1\n00:00:00,000 --> 00:00:00,500\nx\n"}};
    const std::size_t lookalikeAt = made.size() - 8 - 600;
    std::string planted =
        testsupport::MuxedFile(made.substr(0, lookalikeAt), entries).substr(lookalikeAt) + std::string(8, '\0');
    ASSERT_LT(planted.size(), 608u);
    planted = made.substr(0, made.size() - planted.size()) + planted;
    ASSERT_EQ(planted.size(), made.size());
    WriteFile(root / "planted.rm", planted);
    const ops::Location inside = LocateFile(root / "planted.rm");
    EXPECT_FALSE(inside.Found);
    EXPECT_EQ(inside.VideoEnd, static_cast<std::int64_t>(made.size()));

    // Attached after the video, with or without a trailer, an attachment is found.
    WriteFile(root / "muxed.rm", testsupport::MuxedFile(made, entries));
    WriteFile(root / "chunk.rm", made + testsupport::ChunkOf(testsupport::BundleOf(entries)));
    for (const char* name : {"muxed.rm", "chunk.rm"}) {
        SCOPED_TRACE(name);
        const ops::Location after = LocateFile(root / name);
        EXPECT_TRUE(after.Found);
        EXPECT_EQ(after.VideoEnd, static_cast<std::int64_t>(made.size()));
    }
}

} // namespace
