#pragma once

#include <string>

namespace mdlFileExist {

// True when Path names a file that can be opened for reading (never a folder).
bool FileExist(const std::string& Path);

} // namespace mdlFileExist
