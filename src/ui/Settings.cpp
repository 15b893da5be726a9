#include "ui/Settings.h"

#include "platform/File.h"

namespace ui {

bool IsFolder(const std::string& Path) { return platform::IsFolder(Path); }

} // namespace ui
