#include "ops/Edit.h"

#include "format/Attachment.h"
#include "format/Bundle.h"
#include "format/Crc32c.h"
#include "format/EntryName.h"
#include "ops/BundlePlan.h"
#include "ops/Inputs.h"
#include "ops/Messages.h"
#include "platform/File.h"
#include "platform/Paths.h"
#include "platform/WorkFile.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ops {

namespace {

using platform::Quoted;
using platform::Status;

Status CantEdit(const std::string& path, const std::string& cause) { return platform::Cannot("edit", path, cause); }

// Opens the video for reading and writing and takes the exclusive lock that every edit
// holds until it is done.
Status OpenForEdit(const std::string& path, platform::File& video, std::chrono::milliseconds readerWait,
                   std::chrono::milliseconds editWait)
{
    if (path.empty()) return Status::Fail("No video given");
    if (Status s = video.OpenForEdit(path, static_cast<int>(readerWait.count()), static_cast<int>(editWait.count()));
        !s)
        return CantEdit(path, s.Message());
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

constexpr std::int64_t kHeader = static_cast<std::int64_t>(attachment::kChunkHeaderSize);
constexpr std::int64_t kTrailer = static_cast<std::int64_t>(attachment::kTrailerSize);
constexpr std::int64_t kPage = static_cast<std::int64_t>(attachment::kEditRecordPage);

std::int64_t RoundUpToPage(std::int64_t at) { return (at + kPage - 1) / kPage * kPage; }

// Writes `prefix`, the chunk header, `bundleLength` bytes of `from` at `bundleAt` and, when
// `trailer` is set, the trailer holding it, at `at`, in pieces.
Status WriteTail(platform::File& video, std::int64_t at, std::span<const std::uint8_t> prefix,
                 const platform::File& from, std::int64_t bundleAt, std::int64_t bundleLength,
                 std::optional<std::uint64_t> trailer)
{
    const auto header = attachment::MakeChunkHeader(static_cast<std::uint32_t>(bundleLength));
    PieceWriter out(video, at);
    if (Status s = out.Put(prefix.data(), prefix.size()); !s) return s;
    if (Status s = out.Put(header.data(), header.size()); !s) return s;
    if (Status s = out.Copy(from, bundleAt, bundleLength); !s) return s;
    if (trailer) {
        const auto bytes = attachment::MakeTrailer(*trailer);
        if (Status s = out.Put(bytes.data(), bytes.size()); !s) return s;
    }
    return out.Flush();
}

// The checksum of the chunk a bundle of `length` bytes in `bundle` makes, read in pieces
// from that working file (the copy in the video is never read back).
Status ChunkCrc(const platform::File& bundle, std::int64_t length, std::uint32_t& crc)
{
    const auto header = attachment::MakeChunkHeader(static_cast<std::uint32_t>(length));
    crc = crc32c::Extend(0, header.data(), header.size());
    return crc32c::ExtendFromFile(crc, bundle, 0, length);
}

// Writes `length` zeros at `at`, in pieces.
Status WriteZeros(platform::File& video, std::int64_t at, std::int64_t length)
{
    const std::vector<char> zeros(static_cast<std::size_t>(std::min<std::int64_t>(length, bundle::kPiece)));
    while (length > 0) {
        const auto take = static_cast<std::size_t>(std::min<std::int64_t>(length, bundle::kPiece));
        if (Status s = video.WriteAt(at, zeros.data(), take); !s) return s;
        at += static_cast<std::int64_t>(take);
        length -= static_cast<std::int64_t>(take);
    }
    return Status::Ok();
}

// Another program writing the video (a download still running) shows as a length other
// than the one the edit knows, `length`, or as another file at its path. Once it is seen the
// edit stops and cuts nothing: what that program wrote stays, and so does an edit record
// already written, for the next edit to finish or undo.
Status CheckAlone(const platform::File& video, std::int64_t length)
{
    std::int64_t now = 0;
    if (Status s = video.Length(now); !s) return s;
    if (now == length && !video.Replaced()) return Status::Ok();
    return CantEdit(video.Path(), platform::kOtherWriterCause);
}

// Puts the chunk of the record's copy in its place in the file of `length` bytes: the guard
// again where the layout has one, the chunk and its trailer at ChunkAt, flushed; then the cut
// after them, flushed; each after checking that no other program writes the file. A failed
// write's message ends in `afterWrite`.
Status FinishInPlace(platform::File& video, const attachment::EditRecord& record, std::int64_t length,
                     const std::string& afterWrite)
{
    const auto videoEnd = static_cast<std::int64_t>(record.VideoEnd);
    const auto chunkAt = static_cast<std::int64_t>(record.ChunkAt);
    const auto bundleLength = static_cast<std::int64_t>(record.CopyLength) - kHeader;
    const auto guard = attachment::MakeGuard();
    std::span<const std::uint8_t> prefix;
    if (chunkAt != videoEnd) prefix = guard;
    auto failed = [&](const Status& s) { return Status::Fail(s.Message() + afterWrite); };
    if (Status s = CheckAlone(video, length); !s) return s;
    if (Status s = WriteTail(video, videoEnd, prefix, video, static_cast<std::int64_t>(record.CopyAt) + kHeader,
                             bundleLength, static_cast<std::uint64_t>(chunkAt));
        !s)
        return failed(s);
    if (Status s = video.Sync(); !s) return failed(s);
    if (Status s = CheckAlone(video, length); !s) return s;
    if (Status s = video.Truncate(chunkAt + bundleLength + kHeader + kTrailer); !s) return failed(s);
    if (Status s = video.Sync(); !s) return failed(s);
    return Status::Ok();
}

// Cuts the file back to `length` and flushes, after a failed step: the file as it was;
// unless it is longer than `written`, the end of what the edit wrote, or is no longer the
// file at its path: then another program is writing it, and nothing is cut.
Status PutBack(platform::File& video, std::int64_t length, std::int64_t written, const Status& failure)
{
    std::int64_t now = 0;
    if (!video.Length(now) || now > written || video.Replaced())
        return Status::Fail(failure.Message() + "; the file was not cut back to its " + std::to_string(length) +
                            " bytes, since " + platform::kOtherWriterCause);
    if (video.Truncate(length) && video.Sync()) return failure;
    return Status::Fail(failure.Message() + "; the file could not be cut back to its " + std::to_string(length) +
                        " bytes, and its next edit will do that");
}

// Puts the bundle of `bundleLength` bytes in `bundle` in place of the video's attachment, so that a
// power cut at any moment leaves the old attachment or the new one:
//  0. room for everything the file grows by is reserved, so a lack of space shows first;
//  1. the edit record, alone in the last page (after zeros written up to it where a gap
//     can't be trusted), flushed: from here on the bytes past the old end are known to be
//     this edit's;
//  2. the copy of the new chunk between the old end and the record, flushed: readers take
//     it once its checksum matches, and until then read the old attachment;
//  3. the new chunk and trailer at chunkAt (after the guard, written again), flushed;
//  4. the cut after them, flushed.
// A failure before the copy is flushed cuts the file back to its old length; after it the
// new attachment is what every reader finds, and the next edit finishes steps 3 and 4.
// Before step 1, 3 and 4, another program seen writing the file stops the edit (CheckAlone).
Status ReplaceTail(platform::File& video, const Existing& now, const platform::File& bundle, std::int64_t bundleLength)
{
    const std::int64_t oldEnd = now.Where.FileLength;
    const std::int64_t videoEnd = now.Where.VideoEnd;
    const std::int64_t chunkAt =
        now.Where.Found ? now.Where.ChunkAt : oldEnd + static_cast<std::int64_t>(attachment::kGuardSize);
    const std::int64_t copyLength = kHeader + bundleLength;
    const std::int64_t copyAt = RoundUpToPage(std::max(oldEnd, chunkAt + copyLength + kTrailer));
    const std::int64_t recordAt = RoundUpToPage(copyAt + copyLength);

    attachment::EditRecord record;
    record.VideoEnd = static_cast<std::uint64_t>(videoEnd);
    record.ChunkAt = static_cast<std::uint64_t>(chunkAt);
    record.OldEnd = static_cast<std::uint64_t>(oldEnd);
    record.CopyAt = static_cast<std::uint64_t>(copyAt);
    record.CopyLength = static_cast<std::uint64_t>(copyLength);
    if (Status s = ChunkCrc(bundle, bundleLength, record.CopyCrc); !s) return s;

    const std::int64_t newEnd = recordAt + static_cast<std::int64_t>(attachment::kEditRecordSize);
    if (Status s = CheckFileSystemHolds("edit", video.Path(), newEnd); !s) return s;
    if (Status s = CheckAlone(video, oldEnd); !s) return s;
    auto putBack = [&](const Status& s) { return PutBack(video, oldEnd, newEnd, s); };
    if (Status s = video.ReserveBeyondEnd(oldEnd, newEnd - oldEnd); !s) return putBack(s);
    // The first write that makes the file longer is the one a file system may refuse.
    auto grown = [&](const Status& s) {
        return putBack(Status::Fail(s.Message() + "; its file system would not make the file longer (from " +
                                    std::to_string(oldEnd) + " to " + std::to_string(newEnd) + " bytes)"));
    };
    // FAT's FUSE driver takes a write past the end but loses the file's earlier clusters,
    // and refuses to lengthen a file by a cut: on Windows's file systems, and on one that
    // folds case where the system can't say that a gap reads as zeros, the file grows by
    // zeros written on from its end (the bytes readers expect there), flushed with the
    // record. (A kill between the two leaves them, as a power cut on FAT can.)
    const platform::FileSystemRules rules =
        platform::RulesOf(platform::FolderOf(video.Path()), platform::Asking::SystemOnly);
    if (!rules.GapsReadAsZeros && (rules.WindowsNames || rules.FoldsCase)) {
        if (Status s = WriteZeros(video, oldEnd, recordAt - oldEnd); !s) return grown(s);
    }
    const auto bytes = attachment::MakeEditRecord(record);
    if (Status s = video.WriteAt(recordAt, bytes.data(), bytes.size()); !s) return grown(s);
    if (Status s = video.Sync(); !s) return putBack(s);
    if (Status s = WriteTail(video, copyAt, {}, bundle, 0, bundleLength, std::nullopt); !s) return putBack(s);
    if (Status s = video.Sync(); !s) return putBack(s);

    return FinishInPlace(video, record, newEnd,
                         "; the file already reads as edited, and its next edit completes the change");
}

// Cuts the file back to the video proper.
Status Strip(platform::File& video, const Existing& now)
{
    if (Status s = CheckAlone(video, now.Where.FileLength); !s) return s;
    if (Status s = video.Truncate(now.Where.VideoEnd); !s) return s;
    return video.Sync();
}

// Takes the write lock, waiting up to `wait` for readers to finish, then completes an edit that was cut short, so that
// this one starts from a file that ends in its trailer (or has none); reads the attachment again after
// (`reread`), since entries may have moved.
Status PrepareToWrite(platform::File& video, const std::string& path, std::chrono::milliseconds wait, Existing& now,
                      bool& reread)
{
    reread = false;
    if (Status s = video.LockForWriting(static_cast<int>(wait.count())); !s) return CantEdit(path, s.Message());
    if (Status s = CheckAlone(video, now.Where.FileLength); !s) return s;
    if (!now.Where.Pending) {
        // Own bytes after the trailer are what an edit cut short before its record left
        // (zeros, or an earlier version's record and copy): they go first, so that this
        // edit's record names the trailer's end as the old end.
        const std::int64_t trailerEnd = now.Where.BundleStart + now.Where.BundleLength + kTrailer;
        if (!now.Where.Found || trailerEnd >= now.Where.FileLength) return Status::Ok();
        reread = true;
        if (Status s = video.Truncate(trailerEnd); !s) return s;
        if (Status s = video.Sync(); !s) return s;
        return ReadExisting(video, now);
    }
    reread = true;
    const attachment::EditRecord record = *now.Where.Pending;
    if (now.Where.PendingCopyWhole) {
        if (Status s = FinishInPlace(video, record, now.Where.FileLength, ""); !s) return s;
    } else {
        if (Status s = video.Truncate(static_cast<std::int64_t>(record.OldEnd)); !s) return s;
        if (Status s = video.Sync(); !s) return s;
    }
    return ReadExisting(video, now);
}

// Builds the planned bundle in a working file of this run and puts it in place.
Status Rewrite(platform::File& video, const Existing& now, const std::vector<Planned>& plan,
               const platform::Places& Places)
{
    platform::WorkFile packed;
    if (Status s = packed.Create(Places, kBundleName); !s) return s;
    if (Status s = WriteBundle(plan, packed.Handle()); !s) return s;
    std::int64_t bundleLength = 0;
    if (Status s = packed.Handle().Length(bundleLength); !s) return s;
    return ReplaceTail(video, now, packed.Handle(), bundleLength);
}

} // namespace

Status AddToVideo(const std::string& VideoPath, const std::vector<std::string>& SubtitlePaths,
                  const platform::Places& Places, Reporter& Report, std::chrono::milliseconds ReaderWait,
                  std::chrono::milliseconds EditWait)
{
    if (SubtitlePaths.empty()) return Status::Fail(kNoSubtitleMessage);

    platform::File video;
    if (Status s = OpenForEdit(VideoPath, video, ReaderWait, EditWait); !s) return s;
    if (Status s = CheckRealMedia(video); !s) return s;
    Existing now;
    if (Status s = ReadExisting(video, now); !s) return s;
    if (Status s = CheckNothingFollows("edit", VideoPath, now.Where); !s) return s;

    // Everything is checked before the first write: a refused edit changes nothing, not even
    // by finishing one that was cut short.
    std::vector<Planned> plan;
    auto check = [&]() -> Status {
        if (now.Damaged) return DamageRefusal(VideoPath, now.Entries.size());
        if (Status s = PlanBundle(now.Entries, &video, SubtitlePaths, plan); !s) return s;
        return CheckFits(VideoPath, "the bundle would hold", plan);
    };
    if (Status s = check(); !s) return s;
    bool reread = false;
    if (Status s = PrepareToWrite(video, VideoPath, ReaderWait, now, reread); !s) return s;
    if (reread) {
        if (Status s = check(); !s) return s;
    }
    const std::string note = EndTagsNote(video, now.Where.VideoEnd, VideoPath);
    if (Status s = Rewrite(video, now, plan, Places); !s) return s;
    Report.Progress("100 %");
    if (!note.empty()) Report.Note(note);
    return Status::Ok();
}

Status RemoveFromVideo(const std::string& VideoPath, const std::vector<std::string>& Names, bool All,
                       const platform::Places& Places, std::chrono::milliseconds ReaderWait,
                       std::chrono::milliseconds EditWait)
{
    if (!All && Names.empty()) return Status::Fail("No subtitle named to remove from " + Quoted(VideoPath));

    platform::File video;
    if (Status s = OpenForEdit(VideoPath, video, ReaderWait, EditWait); !s) return s;
    Existing now;
    if (Status s = ReadExisting(video, now); !s) return s;
    if (!now.Where.Found && !now.Where.Pending) return Status::NoAttachment(kNotFoundMessage);
    if (Status s = CheckNothingFollows("edit", VideoPath, now.Where); !s) return s;
    if (All) {
        // The video's end is known whether or not an edit was cut short: no need to finish it.
        if (Status s = video.LockForWriting(static_cast<int>(ReaderWait.count())); !s)
            return CantEdit(VideoPath, s.Message());
        return Strip(video, now);
    }
    if (!now.Where.Found) return Status::NoAttachment(kNotFoundMessage);

    // Every entry of a given name goes, so that none of that name stays listed.
    std::vector<bundle::NameLookup> lookups;
    auto look = [&] {
        std::vector<std::string> stored;
        for (const bundle::Entry& entry : now.Entries) stored.push_back(entry.Name);
        lookups.clear();
        for (const std::string& name : Names) lookups.emplace_back(stored, name);
    };
    auto named = [&](const bundle::Entry& entry) {
        return std::any_of(lookups.begin(), lookups.end(),
                           [&](const bundle::NameLookup& lookup) { return lookup.Matches(entry.Name); });
    };
    std::vector<bundle::Entry> kept;
    std::vector<Planned> plan;
    // Everything is checked before the first write, as for an add.
    auto check = [&]() -> Status {
        if (now.Damaged) return DamageRefusal(VideoPath, now.Entries.size());
        look();
        for (std::size_t i = 0; i < Names.size(); ++i) {
            const bool there = std::any_of(now.Entries.begin(), now.Entries.end(),
                                           [&](const bundle::Entry& e) { return lookups[i].Matches(e.Name); });
            if (!there)
                return Status::Fail("Can't remove " + Quoted(Names[i]) + " from " + Quoted(VideoPath) +
                                    ": no subtitle of that name is attached");
        }
        kept.clear();
        std::copy_if(now.Entries.begin(), now.Entries.end(), std::back_inserter(kept),
                     [&](const bundle::Entry& e) { return !named(e); });
        return PlanBundle(kept, &video, {}, plan);
    };
    if (Status s = check(); !s) return s;
    bool reread = false;
    if (Status s = PrepareToWrite(video, VideoPath, ReaderWait, now, reread); !s) return s;
    if (reread) {
        if (Status s = check(); !s) return s;
    }
    if (kept.empty()) return Strip(video, now);
    return Rewrite(video, now, plan, Places);
}

} // namespace ops
