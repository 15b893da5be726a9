#include "ops/Locate.h"

#include "format/Attachment.h"
#include "format/Bundle.h"
#include "format/ByteOrder.h"
#include "format/Crc32c.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace ops {

namespace {

using platform::Quoted;
using platform::Status;

constexpr std::int64_t kBlock = kSearchBlock;
constexpr std::int64_t kPage = 4096;
// How far back from the end the searches for a trailer or a chunk header go.
constexpr std::int64_t kSearchSpan = std::int64_t{64} << 20;
// A chunk's size field is a signed 32-bit value.
constexpr std::int64_t kLargestChunk = INT32_MAX;
// ".SUB" and its 32-bit size, which must sit in one block to be checked.
constexpr std::size_t kChunkHeadBytes = 8;
// How far the backward search asks the system to read ahead of it, in steps of this size:
// its own read-ahead follows forward reads only, and a cold search would otherwise wait for
// each block in turn.
constexpr std::int64_t kReadAhead = std::int64_t{4} << 20;
// A trailer's marker and digits; its last four bytes are never read.
constexpr std::size_t kTrailerHeadBytes = 32;

constexpr std::int64_t kHeader = static_cast<std::int64_t>(attachment::kChunkHeaderSize);
constexpr std::int64_t kTrailer = static_cast<std::int64_t>(attachment::kTrailerSize);
constexpr std::int64_t kGuard = static_cast<std::int64_t>(attachment::kGuardSize);

// A chunk as a search found it.
struct Chunk {
    std::int64_t at = -1;
    std::int64_t bundleLength = 0;
    bool Found() const { return at >= 0; }
};

// True when a trailer at `trailerAt` frames a chunk at `chunkAt`: ".SUB" stands there and the
// chunk reaches exactly the trailer, as its size field says or, for a writer that got the
// size wrong, as the walk of its bundle ends. Digits that point anywhere else are no
// attachment: trusting them could cut the video.
Status Frames(const platform::File& video, std::int64_t chunkAt, std::int64_t trailerAt, bool& framed)
{
    framed = false;
    if (chunkAt < 0 || chunkAt + kHeader > trailerAt) return Status::Ok();
    std::uint8_t header[attachment::kChunkHeaderSize];
    if (Status s = video.ReadExactAt(chunkAt, header, sizeof header); !s) return s;
    const std::optional<std::uint32_t> size = attachment::ReadChunkSize(header);
    if (!size) return Status::Ok();
    framed = chunkAt + std::int64_t{*size} == trailerAt ||
             bundle::ReadsCleanly(video, chunkAt + kHeader, trailerAt - chunkAt - kHeader);
    return Status::Ok();
}

// Rule 1: the trailer in the last 36 bytes, when it frames its chunk.
Status FromEndTrailer(const platform::File& video, std::int64_t fileLength, Chunk& found)
{
    if (fileLength < kHeader + kTrailer) return Status::Ok();
    std::uint8_t trailer[attachment::kTrailerSize];
    if (Status s = video.ReadExactAt(fileLength - kTrailer, trailer, sizeof trailer); !s) return s;
    const std::optional<std::uint64_t> offset = attachment::ReadTrailer(trailer);
    const std::int64_t trailerAt = fileLength - kTrailer;
    if (!offset || *offset > static_cast<std::uint64_t>(trailerAt - kHeader)) return Status::Ok();
    const auto at = static_cast<std::int64_t>(*offset);
    bool framed = false;
    if (Status s = Frames(video, at, trailerAt, framed); !s || !framed) return s;
    found = {at, trailerAt - at - kHeader};
    return Status::Ok();
}

// Block-relative offsets of every "SUB" in bytes[0, size), in ascending order. Both the
// trailer marker (FF FF FF FF "SUBTITLE") and the chunk identifier (".SUB") hold these
// three bytes, so one pass finds the candidates of both searches. Sixteen positions are
// compared at once ('S' here and 'B' two further on), which keeps a search through the last
// 64 MiB of a video without attachment to a few milliseconds; hits are checked byte by byte.
void FindSub(const std::uint8_t* bytes, std::size_t size, std::vector<std::size_t>& hits)
{
    hits.clear();
    std::size_t i = 0;
#if defined(__GNUC__)
    // GCC and clang's vector type: the speed of this search over 64 MiB rests on it.
    using Lanes = std::uint8_t __attribute__((vector_size(16)));
    // One test for 64 positions: four groups of sixteen.
    constexpr std::size_t kStep = 64;
    auto maybe = [&](std::size_t at) {
        Lanes here;
        Lanes further;
        std::memcpy(&here, bytes + at, sizeof here);
        std::memcpy(&further, bytes + at + 2, sizeof further);
        return (here == 'S') & (further == 'B');
    };
    for (; i + kStep + 2 <= size; i += kStep) {
        const auto any = maybe(i) | maybe(i + 16) | maybe(i + 32) | maybe(i + 48);
        std::uint64_t words[2];
        std::memcpy(words, &any, sizeof words);
        if ((words[0] | words[1]) == 0) continue;
        for (std::size_t k = i; k < i + kStep; ++k)
            if (bytes[k] == 'S' && bytes[k + 1] == 'U' && bytes[k + 2] == 'B') hits.push_back(k);
    }
#endif
    // The rest (everything, without vector types): from one 'S' to the next.
    while (i + 3 <= size) {
        const void* s = std::memchr(bytes + i, 'S', size - 2 - i);
        if (s == nullptr) break;
        i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(s) - bytes);
        if (bytes[i + 1] == 'U' && bytes[i + 2] == 'B') hits.push_back(i);
        ++i;
    }
}

// Rules 2 and 3, in one backward pass through the last 64 MiB.
// Rule 2: the trailer marker nearest the end that frames its chunk, on the same evidence as
// rule 1, so that bytes after a trailer never change which attachment it leads to. This
// reads a file that got bytes after its trailer, or one that ends in the partly written
// copy of an edit in place (the older whole trailer comes before that copy).
// Rule 3, used only when rule 2 finds nothing: files written without a trailer end with
// the chunk itself, so the header nearest the end whose size reaches exactly the end of the
// file and whose bundle reads cleanly. The size field is what tells a real chunk from
// ".SUB" bytes inside the video.
Status FromInnerTrailerOrEndChunk(const platform::File& video, std::int64_t fileLength, Chunk& found)
{
    const std::int64_t floor = std::max<std::int64_t>(0, fileLength - kSearchSpan);
    const auto markerBytes = static_cast<std::int64_t>(kTrailerHeadBytes);
    const auto chunkBytes = static_cast<std::int64_t>(kChunkHeadBytes);

    auto innerTrailer = [&](std::int64_t at, const std::uint8_t* bytes, bool& hit) -> Status {
        const std::optional<std::uint64_t> offset = attachment::ReadTrailer(bytes);
        if (!offset) return Status::Ok();
        if (at < kHeader || *offset > static_cast<std::uint64_t>(at - kHeader)) return Status::Ok();
        const auto chunkAt = static_cast<std::int64_t>(*offset);
        bool framed = false;
        if (Status s = Frames(video, chunkAt, at, framed); !s || !framed) return s;
        found = {chunkAt, at - chunkAt - kHeader};
        hit = true;
        return Status::Ok();
    };
    Chunk endChunk;
    auto chunkAtTheEnd = [&](std::int64_t at, const std::uint8_t* bytes) {
        const std::optional<std::uint32_t> size = attachment::ReadChunkSize(bytes);
        if (!size) return;
        const std::int64_t chunkSize = *size;
        if (chunkSize <= kHeader || at + chunkSize != fileLength) return;
        if (!bundle::ReadsCleanly(video, at + kHeader, chunkSize - kHeader)) return;
        endChunk = {at, chunkSize - kHeader};
    };

    // Each block owns the candidates that start in [blockStart, ownedEnd) and reads far
    // enough past ownedEnd to see a whole trailer head starting there.
    // The kernel copies into a page-aligned buffer from page-aligned offsets several times
    // faster than into one that is not, and this search reads up to 64 MiB.
    std::vector<std::uint8_t> storage(static_cast<std::size_t>(kBlock + kPage + markerBytes + kPage));
    const auto misalignment = reinterpret_cast<std::uintptr_t>(storage.data()) % kPage;
    std::uint8_t* const block = storage.data() + (misalignment == 0 ? 0 : kPage - misalignment);
    std::vector<std::size_t> hits;
    // Everything from here to the end has been asked for; one step more is asked whenever
    // less than a step of it is left below the block being read.
    std::int64_t advisedFrom = fileLength;
    for (std::int64_t ownedEnd = fileLength; ownedEnd > floor;) {
        const std::int64_t blockStart = std::max(floor, (ownedEnd - kBlock) / kPage * kPage);
        while (advisedFrom > floor && blockStart < advisedFrom + kReadAhead) {
            const std::int64_t from = std::max(floor, advisedFrom - kReadAhead);
            video.AdviseWillNeed(from, advisedFrom - from);
            advisedFrom = from;
        }
        const std::int64_t readEnd = std::min(fileLength, ownedEnd + markerBytes - 1);
        const auto size = static_cast<std::size_t>(readEnd - blockStart);
        if (Status s = video.ReadExactAt(blockStart, block, size); !s) return s;
        FindSub(block, size, hits);
        for (auto h = hits.rbegin(); h != hits.rend(); ++h) {
            const std::int64_t sub = blockStart + static_cast<std::int64_t>(*h);
            const std::int64_t marker = sub - 4;
            if (marker >= blockStart && marker < ownedEnd && marker + markerBytes <= readEnd) {
                bool hit = false;
                if (Status s = innerTrailer(marker, block + (marker - blockStart), hit); !s) return s;
                if (hit) return Status::Ok();
            }
            const std::int64_t chunk = sub - 1;
            if (!endChunk.Found() && chunk >= blockStart && chunk < ownedEnd && chunk + chunkBytes <= readEnd)
                chunkAtTheEnd(chunk, block + (chunk - blockStart));
        }
        ownedEnd = blockStart;
    }
    found = endChunk;
    return Status::Ok();
}

// Where the video proper ends and where the chunk belongs: an edit record right before
// the chunk found (an edit in place that was cut short) tells both; else the chunk is in
// its place, after a guard when the 24 bytes before it are exactly one.
Status PlaceOfTheChunk(const platform::File& video, std::int64_t chunkAt, Location& Where)
{
    Where.VideoEnd = chunkAt;
    Where.ChunkAt = chunkAt;
    const auto recordSize = static_cast<std::int64_t>(attachment::kEarlierEditRecordSize);
    if (chunkAt >= recordSize) {
        std::uint8_t bytes[attachment::kEarlierEditRecordSize];
        if (Status s = video.ReadExactAt(chunkAt - recordSize, bytes, sizeof bytes); !s) return s;
        const std::optional<attachment::EarlierEditRecord> record = attachment::ReadEarlierEditRecord(bytes);
        if (record && record->ChunkAt <= static_cast<std::uint64_t>(chunkAt - recordSize)) {
            Where.VideoEnd = static_cast<std::int64_t>(record->VideoEnd);
            Where.ChunkAt = static_cast<std::int64_t>(record->ChunkAt);
            return Status::Ok();
        }
    }
    const auto guardSize = static_cast<std::int64_t>(attachment::kGuardSize);
    if (chunkAt >= guardSize) {
        std::uint8_t guard[attachment::kGuardSize];
        if (Status s = video.ReadExactAt(chunkAt - guardSize, guard, sizeof guard); !s) return s;
        if (attachment::IsGuard(guard)) Where.VideoEnd = chunkAt - guardSize;
    }
    return Status::Ok();
}

} // namespace

// Any run of zeros the search of the last 64 MiB can see past a trailer is shorter than the
// tail an edit could reserve (a chunk can be this long, and its copy as well), so it may be
// what such an edit left.
static_assert(kSearchSpan < kLargestChunk);

// Where the attachment's own bytes end when its trailer ends at `trailerEnd`: the end of the
// file when nothing follows, or when what follows is one of its edits cut short: zeros
// alone, after a bundle that reads cleanly (an edit whose new length reached the disk
// before its record did: no edit starts on a damaged one), or an earlier version's edit
// (zeros the file grew by, then the record of that edit, then its copy); else `trailerEnd`.
Status EndOfOwnBytes(const platform::File& video, std::int64_t trailerEnd, Location& Where)
{
    Where.OwnEnd = Where.FileLength;
    // The common case, a file that ends in its trailer, reads and allocates nothing more.
    if (trailerEnd >= Where.FileLength) return Status::Ok();
    std::vector<std::uint8_t> block(static_cast<std::size_t>(kBlock));
    for (std::int64_t at = trailerEnd; at < Where.FileLength;) {
        const auto size = static_cast<std::size_t>(std::min<std::int64_t>(kBlock, Where.FileLength - at));
        if (Status s = video.ReadExactAt(at, block.data(), size); !s) return s;
        const auto first = std::find_if(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(size),
                                        [](std::uint8_t b) { return b != 0; });
        if (first == block.begin() + static_cast<std::ptrdiff_t>(size)) {
            at += static_cast<std::int64_t>(size);
            continue;
        }
        const std::int64_t recordAt = at + (first - block.begin());
        std::uint8_t bytes[attachment::kEarlierEditRecordSize] = {};
        std::size_t got = 0;
        if (Status s = video.ReadAt(recordAt, bytes, sizeof bytes, got); !s) return s;
        const std::optional<attachment::EarlierEditRecord> record =
            got == sizeof bytes ? attachment::ReadEarlierEditRecord(bytes) : std::nullopt;
        const bool ours = record && record->VideoEnd == static_cast<std::uint64_t>(Where.VideoEnd) &&
                          record->ChunkAt == static_cast<std::uint64_t>(Where.ChunkAt);
        if (!ours) Where.OwnEnd = trailerEnd;
        return Status::Ok();
    }
    if (!bundle::ReadsCleanly(video, Where.BundleStart, Where.BundleLength)) Where.OwnEnd = trailerEnd;
    return Status::Ok();
}

namespace {

// FFmpeg's RealMedia writer closes the file with 8 zero bytes and gives its data chunk, the
// last, a size 10 bytes longer than the file holds.
constexpr std::int64_t kFfmpegOvershoot = 10;
constexpr std::size_t kFfmpegEnd = 8;

// True when the file is RealMedia chunks from its first byte to exactly its last, none of
// them ".SUB": then no attachment of ours follows the video (the walk would have met its
// chunk, or its guard, whose four zero bytes then stand before ".SUB"), and a trailer or a
// chunk in the bytes it passed over is taken for video data. Each chunk starts with its
// identifier and its 32-bit big-endian size, which counts the header. A walk of more chunks
// than a video has at its top level is given up, and the searches run as before. A last
// "DATA" chunk as FFmpeg writes it (claiming exactly 10 bytes past the end, the file ending
// in 8 zero bytes) ends the walk at the end too: a byte appended after such a video changes
// the file's length and not the claim, so the walk of a video with an attachment after it
// goes on into the attachment's bytes, as it does after a video whose chunks end exactly.
Status WalkEndsExactly(const platform::File& video, std::int64_t fileLength, bool& exact)
{
    constexpr int kMostChunks = 4096;
    constexpr std::int64_t kChunkHead = 8;
    exact = false;
    std::int64_t at = 0;
    for (int n = 0; n < kMostChunks && at + kChunkHead <= fileLength; ++n) {
        std::uint8_t head[kChunkHead];
        if (Status s = video.ReadExactAt(at, head, sizeof head); !s) return s;
        if (attachment::ReadChunkSize(head)) return Status::Ok();
        if (byteorder::GetU32BE(head) == 0 && std::memcmp(head + 4, ".SUB", 4) == 0) return Status::Ok();
        if (n == 0 && std::memcmp(head, ".RMF", 4) != 0) return Status::Ok();
        const std::int64_t size = byteorder::GetU32BE(head + 4);
        if (size < kChunkHead) return Status::Ok();
        if (at + size == fileLength + kFfmpegOvershoot && std::memcmp(head, "DATA", 4) == 0 &&
            fileLength - at >= kChunkHead + static_cast<std::int64_t>(kFfmpegEnd)) {
            std::uint8_t end[kFfmpegEnd];
            if (Status s = video.ReadExactAt(fileLength - static_cast<std::int64_t>(kFfmpegEnd), end, sizeof end); !s)
                return s;
            exact = std::all_of(std::begin(end), std::end(end), [](std::uint8_t b) { return b == 0; });
            return Status::Ok();
        }
        at += size;
        if (at == fileLength) {
            exact = true;
            return Status::Ok();
        }
    }
    return Status::Ok();
}

// Locate for the file's first `fileLength` bytes, as if it ended there.
Status LocateWithin(const platform::File& video, std::int64_t fileLength, Location& Where)
{
    Where = Location{};
    Where.FileLength = fileLength;
    Where.VideoEnd = fileLength;
    Where.ChunkAt = fileLength;
    Where.OwnEnd = fileLength;

    Chunk chunk;
    if (Status s = FromEndTrailer(video, fileLength, chunk); !s) return s;
    if (!chunk.Found()) {
        bool exact = false;
        if (Status s = WalkEndsExactly(video, fileLength, exact); !s) return s;
        if (exact) return Status::Ok();
        if (Status s = FromInnerTrailerOrEndChunk(video, fileLength, chunk); !s) return s;
    }
    if (!chunk.Found()) return Status::Ok();

    if (Status s = PlaceOfTheChunk(video, chunk.at, Where); !s) return s;
    Where.Found = true;
    Where.BundleStart = chunk.at + kHeader;
    Where.BundleLength = chunk.bundleLength;
    return EndOfOwnBytes(video, std::min(fileLength, Where.BundleStart + Where.BundleLength + kTrailer), Where);
}

// The record of an edit cut short, when the file ends in one.
Status PendingRecord(const platform::File& video, std::int64_t fileLength,
                     std::optional<attachment::EditRecord>& record)
{
    record.reset();
    const auto size = static_cast<std::int64_t>(attachment::kEditRecordSize);
    const auto recordAt = fileLength - size;
    if (recordAt < 0 || recordAt % static_cast<std::int64_t>(attachment::kEditRecordPage) != 0) return Status::Ok();
    std::uint8_t bytes[attachment::kEditRecordSize];
    if (Status s = video.ReadExactAt(recordAt, bytes, sizeof bytes); !s) return s;
    record = attachment::ReadEditRecord(bytes, static_cast<std::uint64_t>(recordAt));
    return Status::Ok();
}

// True when the copy a record names is on disk whole: a ".SUB" header of its length and
// the record's checksum over all of it. The copy is read in pieces.
Status CopyIsWhole(const platform::File& video, const attachment::EditRecord& record, bool& whole)
{
    whole = false;
    const auto at = static_cast<std::int64_t>(record.CopyAt);
    const auto length = static_cast<std::int64_t>(record.CopyLength);
    std::uint8_t header[attachment::kChunkHeaderSize];
    if (Status s = video.ReadExactAt(at, header, sizeof header); !s) return s;
    const std::optional<std::uint32_t> size = attachment::ReadChunkSize(header);
    if (!size || std::int64_t{*size} != length) return Status::Ok();
    std::uint32_t crc = 0;
    if (Status s = crc32c::ExtendFromFile(crc, video, at, length); !s) return s;
    whole = crc == record.CopyCrc;
    return Status::Ok();
}

// True when the file's bytes in [from, to) are all zeros.
Status AllZeros(const platform::File& video, std::int64_t from, std::int64_t to, bool& zeros)
{
    zeros = true;
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::clamp<std::int64_t>(to - from, 0, kBlock)));
    for (std::int64_t at = from; at < to;) {
        const auto size = static_cast<std::size_t>(std::min<std::int64_t>(kBlock, to - at));
        if (Status s = video.ReadExactAt(at, block.data(), size); !s) return s;
        if (std::any_of(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(size),
                        [](std::uint8_t b) { return b != 0; })) {
            zeros = false;
            return Status::Ok();
        }
        at += static_cast<std::int64_t>(size);
    }
    return Status::Ok();
}

// True when the bytes an edit of this record rewrites in place, once its copy is whole, hold
// what that rewrite keeps of the old attachment, each as it was or as the rewrite put it:
// the guard before the chunk when the record has one, ".SUB" at the chunk's place, and the
// marker and digits of the old trailer, pointing at that place, where the old end says it
// stood (the new tail puts the same trailer after the copy's length).
Status KeptByTheRewrite(const platform::File& video, const attachment::EditRecord& record, bool& kept)
{
    kept = false;
    const auto videoEnd = static_cast<std::int64_t>(record.VideoEnd);
    const auto chunkAt = static_cast<std::int64_t>(record.ChunkAt);
    const auto oldEnd = static_cast<std::int64_t>(record.OldEnd);
    const auto copyLength = static_cast<std::int64_t>(record.CopyLength);
    if (chunkAt + kHeader + kTrailer > oldEnd) return Status::Ok();
    std::uint8_t head[attachment::kGuardSize + kChunkHeadBytes];
    const std::size_t guard = static_cast<std::size_t>(chunkAt - videoEnd);
    if (Status s = video.ReadExactAt(videoEnd, head, guard + kChunkHeadBytes); !s) return s;
    if ((guard != 0 && !attachment::IsGuard(head)) || !attachment::ReadChunkSize(head + guard)) return Status::Ok();

    const std::int64_t trailerAt = oldEnd - kTrailer;
    const auto trailer = attachment::MakeTrailer(record.ChunkAt);
    std::uint8_t now[kTrailerHeadBytes];
    if (Status s = video.ReadExactAt(trailerAt, now, sizeof now); !s) return s;
    // The copy's bytes that the rewrite puts over the old trailer, where it reaches that far.
    std::uint8_t rewritten[kTrailerHeadBytes] = {};
    const std::int64_t inCopy = std::clamp<std::int64_t>(chunkAt + copyLength - trailerAt, 0, kTrailerHeadBytes);
    if (inCopy > 0) {
        if (Status s = video.ReadExactAt(static_cast<std::int64_t>(record.CopyAt) + (trailerAt - chunkAt), rewritten,
                                         static_cast<std::size_t>(inCopy));
            !s)
            return s;
    }
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(kTrailerHeadBytes); ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (now[k] != trailer[k] && (i >= inCopy || now[k] != rewritten[k])) return Status::Ok();
    }
    kept = true;
    return Status::Ok();
}

// True when the record describes this file as an edit of this program leaves it, checked
// against the file's own structure, so that no field of a record that merely looks like one
// moves the video's end. Until its copy is whole an edit writes nothing below the old end,
// so the file's first OldEnd bytes must read as the record says they stood: the attachment
// there has the record's video end and chunk place and its own bytes end at the old end;
// or there is none, for a first attachment, and the video ends at the old end (the chunk
// then goes after a guard). Past the old end the file holds nothing but zeros and what the
// edit writes. `old` is what the first bytes read as. Once the copy is whole the edit
// rewrites the tail in place and the old attachment may no longer read whole: then it is
// enough that the rewrite's bytes are as it leaves them (KeptByTheRewrite).
Status DescribesTheFile(const platform::File& video, const attachment::EditRecord& record, std::int64_t recordAt,
                        bool whole, Location& old, bool& described)
{
    described = false;
    const auto videoEnd = static_cast<std::int64_t>(record.VideoEnd);
    const auto chunkAt = static_cast<std::int64_t>(record.ChunkAt);
    const auto oldEnd = static_cast<std::int64_t>(record.OldEnd);
    const auto copyAt = static_cast<std::int64_t>(record.CopyAt);
    const auto copyEnd = copyAt + static_cast<std::int64_t>(record.CopyLength);
    // Once the copy is whole the new tail may reach past the old end.
    const std::int64_t newTailEnd = chunkAt + static_cast<std::int64_t>(record.CopyLength) + kTrailer;
    bool zeros = false;
    if (Status s = AllZeros(video, whole ? std::max(oldEnd, newTailEnd) : oldEnd, copyAt, zeros); !s || !zeros)
        return s;
    if (Status s = AllZeros(video, copyEnd, recordAt, zeros); !s || !zeros) return s;
    if (Status s = LocateWithin(video, oldEnd, old); !s) return s;
    described = old.Found ? old.VideoEnd == videoEnd && old.ChunkAt == chunkAt && old.OwnEnd == oldEnd
                          : videoEnd == oldEnd && chunkAt == oldEnd + kGuard;
    if (described || !whole) return Status::Ok();
    return KeptByTheRewrite(video, record, described);
}

} // namespace

Status Locate(const platform::File& Video, Location& Where)
{
    std::int64_t fileLength = 0;
    if (Status s = Video.Length(fileLength); !s) return s;

    std::optional<attachment::EditRecord> record;
    if (Status s = PendingRecord(Video, fileLength, record); !s) return s;
    if (!record) return LocateWithin(Video, fileLength, Where);

    bool whole = false;
    if (Status s = CopyIsWhole(Video, *record, whole); !s) return s;
    Location found;
    bool described = false;
    const std::int64_t recordAt = fileLength - static_cast<std::int64_t>(attachment::kEditRecordSize);
    if (Status s = DescribesTheFile(Video, *record, recordAt, whole, found, described); !s) return s;
    // A record that is not an edit's leaves the file read as if it were not there: then
    // what follows an attachment is foreign bytes, and no edit cuts them.
    if (!described) return LocateWithin(Video, fileLength, Where);
    if (whole) {
        found = Location{};
        found.Found = true;
        found.BundleStart = static_cast<std::int64_t>(record->CopyAt) + kHeader;
        found.BundleLength = static_cast<std::int64_t>(record->CopyLength) - kHeader;
        found.ChunkAt = static_cast<std::int64_t>(record->ChunkAt);
    }
    found.VideoEnd = static_cast<std::int64_t>(record->VideoEnd);
    found.FileLength = fileLength;
    found.OwnEnd = fileLength;
    found.Pending = record;
    found.PendingCopyWhole = whole;
    Where = found;
    return Status::Ok();
}

} // namespace ops
