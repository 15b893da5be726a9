#include "platform/Paths.h"

namespace platform {

// File names here are bytes too: a name is shown and extracted as it is stored.
std::string CodePageText(const std::string& bytes) { return bytes; }

} // namespace platform
