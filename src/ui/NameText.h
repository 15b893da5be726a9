#pragma once

#include <string>

// Names are bytes; the window shows them as text.
namespace nametext {

// The stored name as text (bundle::NameText), with every byte that is not part of a
// valid UTF-8 sequence, the C0 controls and DEL shown as \xHH (bundle::EscapedText). The
// C1 controls are kept as they are: unlike a terminal, a list takes none of them for a
// command.
std::string ShowName(const std::string& Stored);

} // namespace nametext
