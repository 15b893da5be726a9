#include "host/EntryName.h"

namespace host {

// File names here are bytes too: a name is shown and extracted as it is stored.
std::string EntryNameText(const std::string& stored) { return stored; }

} // namespace host
