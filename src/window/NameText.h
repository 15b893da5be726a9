#pragma once

#include <string>

#include <QString>

// Names and paths are bytes; the window shows them as text.
namespace nametext {

// Name as UTF-8, with every byte that is not part of a valid UTF-8 sequence, and every
// control character, shown as \xHH so that nothing in a name stays invisible.
QString ShowName(const std::string& Name);

// A path as the file system spells it, for a text box, and back.
QString PathText(const std::string& Path);
std::string PathBytes(const QString& Text);

} // namespace nametext
