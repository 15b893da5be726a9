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
    DeleteFile(tempName_);
    tempName_.clear();
}

} // namespace platform
