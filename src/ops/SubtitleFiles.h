#pragma once

#include <string>
#include <vector>

// The subtitle files that belong with a video or with one another, as players find them:
// the window's rule, which the command line's --each follows too. Paths are bytes as the
// file system spells them (UTF-8 on Windows).
namespace ops {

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

} // namespace ops
