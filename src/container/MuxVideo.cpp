#include "bundle/mdlBundleFile.h"
#include "container/BundleMerge.h"
#include "container/mdlAttachment.h"
#include "host/File.h"

#include <algorithm>
#include <climits>
#include <memory>

namespace mdlAttachment {

namespace {

using host::Quoted;
using host::Status;

// Copies byte ranges from one open file to another. The system copies them itself where it
// can (no trip through user memory, shared blocks on file systems that allow it); when it
// refuses for this pair of files, the rest goes through one bounded buffer.
class RangeCopier {
public:
    RangeCopier(const host::File& from, host::File& to, std::string toName)
        : from_(from), to_(to), toName_(std::move(toName))
    {
    }

    // Copies exactly `length` bytes from `fromOffset` to `toOffset`. Running into the end of
    // the source is a failure: the file changed while it was being copied.
    Status Copy(std::int64_t fromOffset, std::int64_t toOffset, std::int64_t length)
    {
        std::int64_t done = 0;
        while (done < length && systemCopy_) {
            const host::SystemCopy step =
                host::CopyInSystem(from_, fromOffset + done, to_, toOffset + done, length - done);
            switch (step.What) {
            case host::SystemCopy::Result::Copied: done += step.Bytes; break;
            case host::SystemCopy::Result::SourceEnded: return Shrunk(fromOffset + length);
            case host::SystemCopy::Result::Unsupported: systemCopy_ = false; break;
            case host::SystemCopy::Result::Failed: return Failed(step);
            }
        }
        while (done < length) {
            if (!buffer_) buffer_ = std::make_unique<std::uint8_t[]>(kVideoPiece);
            const auto want = static_cast<std::size_t>(std::min<std::int64_t>(length - done, kVideoPiece));
            std::size_t got = 0;
            if (Status s = from_.ReadAt(fromOffset + done, buffer_.get(), want, got); !s) return s;
            if (got == 0) return Shrunk(fromOffset + length);
            if (Status s = to_.WriteAt(toOffset + done, buffer_.get(), got); !s) return s;
            done += static_cast<std::int64_t>(got);
        }
        return Status::Ok();
    }

private:
    Status Shrunk(std::int64_t expected) const
    {
        return Status::Fail("Can't read " + Quoted(from_.Path()) + ": the file ended before byte " +
                            std::to_string(expected) + " (it changed while being copied)");
    }

    Status Failed(const host::SystemCopy& step) const
    {
        // Space, quota and size limits belong to the file being written; anything else may
        // come from either side.
        if (step.TargetFault) return Status::Fail("Can't write " + Quoted(toName_) + ": " + step.Cause);
        return Status::Fail("Can't copy " + Quoted(from_.Path()) + " to " + Quoted(toName_) + ": " + step.Cause);
    }

    const host::File& from_;
    host::File& to_;
    std::string toName_;
    bool systemCopy_ = true;
    std::unique_ptr<std::uint8_t[]> buffer_;
};

// Opens the video at `path` for reading; it must be a regular file.
Status OpenVideo(const std::string& path, host::File& file)
{
    if (path.empty()) return Status::Fail("No input video given");
    if (Status s = file.Open(path, host::File::Mode::Read); !s) return s;
    if (const std::string cause = file.NotRegularCause(); !cause.empty())
        return Status::Fail("Can't read " + Quoted(path) + ": " + cause);
    return Status::Ok();
}

// The source's attachment, when it has one: its whole entries, which the new bundle keeps.
// A damaged one is refused: its unreadable part would be lost without a word.
Status SourceEntries(const host::File& input, const Location& where,
                     std::vector<mdlBundleFile::BundleEntry>& entries)
{
    entries.clear();
    if (!where.Found) return Status::Ok();
    if (mdlBundleFile::ReadBundleEntries(input, where.BundleStart, where.BundleLength, entries))
        return Status::Ok();
    return Status::Fail("Can't mux " + Quoted(input.Path()) + ": its attachment is damaged after " +
                        std::to_string(entries.size()) + (entries.size() == 1 ? " entry" : " entries"));
}

Status Mux(const std::vector<std::string>& SubtitlePaths, const std::string& InputPath,
           const std::string& OutputPath, const host::Folders& Places, host::Reporter& Report)
{
    if (SubtitlePaths.empty()) return Status::Fail(kNoSubtitleMessage);
    if (OutputPath.empty()) return Status::Fail("No output file given");
    if (host::SameFile(InputPath, OutputPath)) return Status::Fail(kSameFileMessage);

    host::File input;
    if (Status s = OpenVideo(InputPath, input); !s) return s;
    // A source that already carries an attachment gives only its video proper; its entries
    // go first into the new bundle.
    Location where;
    if (Status s = LocateAttachment(input, where); !s) return s;
    std::vector<mdlBundleFile::BundleEntry> existing;
    if (Status s = SourceEntries(input, where, existing); !s) return s;
    std::vector<mdlBundleMerge::Planned> plan;
    if (Status s = mdlBundleMerge::PlanBundle(existing, &input, SubtitlePaths, plan); !s) return s;
    const std::int64_t L = where.VideoEnd;

    // The output stays invisible until it is complete; an older file at OutputPath is
    // replaced only by the final commit.
    host::NewFile output;
    if (Status s = output.Create(OutputPath); !s) return s;

    host::WorkFile bundlePath;
    if (Status s = bundlePath.Create(Places.Work, kBundleName); !s) return s;
    if (Status s = mdlBundleMerge::WriteBundle(plan, bundlePath.Path()); !s) return s;
    host::File bundle;
    if (Status s = bundle.Open(bundlePath.Path(), host::File::Mode::Read); !s) return s;
    std::int64_t n = 0;
    if (Status s = bundle.Length(n); !s) return s;
    if (n + static_cast<std::int64_t>(kChunkHeaderSize) > INT32_MAX)
        return Status::Fail("The subtitles are too large to attach to " + Quoted(OutputPath) + ": their bundle holds " +
                            std::to_string(n) + " bytes, at most " +
                            std::to_string(INT32_MAX - static_cast<std::int64_t>(kChunkHeaderSize)) +
                            " fit in the chunk");

    const std::int64_t guardAt = L;
    const std::int64_t chunkAt = guardAt + static_cast<std::int64_t>(kGuardSize);
    const std::int64_t bundleAt = chunkAt + static_cast<std::int64_t>(kChunkHeaderSize);
    const std::int64_t trailerAt = bundleAt + n;
    // The commit replaces an older file there, whose cached pages would otherwise compete
    // with the new file's. Reserving the whole size at once lets the file system lay the
    // output out in one go and makes a full disk fail before any copying.
    host::DropCachedPages(OutputPath);
    if (Status s = output.Handle().Reserve(trailerAt + static_cast<std::int64_t>(kTrailerSize)); !s) return s;

    RangeCopier video(input, output.Handle(), OutputPath);

    std::int64_t pieces = 0;
    std::int64_t rest = L;
    if (L > kVideoPiece) {
        pieces = L / kVideoPiece;
        rest = L % kVideoPiece;
    }
    for (std::int64_t i = 0; i < pieces; ++i) {
        const std::int64_t at = i * kVideoPiece;
        if (Status s = video.Copy(at, at, kVideoPiece); !s) return s;
        // Written back behind the copy, the final flush finds little left to do.
        output.Handle().StartWriteBack(at, kVideoPiece);
        Report.Progress(std::to_string(static_cast<long long>(static_cast<double>(i * kVideoPiece) /
                                                              static_cast<double>(L) * 100)) +
                        " %");
        if (!Report.Yield()) {
            output.Discard();
            return Status::Fail("Mux of " + Quoted(OutputPath) + " stopped");
        }
    }
    if (rest > 0) {
        const std::int64_t at = pieces * kVideoPiece;
        if (Status s = video.Copy(at, at, rest); !s) return s;
        output.Handle().StartWriteBack(at, rest);
    }
    Report.Progress("100 %");

    const auto guard = IndexGuard();
    if (Status s = output.Handle().WriteAt(guardAt, guard.data(), guard.size()); !s) return s;
    const auto header = ChunkHeader(static_cast<std::uint32_t>(n));
    if (Status s = output.Handle().WriteAt(chunkAt, header.data(), header.size()); !s) return s;
    RangeCopier chunk(bundle, output.Handle(), OutputPath);
    for (std::int64_t done = 0; done < n; done += kVideoPiece) {
        if (Status s = chunk.Copy(done, bundleAt + done, std::min(kVideoPiece, n - done)); !s) return s;
    }
    bundle.Close();
    input.Close();

    const auto trailer = LocatorTrailer(static_cast<std::uint64_t>(chunkAt));
    if (Status s = output.Handle().WriteAt(trailerAt, trailer.data(), trailer.size()); !s) return s;
    return output.Commit();
}

} // namespace

host::Status MuxVideo(const std::vector<std::string>& SubtitlePaths, const std::string& InputPath,
                      const std::string& OutputPath, const host::Folders& Places,
                      host::Reporter& Report)
{
    Status result = Mux(SubtitlePaths, InputPath, OutputPath, Places, Report);
    if (!result) Report.Message(result.Message());
    return result;
}

} // namespace mdlAttachment
