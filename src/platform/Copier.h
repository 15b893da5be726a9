#pragma once

#include "platform/File.h"
#include "platform/Status.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// Copies byte ranges from one open file to another in pieces of a given size, so that
// memory stays bounded by one piece and the caller can act between pieces. The system
// copies each piece itself where it can (no trip through user memory, shared blocks on file
// systems that allow it); when it refuses for this pair of files, the rest goes through one
// buffer of a piece.
class Copier {
public:
    // Called after each piece with the bytes copied so far; returning false stops the copy,
    // which then fails with Stopped.
    using AfterPiece = std::function<bool(std::int64_t Done)>;

    Copier(const File& From, File& To, std::string ToName, std::int64_t Piece);

    // Copies exactly `Length` bytes from `FromOffset` to `ToOffset`. Running into the end of
    // the source is a failure: the file changed while it was being copied. With `Stopped`
    // set, a stop asked by `After` fails with that message.
    Status Copy(std::int64_t FromOffset, std::int64_t ToOffset, std::int64_t Length, const AfterPiece& After = nullptr,
                const std::string& Stopped = "");

private:
    // Copies one piece of at most piece_ bytes; `Done` grows by what was copied.
    Status CopyPiece(std::int64_t FromOffset, std::int64_t ToOffset, std::int64_t Length, std::int64_t& Done);
    Status Shrunk(std::int64_t Expected) const;
    Status Failed(const SystemCopy& Step) const;

    const File& from_;
    File& to_;
    std::string toName_;
    std::int64_t piece_;
    bool systemCopy_ = true;
    std::unique_ptr<std::uint8_t[]> buffer_;
};

} // namespace platform
