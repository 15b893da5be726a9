#include "bundle/mdlBundleFile.h"
#include "container/BundleMerge.h"
#include "container/mdlAttachment.h"
#include "host/File.h"

#include <algorithm>
#include <climits>
#include <iterator>

namespace mdlAttachment {

namespace {

using host::Quoted;
using host::Status;

// The tails are written in pieces of this size: bounded memory, few writes.
constexpr std::size_t kPiece = 1000000;
constexpr std::int64_t kLargestChunk = INT32_MAX;

Status CantEdit(const std::string& path, const std::string& cause)
{
    return Status::Fail("Can't edit " + Quoted(path) + ": " + cause);
}

// Opens the video for reading and writing and takes the exclusive lock that every edit
// holds until it is done.
Status OpenForEdit(const std::string& path, host::File& video)
{
    if (path.empty()) return Status::Fail("No video given");
    if (Status s = video.OpenForEdit(path); !s) return CantEdit(path, s.Message());
    return Status::Ok();
}

// The attachment as it stands: where it lies and its whole entries.
struct Current {
    Location where;
    std::vector<mdlBundleFile::BundleEntry> entries;
    bool clean = false;
};

Status ReadCurrent(const host::File& video, Current& now)
{
    if (Status s = LocateAttachment(video, now.where); !s) return s;
    if (now.where.Found)
        now.clean = mdlBundleFile::ReadBundleEntries(video, now.where.BundleStart, now.where.BundleLength, now.entries);
    return Status::Ok();
}

Status DamageRefusal(const std::string& path, std::size_t wholeEntries)
{
    LoadedAttachment damaged;
    damaged.Video = path;
    damaged.WholeEntries = wholeEntries;
    damaged.Damaged = true;
    return Status::Fail(damaged.DamageMessage() + "; it can only be removed as a whole");
}

// The length of the bundle the plan gives.
std::int64_t PlannedLength(const std::vector<mdlBundleMerge::Planned>& plan)
{
    std::int64_t length = 0;
    for (const mdlBundleMerge::Planned& entry : plan)
        length += static_cast<std::int64_t>(entry.Name.size() + 2 + std::to_string(entry.Size).size()) + entry.Size;
    return length;
}

// Writes `prefix`, the chunk around the bundle and a trailer holding `digits` at `at`,
// in pieces.
Status WriteTail(host::File& video, std::int64_t at, const std::vector<std::uint8_t>& prefix,
                 const host::File& bundle, std::int64_t bundleLength, std::uint64_t digits)
{
    const auto header = ChunkHeader(static_cast<std::uint32_t>(bundleLength));
    const auto trailer = LocatorTrailer(digits);
    std::vector<std::uint8_t> head(prefix);
    head.insert(head.end(), header.begin(), header.end());

    const std::int64_t total = static_cast<std::int64_t>(head.size()) + bundleLength +
                               static_cast<std::int64_t>(trailer.size());
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min<std::int64_t>(total, kPiece)));
    const auto bundleEnd = static_cast<std::int64_t>(head.size()) + bundleLength;
    for (std::int64_t done = 0; done < total;) {
        const auto size = static_cast<std::size_t>(std::min<std::int64_t>(total - done, kPiece));
        // Fill this piece from whichever of head, bundle and trailer its bytes belong to.
        for (std::size_t filled = 0; filled < size;) {
            const std::int64_t pos = done + static_cast<std::int64_t>(filled);
            std::size_t take;
            if (pos < static_cast<std::int64_t>(head.size())) {
                take = std::min(size - filled, head.size() - static_cast<std::size_t>(pos));
                std::copy_n(head.begin() + pos, take, piece.begin() + static_cast<std::ptrdiff_t>(filled));
            } else if (pos < bundleEnd) {
                take = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(size - filled), bundleEnd - pos));
                const std::int64_t from = pos - static_cast<std::int64_t>(head.size());
                if (Status s = bundle.ReadExactAt(from, piece.data() + filled, take); !s) return s;
            } else {
                const auto t = static_cast<std::size_t>(pos - bundleEnd);
                take = std::min(size - filled, trailer.size() - t);
                std::copy_n(trailer.begin() + static_cast<std::ptrdiff_t>(t), take,
                            piece.begin() + static_cast<std::ptrdiff_t>(filled));
            }
            filled += take;
        }
        if (Status s = video.WriteAt(at + done, piece.data(), size); !s) return s;
        done += static_cast<std::int64_t>(size);
    }
    return Status::Ok();
}

// Puts the bundle built at bundlePath in place of the video's attachment, so that a reader
// at any moment finds the old attachment or the new one:
//  1. beyond both tails: the edit record, the new chunk and a trailer pointing at that
//     copy, which from then on is what readers find;
//  2. at X (after the guard, which is written again where the layout has one): the new
//     chunk and its trailer;
//  3. the file cut after them, which drops the copy.
// Every step is flushed before the next begins.
Status ReplaceTail(host::File& video, const Current& now, const std::string& bundlePath)
{
    host::File bundle;
    if (Status s = bundle.Open(bundlePath, host::File::Mode::Read); !s) return s;
    std::int64_t n = 0;
    if (Status s = bundle.Length(n); !s) return s;

    const std::int64_t fileLength = now.where.FileLength;
    const std::int64_t videoEnd = now.where.Found ? now.where.VideoEnd : fileLength;
    const std::int64_t x =
        now.where.Found ? now.where.ChunkAt : fileLength + static_cast<std::int64_t>(kGuardSize);
    const bool guarded = x - videoEnd == static_cast<std::int64_t>(kGuardSize);
    const std::int64_t oldTail = std::max<std::int64_t>(0, fileLength - x);
    const std::int64_t newTail = static_cast<std::int64_t>(kChunkHeaderSize + kTrailerSize) + n;
    const std::int64_t copyAt = x + std::max(oldTail, newTail) + static_cast<std::int64_t>(kEditRecordSize);

    const auto record = EditRecord(static_cast<std::uint64_t>(videoEnd), static_cast<std::uint64_t>(x));
    if (Status s = WriteTail(video, copyAt - static_cast<std::int64_t>(kEditRecordSize),
                             std::vector<std::uint8_t>(record.begin(), record.end()), bundle, n,
                             static_cast<std::uint64_t>(copyAt));
        !s)
        return s;
    if (Status s = video.Sync(); !s) return s;

    std::vector<std::uint8_t> guard;
    if (guarded) {
        const auto bytes = IndexGuard();
        guard.assign(bytes.begin(), bytes.end());
    }
    if (Status s = WriteTail(video, guarded ? videoEnd : x, guard, bundle, n, static_cast<std::uint64_t>(x)); !s)
        return s;
    if (Status s = video.Sync(); !s) return s;

    if (Status s = video.Truncate(x + newTail); !s) return s;
    return video.Sync();
}

// Cuts the file back to the video proper.
Status Strip(host::File& video, const Current& now)
{
    if (Status s = video.Truncate(now.where.VideoEnd); !s) return s;
    return video.Sync();
}

// Builds the planned bundle in a working file of this run and puts it in place.
Status Rewrite(host::File& video, const Current& now, const std::vector<mdlBundleMerge::Planned>& plan,
               const host::Folders& Places)
{
    host::WorkFile packed;
    if (Status s = packed.Create(Places.Work, kBundleName); !s) return s;
    if (Status s = mdlBundleMerge::WriteBundle(plan, packed.Path()); !s) return s;
    return ReplaceTail(video, now, packed.Path());
}

Status CheckFits(const std::string& path, const std::vector<mdlBundleMerge::Planned>& plan)
{
    const std::int64_t length = PlannedLength(plan);
    const auto room = kLargestChunk - static_cast<std::int64_t>(kChunkHeaderSize);
    if (length > room)
        return Status::Fail("The subtitles are too large to attach to " + Quoted(path) + ": the bundle would hold " +
                            std::to_string(length) + " bytes, at most " + std::to_string(room) + " fit in the chunk");
    return Status::Ok();
}

Status Add(const std::string& VideoPath, const std::vector<std::string>& SubtitlePaths, const host::Folders& Places,
           host::Reporter& Report)
{
    if (SubtitlePaths.empty()) return Status::Fail(kNoSubtitleMessage);
    if (Places.Work.empty()) return Status::Fail(std::string("No work folder for \"") + kBundleName + "\"");

    host::File video;
    if (Status s = OpenForEdit(VideoPath, video); !s) return s;
    Current now;
    if (Status s = ReadCurrent(video, now); !s) return s;
    if (now.where.Found && !now.clean) return DamageRefusal(VideoPath, now.entries.size());

    std::vector<mdlBundleMerge::Planned> plan;
    if (Status s = mdlBundleMerge::PlanBundle(now.entries, &video, SubtitlePaths, plan); !s) return s;
    if (Status s = CheckFits(VideoPath, plan); !s) return s;
    if (Status s = Rewrite(video, now, plan, Places); !s) return s;
    Report.Progress("100 %");
    return Status::Ok();
}

Status Remove(const std::string& VideoPath, const std::vector<std::string>& Names, bool All,
              const host::Folders& Places)
{
    if (!All && Names.empty()) return Status::Fail("No subtitle named to remove from " + Quoted(VideoPath));
    if (!All && Places.Work.empty()) return Status::Fail(std::string("No work folder for \"") + kBundleName + "\"");

    host::File video;
    if (Status s = OpenForEdit(VideoPath, video); !s) return s;
    Current now;
    if (Status s = ReadCurrent(video, now); !s) return s;
    if (!now.where.Found) return Status::Fail(kNotFoundMessage);
    if (All) return Strip(video, now);
    if (!now.clean) return DamageRefusal(VideoPath, now.entries.size());

    auto named = [&](const mdlBundleFile::BundleEntry& entry) {
        return std::any_of(Names.begin(), Names.end(),
                           [&](const std::string& name) { return mdlBundleFile::SameEntryName(entry.Name, name); });
    };
    for (const std::string& name : Names) {
        const bool there = std::any_of(now.entries.begin(), now.entries.end(), [&](const mdlBundleFile::BundleEntry& e) {
            return mdlBundleFile::SameEntryName(e.Name, name);
        });
        if (!there) return Status::Fail("Can't remove " + Quoted(name) + " from " + Quoted(VideoPath) + ": no subtitle of that name is attached");
    }

    // Every entry of a given name goes, so that none of that name stays listed.
    std::vector<mdlBundleFile::BundleEntry> kept;
    std::copy_if(now.entries.begin(), now.entries.end(), std::back_inserter(kept),
                 [&](const mdlBundleFile::BundleEntry& e) { return !named(e); });
    if (kept.empty()) return Strip(video, now);

    std::vector<mdlBundleMerge::Planned> plan;
    if (Status s = mdlBundleMerge::PlanBundle(kept, &video, {}, plan); !s) return s;
    return Rewrite(video, now, plan, Places);
}

} // namespace

host::Status AddToVideo(const std::string& VideoPath, const std::vector<std::string>& SubtitlePaths,
                        const host::Folders& Places, host::Reporter& Report)
{
    Status result = Add(VideoPath, SubtitlePaths, Places, Report);
    if (!result) Report.Message(result.Message());
    return result;
}

host::Status RemoveFromVideo(const std::string& VideoPath, const std::vector<std::string>& Names, bool All,
                             const host::Folders& Places, host::Reporter& Report)
{
    Status result = Remove(VideoPath, Names, All, Places);
    if (!result) Report.Message(result.Message());
    return result;
}

} // namespace mdlAttachment
