#pragma once

#include <string>
#include <vector>

// Which files the window takes as subtitles, and the subtitle files that belong with a
// video or with one another, as players find them. Paths are bytes as the file system
// spells them (UTF-8 on Windows).
namespace subtitlefiles {

// True when the text after the last "." of the file name is the extension of one of
// subtitlekinds::kKinds, or "rm" or "rmvb" for IsVideo; the case of A-Z ignored.
bool IsSubtitle(const std::string& Path);
bool IsVideo(const std::string& Path);

// ".srt, .ssa, ... or .txt": the kinds as a message lists them.
std::string ExtensionList();

// The filters of the subtitle dialogs: the first as it always was ("Subtitle File (*.sub,
// *.ssa, *.srt)"), then every kind, the VobSub pair, and all files; in the "|" form of
// ui::DialogFilter.
std::string DialogFilters();

// True when two file names name the same file in one folder: ASCII letter case ignored on
// Windows, byte for byte elsewhere.
bool SameFileName(const std::string& First, const std::string& Second);

// The other half of a VobSub pair: for "x.idx" the "x.sub" beside it, for "x.sub" the
// "x.idx" (base names compared as SameFileName does, extensions in any letter case). ""
// when the folder holds no such regular file.
std::string VobSubPartner(const std::string& Path);

// The subtitle files beside the video at VideoPath that a player loads with it: regular
// files named the video's base name (its name up to the last ".") followed by "." and
// anything, ending in the extension of a kind that players load beside a video
// (subtitlekinds::Kind::BesideVideo). Base names compared as SameFileName does; in byte
// order of the names.
std::vector<std::string> Companions(const std::string& VideoPath);

} // namespace subtitlefiles
