#pragma once

#include <string>

// Conversions at the edge of the Windows API: the program keeps paths and texts as UTF-8
// and hands the system wide strings.
namespace platform::windows {

std::wstring Wide(const std::string& Text);
std::string Utf8(const std::wstring& Text);
std::string Utf8(const wchar_t* Text);

// The system's own text for a Windows error code, in the user's display language, without
// the full stop and line break it ends with; "system error N" for a code it has no text for.
std::string SystemErrorText(unsigned long Code);

// The cause where the system's error would mislead: a folder opened as a file is "access
// denied" to it.
inline constexpr const char* kIsFolder = "it is a folder";

// True when `Path` is a folder (or a link to one).
bool IsFolder(const std::string& Path);

// Six random lower-case letters and digits for names of new files and folders.
std::string RandomTail();

} // namespace platform::windows
