#pragma once

#include "platform/Status.h"

#include <string>

namespace platform::posix {

// Where the links that start at `Path` lead: the path of the last one's target, which need
// not exist; `Path` itself when it is no link (or the links go round in circles). The
// program follows these links itself, so it keeps the kernel's rule for links in shared
// folders (fs.protected_symlinks), which would not guard it: in a folder that is sticky and
// that others may write, a link is followed only when the user running or the folder's owner
// owns it. Any other link is refused, the cause naming it and its owner.
Status FollowLinks(const std::string& Path, std::string& Target);

// The same rule for each link among the folders of `Path` and at its end: the kernel keeps
// it only for a link at the end of a path. Ok, or the cause naming the link.
Status CheckLinksOnTheWay(const std::string& Path);

} // namespace platform::posix
