#pragma once

#include "format/Bundle.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/Status.h"

#include <cstddef>
#include <string>
#include <vector>

namespace ops {

inline constexpr const char* kExtractedName = "extracted.tmp";

// A video's attachment as the reader loaded it. The bundle is copied into a working file
// of this run's own, which lives as long as this object.
struct LoadedAttachment {
    std::string Video;                  // the path it was loaded from
    std::vector<std::string> Names;     // every name the bundle yields, in stored order
    std::vector<bundle::Entry> Entries; // the whole entries, offsets in the copy
    bool Damaged = false;               // the bundle does not read cleanly
    platform::WorkFile Bundle;          // the copy of the bundle

    // Ok when the bundle reads cleanly; else a failure naming the video and saying after
    // how many whole entries the attachment is damaged.
    platform::Status Damage() const;

    // The names of the whole entries, in stored order: Names without the name of a
    // damaged last entry.
    std::vector<std::string> WholeNames() const;
};

// Finds the attachment of the video at VideoPath and copies its bundle into Loaded.Bundle,
// a new working file in Places.Work; fills the other members of Loaded. A damaged bundle
// still loads (Loaded.Damaged; callers report Damage() once they have shown the names).
// Without an attachment the failure is Status::NoAttachment(kNotFoundMessage) and Loaded
// stays unchanged.
platform::Status Load(const std::string& VideoPath, LoadedAttachment& Loaded, const platform::Folders& Places);

} // namespace ops
