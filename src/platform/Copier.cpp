/*
 * Copies a byte range between two open files in pieces, with a callback after each that can stop
 * it. Copy loops over the pieces, and CopyPiece moves part or all of one: through the system's own
 * copy until that proves unsupported, then through a buffer. A failure ends the copy and leaves in
 * place what was already written.
 */
#include "platform/Copier.h"

#include <algorithm>
#include <utility>

namespace platform {

Copier::Copier(const File& From, File& To, std::string ToName, std::int64_t Piece)
    : from_(From), to_(To), toName_(std::move(ToName)), piece_(Piece)
{
}

Status Copier::Copy(std::int64_t FromOffset, std::int64_t ToOffset, std::int64_t Length, const AfterPiece& After,
                    const std::string& Stopped)
{
    std::int64_t done = 0;
    while (done < Length) {
        const std::int64_t piece = std::min(piece_, Length - done);
        const std::int64_t end = done + piece;
        while (done < end) {
            // A step may move fewer bytes than asked, so the rest is asked for again from the
            // advanced offsets.
            if (Status s = CopyPiece(FromOffset + done, ToOffset + done, end - done, done); !s) return s;
        }
        // The callback gets the running total: 5 MiB in pieces of 2 MiB reports 2, 4, then 5 MiB.
        if (After && !After(done)) return Status::Fail(Stopped);
    }
    return Status::Ok();
}

Status Copier::CopyPiece(std::int64_t fromOffset, std::int64_t toOffset, std::int64_t length, std::int64_t& done)
{
    if (systemCopy_) {
        const SystemCopy step = CopyInSystem(from_, fromOffset, to_, toOffset, length);
        switch (step.What) {
        case SystemCopy::Result::Copied:
            done += step.Bytes;
            return Status::Ok();
        case SystemCopy::Result::SourceEnded:
            return Shrunk(fromOffset + length);
        case SystemCopy::Result::Unsupported:
            // Later steps skip the system copy; this one goes on below from the same offset, as
            // done has not moved.
            systemCopy_ = false;
            break;
        case SystemCopy::Result::Failed:
            return Failed(step);
        }
    }
    // Allocated on first need and then kept; length never exceeds piece_, so each read fits.
    if (!buffer_) buffer_ = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(piece_));
    std::size_t got = 0;
    if (Status s = from_.ReadAt(fromOffset, buffer_.get(), static_cast<std::size_t>(length), got); !s) return s;
    // Without this, a source that shrank would keep the loop in Copy running forever.
    if (got == 0) return Shrunk(fromOffset + length);
    if (Status s = to_.WriteAt(toOffset, buffer_.get(), got); !s) return s;
    done += static_cast<std::int64_t>(got);
    return Status::Ok();
}

Status Copier::Shrunk(std::int64_t expected) const
{
    return Status::Fail("Can't read " + Quoted(from_.Path()) + ": the file ended before byte " +
                        std::to_string(expected) + " (it changed while being copied)");
}

Status Copier::Failed(const SystemCopy& step) const
{
    // Space, quota and size limits belong to the file being written; anything else may
    // come from either side.
    if (step.TargetFault) return Status::Fail("Can't write " + Quoted(toName_) + ": " + step.Cause);
    return Status::Fail("Can't copy " + Quoted(from_.Path()) + " to " + Quoted(toName_) + ": " + step.Cause);
}

} // namespace platform
