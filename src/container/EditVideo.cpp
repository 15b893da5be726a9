#include "bundle/mdlBundleFile.h"
#include "container/BundleMerge.h"
#include "container/mdlAttachment.h"
#include "host/File.h"

#include <algorithm>
#include <iterator>
#include <span>

namespace mdlAttachment {

namespace {

using host::Quoted;
using host::Status;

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

Status DamageRefusal(const std::string& path, std::size_t wholeEntries)
{
    return Status::Fail("The attachment of " + Quoted(path) + " is " + DamagedAfter(wholeEntries) +
                        "; it can only be removed as a whole");
}

// Writes `prefix`, the chunk around the bundle and a trailer holding `digits` at `at`,
// in pieces.
Status WriteTail(host::File& video, std::int64_t at, std::span<const std::uint8_t> prefix,
                 const host::File& bundle, std::int64_t bundleLength, std::uint64_t digits)
{
    const auto header = ChunkHeader(static_cast<std::uint32_t>(bundleLength));
    const auto trailer = LocatorTrailer(digits);
    mdlBundleMerge::PieceWriter out(video, at);
    if (Status s = out.Put(prefix.data(), prefix.size()); !s) return s;
    if (Status s = out.Put(header.data(), header.size()); !s) return s;
    if (Status s = out.Copy(bundle, 0, bundleLength); !s) return s;
    if (Status s = out.Put(trailer.data(), trailer.size()); !s) return s;
    return out.Flush();
}

// Puts the bundle built at bundlePath in place of the video's attachment, so that a reader
// at any moment finds the old attachment or the new one:
//  1. beyond both tails: the edit record, the new chunk and a trailer pointing at that
//     copy, which from then on is what readers find;
//  2. at X (after the guard, which is written again where the layout has one): the new
//     chunk and its trailer;
//  3. the file cut after them, which drops the copy.
// Every step is flushed before the next begins.
Status ReplaceTail(host::File& video, const mdlBundleMerge::Existing& now, const std::string& bundlePath)
{
    host::File bundle;
    if (Status s = bundle.Open(bundlePath, host::File::Mode::Read); !s) return s;
    std::int64_t n = 0;
    if (Status s = bundle.Length(n); !s) return s;

    const std::int64_t fileLength = now.Where.FileLength;
    const std::int64_t videoEnd = now.Where.VideoEnd;
    const std::int64_t x =
        now.Where.Found ? now.Where.ChunkAt : fileLength + static_cast<std::int64_t>(kGuardSize);
    const bool guarded = x - videoEnd == static_cast<std::int64_t>(kGuardSize);
    const std::int64_t oldTail = std::max<std::int64_t>(0, fileLength - x);
    const std::int64_t newTail = static_cast<std::int64_t>(kChunkHeaderSize + kTrailerSize) + n;
    const std::int64_t copyAt = x + std::max(oldTail, newTail) + static_cast<std::int64_t>(kEditRecordSize);

    const auto record = EditRecord(static_cast<std::uint64_t>(videoEnd), static_cast<std::uint64_t>(x));
    if (Status s = WriteTail(video, copyAt - static_cast<std::int64_t>(kEditRecordSize), record, bundle, n,
                             static_cast<std::uint64_t>(copyAt));
        !s)
        return s;
    if (Status s = video.Sync(); !s) return s;

    const auto guard = IndexGuard();
    std::span<const std::uint8_t> prefix;
    if (guarded) prefix = guard;
    if (Status s = WriteTail(video, guarded ? videoEnd : x, prefix, bundle, n, static_cast<std::uint64_t>(x)); !s)
        return s;
    if (Status s = video.Sync(); !s) return s;

    if (Status s = video.Truncate(x + newTail); !s) return s;
    return video.Sync();
}

// Cuts the file back to the video proper.
Status Strip(host::File& video, const mdlBundleMerge::Existing& now)
{
    if (Status s = video.Truncate(now.Where.VideoEnd); !s) return s;
    return video.Sync();
}

// Builds the planned bundle in a working file of this run and puts it in place.
Status Rewrite(host::File& video, const mdlBundleMerge::Existing& now, const std::vector<mdlBundleMerge::Planned>& plan,
               const host::Folders& Places)
{
    host::WorkFile packed;
    if (Status s = packed.Create(Places.Work, kBundleName); !s) return s;
    if (Status s = mdlBundleMerge::WriteBundle(plan, packed.Path()); !s) return s;
    return ReplaceTail(video, now, packed.Path());
}

Status Add(const std::string& VideoPath, const std::vector<std::string>& SubtitlePaths, const host::Folders& Places,
           host::Reporter& Report)
{
    if (SubtitlePaths.empty()) return Status::Fail(kNoSubtitleMessage);

    host::File video;
    if (Status s = OpenForEdit(VideoPath, video); !s) return s;
    mdlBundleMerge::Existing now;
    if (Status s = mdlBundleMerge::ReadExisting(video, now); !s) return s;
    if (now.Damaged) return DamageRefusal(VideoPath, now.Entries.size());

    std::vector<mdlBundleMerge::Planned> plan;
    if (Status s = mdlBundleMerge::PlanBundle(now.Entries, &video, SubtitlePaths, plan); !s) return s;
    if (Status s = mdlBundleMerge::CheckFits(VideoPath, "the bundle would hold", plan); !s) return s;
    if (Status s = Rewrite(video, now, plan, Places); !s) return s;
    Report.Progress("100 %");
    return Status::Ok();
}

Status Remove(const std::string& VideoPath, const std::vector<std::string>& Names, bool All,
              const host::Folders& Places)
{
    if (!All && Names.empty()) return Status::Fail("No subtitle named to remove from " + Quoted(VideoPath));

    host::File video;
    if (Status s = OpenForEdit(VideoPath, video); !s) return s;
    mdlBundleMerge::Existing now;
    if (Status s = mdlBundleMerge::ReadExisting(video, now); !s) return s;
    if (!now.Where.Found) return Status::Fail(kNotFoundMessage);
    if (All) return Strip(video, now);
    if (now.Damaged) return DamageRefusal(VideoPath, now.Entries.size());

    auto named = [&](const mdlBundleFile::BundleEntry& entry) {
        return std::any_of(Names.begin(), Names.end(),
                           [&](const std::string& name) { return mdlBundleFile::SameEntryName(entry.Name, name); });
    };
    for (const std::string& name : Names) {
        const bool there = std::any_of(now.Entries.begin(), now.Entries.end(), [&](const mdlBundleFile::BundleEntry& e) {
            return mdlBundleFile::SameEntryName(e.Name, name);
        });
        if (!there) return Status::Fail("Can't remove " + Quoted(name) + " from " + Quoted(VideoPath) + ": no subtitle of that name is attached");
    }

    // Every entry of a given name goes, so that none of that name stays listed.
    std::vector<mdlBundleFile::BundleEntry> kept;
    std::copy_if(now.Entries.begin(), now.Entries.end(), std::back_inserter(kept),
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
