#pragma once

#include "format/Bundle.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/Status.h"
#include "platform/WorkFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ops {

inline constexpr const char* kExtractedName = "extracted.tmp";

// A video's attachment as the reader loaded it: the video held open, or a copy of the bundle
// in a working file of this run's own, which lives as long as this object.
struct LoadedAttachment {
    std::string Video;                  // the path it was loaded from
    std::vector<std::string> Names;     // every name the bundle yields, in stored order
    std::vector<bundle::Entry> Entries; // the whole entries, offsets in Source()
    bool Damaged = false;               // the bundle does not read cleanly
    platform::File Opened;              // the video, when nothing was copied
    platform::WorkFile Bundle;          // the copy of the bundle, when one was made
    std::int64_t Start = 0;             // where the bundle lies in Source()
    std::int64_t Length = 0;

    // The file the entries are read from: the copy, or the video itself.
    const platform::File& Source() const;

    // Ok when the bundle reads cleanly; else a failure naming the video and saying after
    // how many whole entries the attachment is damaged.
    platform::Status Damage() const;

    // The names of the whole entries, in stored order: Names without the name of a
    // damaged last entry.
    std::vector<std::string> WholeNames() const;
};

// Finds the attachment of the video at VideoPath and copies its bundle into Loaded.Bundle,
// a new working file in Places.Work (with Copy::None it copies nothing, keeps the video open
// in Loaded.Opened and the entries lie in it); fills the other members of Loaded. A damaged bundle
// still loads (Loaded.Damaged; callers report Damage() once they have shown the names).
// Without an attachment the failure is Status::NoAttachment(kNotFoundMessage) and Loaded
// stays unchanged.
// Whether Load copies the bundle: a reader that shows it for a while keeps a copy of its
// own (the window: the video may change meanwhile); one that reads it at once reads it in
// place, writing nothing (list, extract, play).
enum class Copy { Bundle, None };

platform::Status Load(const std::string& VideoPath, LoadedAttachment& Loaded, const platform::Places& Places,
                      Copy How = Copy::Bundle);

} // namespace ops
