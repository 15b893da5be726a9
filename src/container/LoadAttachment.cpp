#include "bundle/mdlBundleFile.h"
#include "container/mdlAttachment.h"
#include "host/File.h"

#include <algorithm>
#include <cstring>

namespace mdlAttachment {

namespace {

using host::Quoted;
using host::Status;

constexpr std::int64_t kBlock = 1 << 20;
// Files without a trailer: how far back from the end the chunk header is looked for.
constexpr std::int64_t kSearchSpan = std::int64_t{64} << 20;
// ".SUB" and its 32-bit size, which must sit in one block to be checked.
constexpr std::int64_t kHeadBytes = 8;

struct Span {
    std::int64_t start = -1;
    std::int64_t length = 0;
    bool Found() const { return start >= 0; }
};

// The bundle a locator trailer points to; not found when the trailer's offset leaves no
// room for the chunk header before the trailer.
Span FromTrailer(const std::uint8_t* trailer, std::int64_t fileLength)
{
    std::uint64_t offset = 0;
    const auto fixed = static_cast<std::uint64_t>(kChunkHeaderSize + kTrailerSize);
    const auto length = static_cast<std::uint64_t>(fileLength);
    if (!ParseTrailer(trailer, offset) || length < fixed || offset > length - fixed) return {};
    const auto start = static_cast<std::int64_t>(offset + kChunkHeaderSize);
    return {start, fileLength - start - static_cast<std::int64_t>(kTrailerSize)};
}

// Files written without a trailer end with the ".SUB" chunk itself. The chunk is looked
// for backwards from the end, in bounded blocks over the last kSearchSpan bytes: the header
// nearest the end whose size reaches exactly the end of the file and whose bundle reads
// cleanly. The size field is what tells a real chunk from ".SUB" bytes inside the video.
Status FindChunkWithoutTrailer(const host::File& video, std::int64_t fileLength, Span& found)
{
    const std::int64_t floor = std::max<std::int64_t>(0, fileLength - kSearchSpan);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min(kBlock, fileLength - floor)));
    std::int64_t end = fileLength;
    while (end - floor >= kHeadBytes) {
        const std::int64_t blockStart = std::max(floor, end - kBlock);
        const auto size = static_cast<std::size_t>(end - blockStart);
        if (Status s = video.ReadExactAt(blockStart, block.data(), size); !s) return s;

        // Candidates start at blockStart ... end - kHeadBytes, nearest the end first.
        std::size_t count = size - kHeadBytes + 1;
        while (const void* hit = ::memrchr(block.data(), '.', count)) {
            const auto at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - block.data());
            count = at;
            if (std::memcmp(block.data() + at, ".SUB", 4) != 0) continue;
            const std::uint8_t* sizeBytes = block.data() + at + 4;
            const std::int64_t chunkSize = (std::int64_t{sizeBytes[0]} << 24) | (std::int64_t{sizeBytes[1]} << 16) |
                                           (std::int64_t{sizeBytes[2]} << 8) | std::int64_t{sizeBytes[3]};
            const std::int64_t chunkAt = blockStart + static_cast<std::int64_t>(at);
            const auto header = static_cast<std::int64_t>(kChunkHeaderSize);
            if (chunkSize <= header || chunkAt + chunkSize != fileLength) continue;
            if (mdlBundleFile::BundleReadsCleanly(video, chunkAt + header, chunkSize - header)) {
                found = {chunkAt + header, chunkSize - header};
                return Status::Ok();
            }
        }
        if (blockStart == floor) break;
        // Overlap so that a header across the block boundary is seen whole.
        end = blockStart + kHeadBytes - 1;
    }
    return Status::Ok();
}

// Copies the bundle into `target`, replacing it only once the copy is complete.
Status CopyBundle(const host::File& video, const Span& bundle, const std::string& target)
{
    host::NewFile out;
    if (Status s = out.Create(target); !s) return s;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(kBlock, bundle.length)));
    for (std::int64_t done = 0; done < bundle.length;) {
        const auto want = static_cast<std::size_t>(std::min(kBlock, bundle.length - done));
        std::size_t got = 0;
        if (Status s = video.ReadAt(bundle.start + done, buffer.data(), want, got); !s) return s;
        if (got == 0)
            return Status::Fail("Can't read " + Quoted(video.Path()) + ": the file ended before byte " +
                                std::to_string(bundle.start + bundle.length) + " (it changed while being read)");
        if (Status s = out.Handle().WriteAt(done, buffer.data(), got); !s) return s;
        done += static_cast<std::int64_t>(got);
    }
    return out.Commit();
}

Status Load(const std::string& VideoPath, std::vector<std::string>& Names, const host::Folders& Places)
{
    if (Places.Work.empty()) return Status::Fail(std::string("No work folder for \"") + kExtractedName + "\"");
    host::File video;
    if (Status s = video.Open(VideoPath, host::File::Mode::Read); !s) return s;
    std::int64_t fileLength = 0;
    if (Status s = video.Length(fileLength); !s) return s;

    Span bundle;
    bool marked = false;
    if (fileLength >= static_cast<std::int64_t>(kTrailerSize)) {
        std::uint8_t trailer[kTrailerSize];
        if (Status s = video.ReadExactAt(fileLength - static_cast<std::int64_t>(kTrailerSize), trailer, kTrailerSize); !s)
            return s;
        marked = std::memcmp(trailer, LocatorTrailer(0).data(), 16) == 0;
        if (marked) bundle = FromTrailer(trailer, fileLength);
    }
    if (!marked) {
        if (Status s = FindChunkWithoutTrailer(video, fileLength, bundle); !s) return s;
    }
    if (!bundle.Found()) return Status::Fail(kNotFoundMessage);

    const std::string extracted = Places.Work + "/" + kExtractedName;
    if (Status s = CopyBundle(video, bundle, extracted); !s) return s;
    video.Close();

    // The names read before a damaged entry are still listed; a bundle with no readable
    // entry gives an empty list.
    std::vector<std::string> read;
    mdlBundleFile::ReadBundleNames(extracted, read);
    Names = std::move(read);
    return Status::Ok();
}

} // namespace

host::Status LoadAttachment(const std::string& VideoPath, std::vector<std::string>& Names,
                            const host::Folders& Places, host::Reporter& Report)
{
    if (VideoPath.empty()) return Status::Ok();
    Status result = Load(VideoPath, Names, Places);
    if (!result) Report.Message(result.Message());
    return result;
}

} // namespace mdlAttachment
