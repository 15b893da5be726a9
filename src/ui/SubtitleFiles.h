#pragma once

#include <string>
#include <vector>

// Which files the window takes as subtitles (the files that belong with a video or with
// one another are in ops/SubtitleFiles.h). Paths are bytes as the file system spells them
// (UTF-8 on Windows).
namespace subtitlefiles {

// True when the text after the last "." of the file name is the extension of one of
// subtitlekinds::kKinds, or "rm" or "rmvb" for IsVideo; the case of A-Z ignored.
bool IsSubtitle(const std::string& Path);
bool IsVideo(const std::string& Path);

// ".srt, .ssa, ... or .txt": the kinds as a message lists them.
std::string ExtensionList();

// The filters of the subtitle dialogs: every kind first, so that the dialog hides none of
// the files beside a video, then the design's ("Subtitle File (*.sub, *.ssa, *.srt)"), the
// VobSub pair, and all files; in the "|" form of ui::DialogFilter.
std::string DialogFilters();

} // namespace subtitlefiles
