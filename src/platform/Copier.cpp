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

Status Copier::CopyPiece(std::int64_t FromOffset, std::int64_t ToOffset, std::int64_t Length, std::int64_t& Done)
{
    if (systemCopy_) {
        const SystemCopy step = CopyInSystem(from_, FromOffset, to_, ToOffset, Length);
        switch (step.What) {
        case SystemCopy::Result::Copied:
            Done += step.Bytes;
            return Status::Ok();
        case SystemCopy::Result::SourceEnded:
            return Shrunk(FromOffset + Length);
        case SystemCopy::Result::Unsupported:
            systemCopy_ = false;
            break;
        case SystemCopy::Result::Failed:
            return Failed(step);
        }
    }
    if (!buffer_) buffer_ = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(piece_));
    std::size_t got = 0;
    if (Status s = from_.ReadAt(FromOffset, buffer_.get(), static_cast<std::size_t>(Length), got); !s) return s;
    if (got == 0) return Shrunk(FromOffset + Length);
    if (Status s = to_.WriteAt(ToOffset, buffer_.get(), got); !s) return s;
    Done += static_cast<std::int64_t>(got);
    return Status::Ok();
}

Status Copier::Shrunk(std::int64_t Expected) const
{
    return Status::Fail("Can't read " + Quoted(from_.Path()) + ": the file ended before byte " +
                        std::to_string(Expected) + " (it changed while being copied)");
}

Status Copier::Failed(const SystemCopy& Step) const
{
    // Space, quota and size limits belong to the file being written; anything else may
    // come from either side.
    if (Step.TargetFault) return Status::Fail("Can't write " + Quoted(toName_) + ": " + Step.Cause);
    return Status::Fail("Can't copy " + Quoted(from_.Path()) + " to " + Quoted(toName_) + ": " + Step.Cause);
}

} // namespace platform
