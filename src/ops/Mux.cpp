#include "ops/Mux.h"

#include "format/Attachment.h"
#include "ops/BundlePlan.h"
#include "ops/Inputs.h"
#include "ops/Messages.h"
#include "platform/Copier.h"
#include "platform/File.h"
#include "platform/NewFile.h"
#include "platform/WorkFile.h"

#include <algorithm>

namespace ops {

namespace {

using platform::Quoted;
using platform::Status;

// Opens the video at `path` for reading; it must be a regular RealMedia file.
Status OpenVideo(const std::string& path, platform::File& file)
{
    if (path.empty()) return Status::Fail("No input video given");
    if (Status s = file.Open(path, platform::File::Mode::Read); !s) return s;
    // The input's attachment is read throughout the mux: an edit in place waits for it.
    if (Status s = file.LockForReading(); !s) return platform::Cannot("read", path, s.Message());
    if (Status s = file.CheckRegular(); !s) return platform::Cannot("read", path, s.Message());
    return CheckRealMedia(file);
}

} // namespace

std::string MuxedName(const std::string& SourcePath)
{
    if (SourcePath.empty()) return "";
    const std::size_t nameStart = SourcePath.size() - platform::BaseName(SourcePath).size();
    const std::size_t dot = SourcePath.rfind('.');
    if (dot == std::string::npos || dot < nameStart) return SourcePath + "_muxed.rmvb";
    return SourcePath.substr(0, dot) + "_muxed.rmvb";
}

Status Mux(const std::vector<std::string>& SubtitlePaths, const std::string& InputPath, const std::string& OutputPath,
           const platform::Places& Places, Reporter& Report, const std::vector<std::string>& LeaveOut, bool MayReplace)
{
    if (OutputPath.empty()) return Status::Fail("No output file given");
    if (platform::SameFile(InputPath, OutputPath)) return Status::Fail(kSameFileMessage);

    platform::File input;
    if (Status s = OpenVideo(InputPath, input); !s) return s;
    // A source that already carries an attachment gives only its video proper; its entries
    // go first into the new bundle. A damaged one is refused: its unreadable part would be
    // lost without a word.
    Existing source;
    if (Status s = ReadExisting(input, source); !s) return s;
    if (Status s = CheckNothingFollows("mux", input.Path(), source.Where); !s) return s;
    if (source.Damaged)
        return Status::Fail("Can't mux " + Quoted(input.Path()) + ": its attachment is " +
                            DamagedAfter(source.Entries.size()));
    for (const std::string& name : LeaveOut) {
        const auto named = [&](const bundle::Entry& entry) { return bundle::SameName(entry.Name, name); };
        if (std::none_of(source.Entries.begin(), source.Entries.end(), named))
            return Status::Fail("Can't mux " + Quoted(input.Path()) + " without its entry " + Quoted(name) +
                                ": it holds none of that name");
        std::erase_if(source.Entries, named);
    }
    std::vector<Planned> plan;
    if (Status s = PlanBundle(source.Entries, &input, SubtitlePaths, plan); !s) return s;
    // The source's own entries may fill the output; with none of them and no file it would
    // carry an empty attachment.
    if (plan.empty()) return Status::Fail(kNoSubtitleMessage);
    if (Status s = CheckFits(OutputPath, "their bundle holds", plan); !s) return s;
    const std::int64_t bundleLength = PlannedLength(plan);
    const std::int64_t videoEnd = source.Where.VideoEnd;
    constexpr auto kFraming =
        static_cast<std::int64_t>(attachment::kGuardSize + attachment::kChunkHeaderSize + attachment::kTrailerSize);
    if (Status s = CheckFileSystemHolds("write", OutputPath, videoEnd + kFraming + bundleLength); !s) return s;

    // The output stays invisible until it is complete; an older file at OutputPath is
    // replaced only by the final commit.
    platform::NewFile output;
    // Without leave to replace, the name must still be free when the output is put there.
    auto taken = [&](const Status& failed) {
        return output.Taken() ? platform::Cannot("write", OutputPath, kCreatedWhileMuxing) : failed;
    };
    if (Status s = output.Create(OutputPath,
                                 MayReplace ? platform::NewFile::Replace::Target : platform::NewFile::Replace::Never);
        !s)
        return taken(s);

    platform::WorkFile packed;
    if (Status s = packed.Create(Places, kBundleName); !s) return s;
    const platform::File& bundle = packed.Handle();
    if (Status s = WriteBundle(plan, packed.Handle()); !s) return s;

    const std::int64_t guardAt = videoEnd;
    const std::int64_t chunkAt = guardAt + static_cast<std::int64_t>(attachment::kGuardSize);
    const std::int64_t bundleAt = chunkAt + static_cast<std::int64_t>(attachment::kChunkHeaderSize);
    const std::int64_t trailerAt = bundleAt + bundleLength;
    // The commit replaces an older file there, whose cached pages would otherwise compete
    // with the new file's.
    platform::DropCachedPages(OutputPath);
    // Where the file system shares blocks between files, one call shares the whole video but
    // its last part block (it shares or refuses, never copies, so it takes no time to stop).
    // Else reserving the whole size at once lets the file system lay the output out in one
    // go; after a share it reserves what is left to write. Either way a full disk fails
    // before any copying.
    const std::int64_t shared = platform::ShareInSystem(input, 0, output.Handle(), 0, videoEnd);
    if (Status s = output.Handle().Reserve(trailerAt + static_cast<std::int64_t>(attachment::kTrailerSize)); !s)
        return s;
    const std::string stopped = "Mux of " + Quoted(OutputPath) + " stopped";
    auto percent = [&](std::int64_t done) {
        return std::to_string(static_cast<long long>(static_cast<double>(done) / static_cast<double>(videoEnd) * 100)) +
               " %";
    };
    if (shared > 0 && videoEnd > kVideoPiece) {
        // The shared range counts as done at once.
        Report.Progress(percent(shared));
        if (!Report.Yield()) {
            output.Discard();
            return Status::Fail(stopped);
        }
    }

    // The rest of the video proper in pieces of kVideoPiece, with a progress line and a
    // yield after each whole piece of a video longer than one piece.
    std::int64_t written = 0;
    auto afterPiece = [&](std::int64_t done) {
        // Written back behind the copy, the final flush finds little left to do.
        output.Handle().StartWriteBack(shared + written, done - written);
        written = done;
        if (videoEnd <= kVideoPiece || done % kVideoPiece != 0) return true;
        Report.Progress(percent(shared + done - kVideoPiece));
        return Report.Yield();
    };
    if (Status s = platform::Copier(input, output.Handle(), OutputPath, kVideoPiece)
                       .Copy(shared, shared, videoEnd - shared, afterPiece, stopped);
        !s) {
        output.Discard();
        return s;
    }
    Report.Progress("100 %");

    const auto guard = attachment::MakeGuard();
    if (Status s = output.Handle().WriteAt(guardAt, guard.data(), guard.size()); !s) return s;
    const auto header = attachment::MakeChunkHeader(static_cast<std::uint32_t>(bundleLength));
    if (Status s = output.Handle().WriteAt(chunkAt, header.data(), header.size()); !s) return s;
    if (Status s = platform::Copier(bundle, output.Handle(), OutputPath, kVideoPiece).Copy(0, bundleAt, bundleLength);
        !s)
        return s;
    packed.Remove();
    const std::string note = EndTagsNote(input, videoEnd, OutputPath);
    input.Close();

    const auto trailer = attachment::MakeTrailer(static_cast<std::uint64_t>(chunkAt));
    if (Status s = output.Handle().WriteAt(trailerAt, trailer.data(), trailer.size()); !s) return s;
    if (Status s = output.Commit(); !s) return taken(s);
    if (!note.empty()) Report.Note(note);
    return Status::Ok();
}

} // namespace ops
