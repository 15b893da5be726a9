#include "container/BundleMerge.h"
#include "container/RangeCopier.h"
#include "container/mdlAttachment.h"
#include "host/File.h"

#include <algorithm>

namespace mdlAttachment {

namespace {

using host::Quoted;
using host::Status;

// Opens the video at `path` for reading; it must be a regular file.
Status OpenVideo(const std::string& path, host::File& file)
{
    if (path.empty()) return Status::Fail("No input video given");
    if (Status s = file.Open(path, host::File::Mode::Read); !s) return s;
    if (const std::string cause = file.NotRegularCause(); !cause.empty())
        return Status::Fail("Can't read " + Quoted(path) + ": " + cause);
    return Status::Ok();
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
    // go first into the new bundle. A damaged one is refused: its unreadable part would be
    // lost without a word.
    mdlBundleMerge::Existing source;
    if (Status s = mdlBundleMerge::ReadExisting(input, source); !s) return s;
    if (source.Damaged)
        return Status::Fail("Can't mux " + Quoted(input.Path()) + ": its attachment is " +
                            DamagedAfter(source.Entries.size()));
    std::vector<mdlBundleMerge::Planned> plan;
    if (Status s = mdlBundleMerge::PlanBundle(source.Entries, &input, SubtitlePaths, plan); !s) return s;
    if (Status s = mdlBundleMerge::CheckFits(OutputPath, "their bundle holds", plan); !s) return s;
    const std::int64_t n = mdlBundleMerge::PlannedLength(plan);
    const std::int64_t L = source.Where.VideoEnd;

    // The output stays invisible until it is complete; an older file at OutputPath is
    // replaced only by the final commit.
    host::NewFile output;
    if (Status s = output.Create(OutputPath); !s) return s;

    host::WorkFile bundlePath;
    if (Status s = bundlePath.Create(Places.Work, kBundleName); !s) return s;
    if (Status s = mdlBundleMerge::WriteBundle(plan, bundlePath.Path()); !s) return s;
    host::File bundle;
    if (Status s = bundle.Open(bundlePath.Path(), host::File::Mode::Read); !s) return s;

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
