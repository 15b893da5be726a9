#pragma once

#include "platform/File.h"
#include "platform/Status.h"

#include <cstdint>
#include <string>

// The checks a mux and an add make of what they are given, before they write anything, and
// what they tell about the video afterwards.
namespace ops {

// Fails, naming the file, unless the open video starts with the RealMedia signature.
platform::Status CheckRealMedia(const platform::File& Video);

// Fails, naming the file and what it is, when the open file is itself a media file (a video
// or sound file given as a subtitle by mistake).
platform::Status CheckNotMedia(const platform::File& Subtitle);

// "" when the video proper (the first VideoEnd bytes of Video) ends in nothing that
// programs look for at the end of a file; else a note saying that its tags are no longer at
// the end of Written, which now ends in the attachment.
std::string EndTagsNote(const platform::File& Video, std::int64_t VideoEnd, const std::string& Written);

// Fails, naming the file, when the file system of Target's folder holds no file of Length
// bytes (FAT's 4 GiB - 1): "Can't Verb "Target": it would be Length bytes; ...".
platform::Status CheckFileSystemHolds(const std::string& Verb, const std::string& Target, std::int64_t Length);

} // namespace ops
