#pragma once

#include <string>

namespace mdlTemporyDir {

// The user's private temporary folder, ending with a separator. POSIX: "tarnwick-<uid>"
// under $TMPDIR or /tmp, created with mode 0700 and checked to be a real folder (not a link)
// owned by the user with no access for others. Windows: "tarnwick" under GetTempPathW (the
// user's own), a real folder (no reparse point). "" when no such folder can be had.
std::string TemporyDir();

} // namespace mdlTemporyDir
