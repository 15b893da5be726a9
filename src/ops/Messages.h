#pragma once

#include <cstddef>
#include <string>

// The fixed texts the user sees from the operations, and the pieces messages share. Every
// other message names its file and cause where it is made, through platform::Cannot and
// platform::Quoted.
namespace ops {

inline constexpr const char* kNoSubtitleMessage = "You need add at last 1 subtitle";
inline constexpr const char* kSameFileMessage = "error can't save on the old file";
inline constexpr const char* kCreatedWhileMuxing = "it was created while muxing; nothing was replaced";
inline constexpr const char* kNotFoundMessage = "Can't find attached subtitle in this file !";

// "damaged after N entries" ("after 1 entry"): how messages tell where an attachment stops
// reading.
inline std::string DamagedAfter(std::size_t WholeEntries)
{
    return "damaged after " + std::to_string(WholeEntries) + (WholeEntries == 1 ? " entry" : " entries");
}

} // namespace ops
