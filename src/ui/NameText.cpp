#include "ui/NameText.h"

#include "format/EntryName.h"

namespace nametext {

std::string ShowName(const std::string& Stored)
{
    return bundle::EscapedText(bundle::NameText(Stored), bundle::C1Controls::Keep);
}

} // namespace nametext
