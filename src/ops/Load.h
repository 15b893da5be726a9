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
    std::vector<bundle::Entry> Entries; // the whole entries, offsets in File()
    bool Damaged = false;               // the bundle does not read cleanly
    platform::WorkFile Bundle;          // the copy of the bundle, when one was made

    // The file the entries are read from: the copy, or the video itself.
    const std::string& File() const;

    // Ok when the bundle reads cleanly; else a failure naming the video and saying after
    // how many whole entries the attachment is damaged.
    platform::Status Damage() const;

    // The names of the whole entries, in stored order: Names without the name of a
    // damaged last entry.
    std::vector<std::string> WholeNames() const;
};

// Finds the attachment of the video at VideoPath and copies its bundle into Loaded.Bundle,
// a new working file in Places.Work (with Copy::None it copies nothing and the entries lie
// in the video); fills the other members of Loaded. A damaged bundle
// still loads (Loaded.Damaged; callers report Damage() once they have shown the names).
// Without an attachment the failure is Status::NoAttachment(kNotFoundMessage) and Loaded
// stays unchanged.
// Whether Load copies the bundle: a reader that shows it for a while keeps a copy of its
// own (the window: the video may change meanwhile); one that reads it at once reads it in
// place, writing nothing (list, extract).
enum class Copy { Bundle, None };

platform::Status Load(const std::string& VideoPath, LoadedAttachment& Loaded, const platform::Folders& Places,
                      Copy How = Copy::Bundle);

} // namespace ops
