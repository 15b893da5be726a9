#pragma once

#include <string>

// Names are bytes; the window shows them as text.
namespace nametext {

// The stored name as text (bundle::NameText), with every byte that is not part of a
// valid UTF-8 sequence, the C0 controls and DEL shown as \xHH (bundle::EscapedText) so that
// nothing in a name stays invisible. The C1 controls stay: the list acts on none of them.
std::string ShowName(const std::string& Stored);

} // namespace nametext
