#include "ops/Load.h"

#include "ops/Locate.h"
#include "ops/Messages.h"
#include "platform/Copier.h"

namespace ops {

using platform::Quoted;
using platform::Status;

Status Load(const std::string& VideoPath, LoadedAttachment& Loaded, const platform::Places& Places, Copy How)
{
    if (VideoPath.empty()) return Status::Fail("No video given");
    platform::File video;
    if (Status s = video.Open(VideoPath, platform::File::Mode::Read); !s) return s;
    // Held while the attachment is read (for a copy, until it is made), so that an edit
    // in place never changes it midway.
    if (Status s = video.LockForReading(); !s) return platform::Cannot("read", VideoPath, s.Message());
    Location where;
    if (Status s = Locate(video, where); !s) return s;
    if (!where.Found) return Status::NoAttachment(kNotFoundMessage);

    LoadedAttachment loaded;
    const platform::File* walked = &video;
    loaded.Start = where.BundleStart;
    loaded.Length = where.BundleLength;
    if (How == Copy::Bundle) {
        if (Status s = loaded.Bundle.Create(Places, kExtractedName); !s) return s;
        platform::File& copy = loaded.Bundle.Handle();
        if (Status s = platform::Copier(video, copy, copy.Path(), bundle::kPiece)
                           .Copy(where.BundleStart, 0, where.BundleLength);
            !s)
            return s;
        walked = &copy;
        loaded.Start = 0;
    }

    // The walk gives the entries' offsets in the file they are read from. The name of a
    // torn last entry is still listed, as the reader always did.
    bundle::WalkEnd end;
    if (Status s = bundle::Walk(
            *walked, loaded.Start, loaded.Length,
            [&](const bundle::Entry& entry) {
                loaded.Entries.push_back(entry);
                loaded.Names.push_back(entry.Name);
                return true;
            },
            end);
        !s)
        return s;
    if (end.Torn) loaded.Names.push_back(*end.Torn);
    loaded.Damaged = !end.Clean;
    loaded.Video = VideoPath;
    if (How == Copy::None) loaded.Opened = std::move(video);
    Loaded = std::move(loaded);
    return Status::Ok();
}

const platform::File& LoadedAttachment::Source() const { return Bundle.IsCreated() ? Bundle.Handle() : Opened; }

Status LoadedAttachment::Damage() const
{
    if (!Damaged) return Status::Ok();
    return Status::Fail("The attachment of " + Quoted(Video) + " is " + DamagedAfter(Entries.size()));
}

std::vector<std::string> LoadedAttachment::WholeNames() const
{
    std::vector<std::string> names;
    names.reserve(Entries.size());
    for (const bundle::Entry& entry : Entries) names.push_back(entry.Name);
    return names;
}

} // namespace ops
