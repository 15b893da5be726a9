#pragma once

#include <string>

// Conversions at the edge of the Windows API: the program keeps paths and texts as UTF-8
// and hands the system wide strings.
namespace platform::windows {

std::wstring Wide(const std::string& Text);
std::string Utf8(const std::wstring& Text);
std::string Utf8(const wchar_t* Text);

// The text for a Windows error code. The codes that have a POSIX counterpart give the same
// words as the POSIX build ("No such file or directory"), so messages read alike on both.
std::string SystemErrorText(unsigned long Code);

// True when `Path` is a folder (or a link to one).
bool IsFolder(const std::string& Path);

// Six random lower-case letters and digits for names of new files and folders.
std::string RandomTail();

} // namespace platform::windows
