/*
 * Moves a range in two stages that share one progress count: system copy calls first, then reads
 * and writes through a buffer for whatever is left. A refusal by the system is remembered in the
 * object, so later calls start with the buffer.
 */
#include "container/RangeCopier.h"

#include "container/mdlAttachment.h"

#include <algorithm>
#include <utility>

namespace mdlAttachment {

using host::Quoted;
using host::Status;

// Both files are held by reference and must outlive the copier.
RangeCopier::RangeCopier(const host::File& From, host::File& To, std::string ToName)
    : from_(From), to_(To), toName_(std::move(ToName))
{
}

Status RangeCopier::Copy(std::int64_t FromOffset, std::int64_t ToOffset, std::int64_t Length)
{
    std::int64_t done = 0;
    while (done < Length && systemCopy_) {
        const host::SystemCopy step = host::CopyInSystem(from_, FromOffset + done, to_, ToOffset + done, Length - done);
        switch (step.What) {
        case host::SystemCopy::Result::Copied: done += step.Bytes; break;
        case host::SystemCopy::Result::SourceEnded: return Shrunk(FromOffset + Length);
        // This break leaves only the switch; the cleared flag ends the loop, and done keeps the
        // bytes already copied.
        case host::SystemCopy::Result::Unsupported: systemCopy_ = false; break;
        case host::SystemCopy::Result::Failed: return Failed(step);
        }
    }
    while (done < Length) {
        // Allocated on first need, then reused by later calls.
        if (!buffer_) buffer_ = std::make_unique<std::uint8_t[]>(kVideoPiece);
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(Length - done, kVideoPiece));
        std::size_t got = 0;
        if (Status s = from_.ReadAt(FromOffset + done, buffer_.get(), want, got); !s) return s;
        if (got == 0) return Shrunk(FromOffset + Length);
        if (Status s = to_.WriteAt(ToOffset + done, buffer_.get(), got); !s) return s;
        // A read may return less than want, so progress follows got.
        done += static_cast<std::int64_t>(got);
    }
    return Status::Ok();
}

// The value expected is a source offset, not a count: Copy(100, 0, 50) reports byte 150.
Status RangeCopier::Shrunk(std::int64_t expected) const
{
    return Status::Fail("Can't read " + Quoted(from_.Path()) + ": the file ended before byte " +
                        std::to_string(expected) + " (it changed while being copied)");
}

Status RangeCopier::Failed(const host::SystemCopy& step) const
{
    // Space, quota and size limits belong to the file being written; anything else may
    // come from either side.
    if (step.TargetFault) return Status::Fail("Can't write " + Quoted(toName_) + ": " + step.Cause);
    return Status::Fail("Can't copy " + Quoted(from_.Path()) + " to " + Quoted(toName_) + ": " + step.Cause);
}

} // namespace mdlAttachment
