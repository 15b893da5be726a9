/*
 * Builds a subtitle bundle from stored entries and new files. ReadExisting collects the entries a
 * video holds, PlanBundle merges them with subtitle paths into a list of Planned entries,
 * CheckFits measures that list, and WriteBundle streams it through a PieceWriter into the bundle
 * file. A plan carries names, sizes and places rather than data, so WriteBundle measures each new
 * file again before copying it. Planned::From is a borrowed pointer: that file must stay alive
 * until WriteBundle has run.
 */
#include "container/BundleMerge.h"

#include "container/mdlAttachment.h"

#include <algorithm>
#include <climits>

namespace {

using host::Quoted;
using host::Status;

// The size of PieceWriter's buffer.
constexpr std::size_t kPiece = 1000000;

} // namespace

namespace mdlAttachment {

// Compares each pair of file names once and reports the first clash in argument order, or "" when
// there is none. Folders don't count: "a/en.srt" and "b/en.srt" clash.
std::string SameNameProblem(const std::vector<std::string>& SubtitlePaths)
{
    for (std::size_t i = 0; i < SubtitlePaths.size(); ++i) {
        const std::string first = host::BaseName(SubtitlePaths[i]);
        // A path without a file name is refused on its own, with its own reason.
        if (first.empty()) continue;
        for (std::size_t j = i + 1; j < SubtitlePaths.size(); ++j) {
            if (mdlBundleFile::SameEntryName(first, host::BaseName(SubtitlePaths[j])))
                return "Can't attach both " + Quoted(SubtitlePaths[i]) + " and " + Quoted(SubtitlePaths[j]) +
                       ": they would have the same name " + Quoted(first);
        }
    }
    return "";
}

} // namespace mdlAttachment

namespace mdlBundleMerge {

host::Status PlanBundle(const std::vector<mdlBundleFile::BundleEntry>& Existing, const host::File* From,
                        const std::vector<std::string>& SubtitlePaths, std::vector<Planned>& Plan)
{
    if (std::string problem = mdlAttachment::SameNameProblem(SubtitlePaths); !problem.empty())
        return Status::Fail(problem);

    // Built in a local and moved out at the end, so a failure leaves the caller's Plan as it was.
    std::vector<Planned> plan;
    plan.reserve(Existing.size() + SubtitlePaths.size());
    for (const mdlBundleFile::BundleEntry& entry : Existing) {
        Planned kept;
        kept.Name = entry.Name;
        // From must not be null when there are existing entries: WriteBundle takes a null From to
        // mean a new file and would open the empty SourcePath.
        kept.From = From;
        kept.Data = entry.Data;
        kept.Size = entry.Size;
        plan.push_back(std::move(kept));
    }

    for (const std::string& path : SubtitlePaths) {
        std::int64_t length = 0;
        // Each later check runs only while problem is empty, so the first reason found is the one
        // reported.
        std::string problem = host::RegularFileProblem(path, length);
        const std::string name = problem.empty() ? host::BaseName(path) : std::string();
        if (problem.empty() && name.empty()) problem = "it has no file name";
        if (problem.empty() && name.size() > mdlBundleFile::kLongestName)
            problem = "its name is longer than " + std::to_string(mdlBundleFile::kLongestName) + " bytes";
        if (problem.empty() && !mdlBundleFile::SizeFits(length))
            problem = "it holds " + std::to_string(length) + " bytes, at most " +
                      std::to_string(mdlBundleFile::kLargestSize) + " fit in an entry";
        if (!problem.empty()) return Status::Fail("Can't add the subtitle " + Quoted(path) + ": " + problem);

        Planned added;
        added.Name = name;
        added.Size = length;
        added.SourcePath = path;

        // An existing entry of the same name gives up its place; the first one, as that is
        // the one a lookup reaches.
        const auto same = std::find_if(plan.begin(), plan.begin() + static_cast<std::ptrdiff_t>(Existing.size()),
                                       [&](const Planned& p) { return mdlBundleFile::SameEntryName(p.Name, name); });
        // The search covers only the first Existing.size() slots, which later appends never shift.
        // Assigning the whole Planned also resets From to null, so the data now comes from
        // SourcePath. With a.srt and b.srt stored, adding B.srt and c.srt gives a.srt, B.srt,
        // c.srt.
        if (same != plan.begin() + static_cast<std::ptrdiff_t>(Existing.size()))
            *same = std::move(added);
        else
            plan.push_back(std::move(added));
    }
    Plan = std::move(plan);
    return Status::Ok();
}

// Measures the same headers that WriteBundle emits, so the sum matches its output without any file
// being written.
std::int64_t PlannedLength(const std::vector<Planned>& Plan)
{
    std::int64_t length = 0;
    for (const Planned& entry : Plan)
        length += static_cast<std::int64_t>(mdlBundleFile::EntryHeader(entry.Name, entry.Size).size()) + entry.Size;
    return length;
}

host::Status CheckFits(const std::string& Target, const std::string& Holds, const std::vector<Planned>& Plan)
{
    const std::int64_t length = PlannedLength(Plan);
    // The limit is 2147483647 less the chunk header; 64-bit arithmetic lets a longer plan be
    // compared without wrapping.
    constexpr std::int64_t room = INT32_MAX - static_cast<std::int64_t>(mdlAttachment::kChunkHeaderSize);
    if (length > room)
        return Status::Fail("The subtitles are too large to attach to " + Quoted(Target) + ": " + Holds + " " +
                            std::to_string(length) + " bytes, at most " + std::to_string(room) + " fit in the chunk");
    return Status::Ok();
}

// Full pieces reach the file while later entries are still unchecked, so after a failure it may
// hold part of a bundle.
host::Status WriteBundle(const std::vector<Planned>& Plan, const std::string& BundlePath)
{
    host::File bundle;
    if (Status s = bundle.Open(BundlePath, host::File::Mode::ReadWrite); !s) return s;

    PieceWriter out(bundle, 0);
    for (const Planned& entry : Plan) {
        const std::string& what = entry.From != nullptr ? entry.From->Path() : entry.SourcePath;
        // Such a name or size would make this entry and every later one unreadable.
        if (!mdlBundleFile::NameFits(entry.Name))
            return Status::Fail("Can't pack " + Quoted(what) + " into " + Quoted(BundlePath) +
                                ": the entry name is longer than " + std::to_string(mdlBundleFile::kLongestName) +
                                " bytes or holds a 0x00 byte");
        if (!mdlBundleFile::SizeFits(entry.Size))
            return Status::Fail("Can't pack " + Quoted(what) + " into " + Quoted(BundlePath) + ": an entry holds at most " +
                                std::to_string(mdlBundleFile::kLargestSize) + " bytes");

        host::File source;
        const host::File* from = entry.From;
        if (from == nullptr) {
            if (Status s = source.Open(entry.SourcePath, host::File::Mode::Read); !s) return s;
            std::int64_t now = 0;
            if (Status s = source.Length(now); !s) return s;
            // The header states the planned size ahead of the data, so a file that grew or shrank
            // since planning would no longer match it.
            if (now != entry.Size)
                return Status::Fail("Can't read " + Quoted(entry.SourcePath) + ": it changed while being packed");
            from = &source;
        }

        const std::string header = mdlBundleFile::EntryHeader(entry.Name, entry.Size);
        if (Status s = out.Put(header.data(), header.size()); !s) return s;
        // For a new file Data is still 0, so the copy starts at its first byte.
        if (Status s = out.Copy(*from, entry.Data, entry.Size); !s) return s;
    }
    return out.Flush();
}

host::Status ReadExisting(const host::File& Video, Existing& Now)
{
    // Clears what an earlier call left, so a video without an attachment yields no entries and
    // Damaged false.
    Now = Existing{};
    if (Status s = mdlAttachment::LocateAttachment(Video, Now.Where); !s) return s;
    if (Now.Where.Found)
        Now.Damaged =
            !mdlBundleFile::ReadBundleEntries(Video, Now.Where.BundleStart, Now.Where.BundleLength, Now.Entries);
    return Status::Ok();
}

// Reserving a whole piece up front means the buffer, which never grows past kPiece, needs no
// reallocation.
PieceWriter::PieceWriter(host::File& To, std::int64_t Start) : to_(To), next_(Start) { buffer_.reserve(kPiece); }

Status PieceWriter::Put(const void* Bytes, std::size_t Size)
{
    const auto* from = static_cast<const char*>(Bytes);
    while (Size > 0) {
        // With 999990 bytes buffered, putting 25 takes 10, flushes the full piece and then buffers
        // the other 15.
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

Status PieceWriter::Copy(const host::File& From, std::int64_t Offset, std::int64_t Size)
{
    while (Size > 0) {
        const auto take = static_cast<std::size_t>(
            std::min<std::int64_t>(Size, static_cast<std::int64_t>(kPiece - buffer_.size())));
        const std::size_t used = buffer_.size();
        // The buffer grows before the read, so after a failed or short read it ends in bytes that
        // did not come from the file. The writer must not be flushed then; WriteBundle returns at
        // once.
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

// The position advances and the buffer empties only after a successful write. With nothing
// buffered it does nothing, as when the data ended exactly on a full piece.
Status PieceWriter::Flush()
{
    if (buffer_.empty()) return Status::Ok();
    if (Status s = to_.WriteAt(next_, buffer_.data(), buffer_.size()); !s) return s;
    next_ += static_cast<std::int64_t>(buffer_.size());
    buffer_.clear();
    return Status::Ok();
}

} // namespace mdlBundleMerge
