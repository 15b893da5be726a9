#pragma once

#include <string>

// Names are bytes; the window shows them as text.
namespace nametext {

// The stored name as text (bundle::NameText), with every byte that is not part of a
// valid UTF-8 sequence, and every control character, shown as \xHH so that nothing in a
// name stays invisible.
std::string ShowName(const std::string& Stored);

} // namespace nametext
