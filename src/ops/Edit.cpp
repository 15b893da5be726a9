#include "ops/Edit.h"

#include "format/Attachment.h"
#include "format/Bundle.h"
#include "ops/BundlePlan.h"
#include "ops/Inputs.h"
#include "ops/Messages.h"
#include "platform/File.h"

#include <algorithm>
#include <iterator>
#include <span>

namespace ops {

namespace {

using platform::Quoted;
using platform::Status;

Status CantEdit(const std::string& path, const std::string& cause) { return platform::Cannot("edit", path, cause); }

// Opens the video for reading and writing and takes the exclusive lock that every edit
// holds until it is done.
Status OpenForEdit(const std::string& path, platform::File& video)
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

// Gathers the bytes of a new tail in one buffer of bundle::kPiece bytes and writes it out,
// one piece after the other, whenever it is full. A tail that fits one piece is one write,
// so a run killed during the edit leaves all of that copy or none of it.
class PieceWriter {
public:
    PieceWriter(platform::File& To, std::int64_t Start) : to_(To), next_(Start) { buffer_.reserve(kPiece); }

    Status Put(const void* Bytes, std::size_t Size);
    // Appends `Size` bytes of From at `Offset`, read straight into the buffer; a file that
    // ends sooner is a failure (it changed while being read).
    Status Copy(const platform::File& From, std::int64_t Offset, std::int64_t Size);
    // Writes what the buffer still holds.
    Status Flush();

private:
    static constexpr auto kPiece = static_cast<std::size_t>(bundle::kPiece);

    platform::File& to_;
    std::vector<char> buffer_;
    std::int64_t next_; // where the next piece goes
};

Status PieceWriter::Put(const void* Bytes, std::size_t Size)
{
    const auto* from = static_cast<const char*>(Bytes);
    while (Size > 0) {
        const std::size_t take = std::min(Size, kPiece - buffer_.size());
        buffer_.insert(buffer_.end(), from, from + take);
        from += take;
        Size -= take;
        if (buffer_.size() == kPiece) {
            if (Status s = Flush(); !s) return s;
        }
    }
    return Status::Ok();
}

Status PieceWriter::Copy(const platform::File& From, std::int64_t Offset, std::int64_t Size)
{
    while (Size > 0) {
        const auto take =
            static_cast<std::size_t>(std::min<std::int64_t>(Size, static_cast<std::int64_t>(kPiece - buffer_.size())));
        const std::size_t used = buffer_.size();
        buffer_.resize(used + take);
        std::size_t got = 0;
        if (Status s = From.ReadAt(Offset, buffer_.data() + used, take, got); !s) return s;
        if (got < take)
            return Status::Fail("Can't read " + Quoted(From.Path()) + ": the file ended before byte " +
                                std::to_string(Offset + static_cast<std::int64_t>(take)) +
                                " (it changed while being packed)");
        Offset += static_cast<std::int64_t>(take);
        Size -= static_cast<std::int64_t>(take);
        if (buffer_.size() == kPiece) {
            if (Status s = Flush(); !s) return s;
        }
    }
    return Status::Ok();
}

Status PieceWriter::Flush()
{
    if (buffer_.empty()) return Status::Ok();
    if (Status s = to_.WriteAt(next_, buffer_.data(), buffer_.size()); !s) return s;
    next_ += static_cast<std::int64_t>(buffer_.size());
    buffer_.clear();
    return Status::Ok();
}

// Writes `prefix`, the chunk around the bundle and a trailer holding `digits` at `at`,
// in pieces.
Status WriteTail(platform::File& video, std::int64_t at, std::span<const std::uint8_t> prefix,
                 const platform::File& bundle, std::int64_t bundleLength, std::uint64_t digits)
{
    const auto header = attachment::MakeChunkHeader(static_cast<std::uint32_t>(bundleLength));
    const auto trailer = attachment::MakeTrailer(digits);
    PieceWriter out(video, at);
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
Status ReplaceTail(platform::File& video, const Existing& now, const std::string& bundlePath)
{
    platform::File bundle;
    if (Status s = bundle.Open(bundlePath, platform::File::Mode::Read); !s) return s;
    std::int64_t n = 0;
    if (Status s = bundle.Length(n); !s) return s;

    const std::int64_t fileLength = now.Where.FileLength;
    const std::int64_t videoEnd = now.Where.VideoEnd;
    const std::int64_t x =
        now.Where.Found ? now.Where.ChunkAt : fileLength + static_cast<std::int64_t>(attachment::kGuardSize);
    const bool guarded = x - videoEnd == static_cast<std::int64_t>(attachment::kGuardSize);
    const std::int64_t oldTail = std::max<std::int64_t>(0, fileLength - x);
    const std::int64_t newTail = static_cast<std::int64_t>(attachment::kChunkHeaderSize + attachment::kTrailerSize) + n;
    const std::int64_t copyAt = x + std::max(oldTail, newTail) + static_cast<std::int64_t>(attachment::kEditRecordSize);

    const auto record =
        attachment::MakeEditRecord({static_cast<std::uint64_t>(videoEnd), static_cast<std::uint64_t>(x)});
    if (Status s = WriteTail(video, copyAt - static_cast<std::int64_t>(attachment::kEditRecordSize), record, bundle, n,
                             static_cast<std::uint64_t>(copyAt));
        !s)
        return s;
    if (Status s = video.Sync(); !s) return s;

    const auto guard = attachment::MakeGuard();
    std::span<const std::uint8_t> prefix;
    if (guarded) prefix = guard;
    if (Status s = WriteTail(video, guarded ? videoEnd : x, prefix, bundle, n, static_cast<std::uint64_t>(x)); !s)
        return s;
    if (Status s = video.Sync(); !s) return s;

    if (Status s = video.Truncate(x + newTail); !s) return s;
    return video.Sync();
}

// Cuts the file back to the video proper.
Status Strip(platform::File& video, const Existing& now)
{
    if (Status s = video.Truncate(now.Where.VideoEnd); !s) return s;
    return video.Sync();
}

// Builds the planned bundle in a working file of this run and puts it in place.
Status Rewrite(platform::File& video, const Existing& now, const std::vector<Planned>& plan,
               const platform::Folders& Places)
{
    platform::WorkFile packed;
    if (Status s = packed.Create(Places.Work, kBundleName); !s) return s;
    if (Status s = WriteBundle(plan, packed.Path()); !s) return s;
    return ReplaceTail(video, now, packed.Path());
}

} // namespace

Status AddToVideo(const std::string& VideoPath, const std::vector<std::string>& SubtitlePaths,
                  const platform::Folders& Places, Reporter& Report)
{
    if (SubtitlePaths.empty()) return Status::Fail(kNoSubtitleMessage);

    platform::File video;
    if (Status s = OpenForEdit(VideoPath, video); !s) return s;
    if (Status s = CheckRealMedia(video); !s) return s;
    Existing now;
    if (Status s = ReadExisting(video, now); !s) return s;
    if (Status s = CheckNothingFollows("edit", VideoPath, now.Where); !s) return s;
    if (now.Damaged) return DamageRefusal(VideoPath, now.Entries.size());

    std::vector<Planned> plan;
    if (Status s = PlanBundle(now.Entries, &video, SubtitlePaths, plan); !s) return s;
    if (Status s = CheckFits(VideoPath, "the bundle would hold", plan); !s) return s;
    const std::string note = EndTagsNote(video, now.Where.VideoEnd, VideoPath);
    if (Status s = Rewrite(video, now, plan, Places); !s) return s;
    Report.Progress("100 %");
    if (!note.empty()) Report.Note(note);
    return Status::Ok();
}

Status RemoveFromVideo(const std::string& VideoPath, const std::vector<std::string>& Names, bool All,
                       const platform::Folders& Places)
{
    if (!All && Names.empty()) return Status::Fail("No subtitle named to remove from " + Quoted(VideoPath));

    platform::File video;
    if (Status s = OpenForEdit(VideoPath, video); !s) return s;
    Existing now;
    if (Status s = ReadExisting(video, now); !s) return s;
    if (!now.Where.Found) return Status::NoAttachment(kNotFoundMessage);
    if (Status s = CheckNothingFollows("edit", VideoPath, now.Where); !s) return s;
    if (All) return Strip(video, now);
    if (now.Damaged) return DamageRefusal(VideoPath, now.Entries.size());

    auto named = [&](const bundle::Entry& entry) {
        return std::any_of(Names.begin(), Names.end(),
                           [&](const std::string& name) { return bundle::SameName(entry.Name, name); });
    };
    for (const std::string& name : Names) {
        const bool there = std::any_of(now.Entries.begin(), now.Entries.end(),
                                       [&](const bundle::Entry& e) { return bundle::SameName(e.Name, name); });
        if (!there)
            return Status::Fail("Can't remove " + Quoted(name) + " from " + Quoted(VideoPath) +
                                ": no subtitle of that name is attached");
    }

    // Every entry of a given name goes, so that none of that name stays listed.
    std::vector<bundle::Entry> kept;
    std::copy_if(now.Entries.begin(), now.Entries.end(), std::back_inserter(kept),
                 [&](const bundle::Entry& e) { return !named(e); });
    if (kept.empty()) return Strip(video, now);

    std::vector<Planned> plan;
    if (Status s = PlanBundle(kept, &video, {}, plan); !s) return s;
    return Rewrite(video, now, plan, Places);
}

} // namespace ops
