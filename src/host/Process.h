#pragma once

#include "host/Status.h"

#include <string>
#include <vector>

namespace host {

// Starts `program` with `arguments` (argv[1...]; no shell, nothing re-parsed), detached in
// its own session, and returns at once without waiting for it. Fails with a message
// naming the program when it is missing or cannot be started.
Status StartProgram(const std::string& program, const std::vector<std::string>& arguments);

} // namespace host
