#include "platform/NewFile.h"

namespace platform {

NewFile::~NewFile()
{
    if (!committed_) Discard();
}

// Removing a file left behind is tidying up: nothing is reported when it fails.
void NewFile::Discard()
{
    file_.Close();
    // A working file left behind is removed by the next run's cleanup.
    static_cast<void>(DeleteFile(tempName_));
    tempName_.clear();
}

} // namespace platform
