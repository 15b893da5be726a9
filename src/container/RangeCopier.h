#pragma once

#include "host/File.h"
#include "host/Status.h"

#include <cstdint>
#include <memory>
#include <string>

namespace mdlAttachment {

// Copies byte ranges from one open file to another. The system copies them itself where it
// can (no trip through user memory, shared blocks on file systems that allow it); when it
// refuses for this pair of files, the rest goes through one bounded buffer. Used by the mux
// (the video proper, the bundle) and the load (the bundle into its copy).
class RangeCopier {
public:
    RangeCopier(const host::File& From, host::File& To, std::string ToName);

    // Copies exactly `Length` bytes from `FromOffset` to `ToOffset`. Running into the end of
    // the source is a failure: the file changed while it was being copied.
    host::Status Copy(std::int64_t FromOffset, std::int64_t ToOffset, std::int64_t Length);

private:
    host::Status Shrunk(std::int64_t expected) const;
    host::Status Failed(const host::SystemCopy& step) const;

    const host::File& from_;
    host::File& to_;
    std::string toName_;
    bool systemCopy_ = true;
    std::unique_ptr<std::uint8_t[]> buffer_;
};

} // namespace mdlAttachment
