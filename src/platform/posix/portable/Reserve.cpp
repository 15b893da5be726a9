// POSIX reserves room only by growing the file, which an output could do but an edit must not
// (a video must keep its length until the edit writes); neither reserves here, and a full
// disk shows at the write that finds no room, after which the mux removes its output and the
// edit undoes what it wrote.
#include "platform/File.h"

namespace platform {

Status File::Reserve(std::int64_t) { return Status::Ok(); }

Status File::ReserveBeyondEnd(std::int64_t, std::int64_t) { return Status::Ok(); }

} // namespace platform
