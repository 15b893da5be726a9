#include "ops/BundlePlan.h"

#include "format/Attachment.h"
#include "ops/Inputs.h"
#include "platform/Copier.h"

#include <climits>
#include <optional>

namespace ops {

using platform::Quoted;
using platform::Status;

Status CheckDistinctNames(const std::vector<std::string>& SubtitlePaths)
{
    for (std::size_t i = 0; i < SubtitlePaths.size(); ++i) {
        const std::string first = platform::BaseName(SubtitlePaths[i]);
        // A path without a file name is refused on its own, with its own reason.
        if (first.empty()) continue;
        // Each pair is compared once; "a/x.srt" and "b/X.srt" collide, as the folder is dropped
        // and case ignored.
        for (std::size_t j = i + 1; j < SubtitlePaths.size(); ++j) {
            if (bundle::SameName(first, platform::BaseName(SubtitlePaths[j])))
                return Status::Fail("Can't attach both " + Quoted(SubtitlePaths[i]) + " and " +
                                    Quoted(SubtitlePaths[j]) + ": they would have the same name " + Quoted(first));
        }
    }
    return Status::Ok();
}

} // namespace ops

namespace ops {

std::vector<Place> PlaceEntries(const std::vector<std::string>& KeptNames, const std::vector<std::string>& FileNames)
{
    // The file in each kept entry's place, if any; the first entry of a name is the one a
    // lookup reaches, so it is the first to give up its place.
    std::vector<std::optional<std::size_t>> taken(KeptNames.size());
    std::vector<std::size_t> after;
    for (std::size_t file = 0; file < FileNames.size(); ++file) {
        std::size_t entry = 0;
        while (entry < KeptNames.size() && (taken[entry] || !bundle::SameName(KeptNames[entry], FileNames[file])))
            ++entry;
        if (entry < KeptNames.size())
            taken[entry] = file;
        else
            after.push_back(file);
    }
    std::vector<Place> places;
    for (std::size_t entry = 0; entry < KeptNames.size(); ++entry)
        places.push_back(taken[entry] ? Place{false, *taken[entry]} : Place{true, entry});
    for (const std::size_t file : after) places.push_back({false, file});
    return places;
}

platform::Status PlanBundle(const std::vector<bundle::Entry>& Existing, const platform::File* From,
                            const std::vector<std::string>& SubtitlePaths, std::vector<Planned>& Plan)
{
    if (Status s = CheckDistinctNames(SubtitlePaths); !s) return s;

    std::vector<Planned> added;
    for (const std::string& path : SubtitlePaths) {
        std::int64_t length = 0;
        const Status regular = platform::CheckRegularFile(path, length);
        std::string problem = regular ? "" : regular.Message();
        const std::string name = problem.empty() ? platform::BaseName(path) : std::string();
        if (problem.empty() && name.empty()) problem = "it has no file name";
        if (problem.empty() && name.size() > bundle::kLongestName)
            problem = "its name is longer than " + std::to_string(bundle::kLongestName) + " bytes";
        if (problem.empty() && !bundle::SizeFits(length))
            problem = "it holds " + std::to_string(length) + " bytes, at most " + std::to_string(bundle::kLargestSize) +
                      " fit in an entry";
        if (!problem.empty()) return Status::Fail("Can't add the subtitle " + Quoted(path) + ": " + problem);
        platform::File subtitle;
        if (Status s = subtitle.Open(path, platform::File::Mode::Read); !s) return s;
        if (Status s = CheckNotMedia(subtitle); !s) return s;

        Planned file;
        file.Name = name;
        file.Size = length;
        file.SourcePath = path;
        added.push_back(std::move(file));
    }

    std::vector<std::string> keptNames;
    for (const bundle::Entry& entry : Existing) keptNames.push_back(entry.Name);
    std::vector<std::string> fileNames;
    for (const Planned& file : added) fileNames.push_back(file.Name);
    std::vector<Planned> plan;
    for (const Place& place : PlaceEntries(keptNames, fileNames)) {
        if (!place.Kept) {
            plan.push_back(std::move(added[place.Index]));
            continue;
        }
        const bundle::Entry& entry = Existing[place.Index];
        Planned kept;
        kept.Name = entry.Name;
        kept.From = From;
        kept.Data = entry.Data;
        kept.Size = entry.Size;
        plan.push_back(std::move(kept));
    }
    Plan = std::move(plan);
    return Status::Ok();
}

std::int64_t PlannedLength(const std::vector<Planned>& Plan)
{
    std::int64_t length = 0;
    // Headers come from the same EntryHeader call that WriteBundle uses, so both totals agree.
    for (const Planned& entry : Plan)
        length += static_cast<std::int64_t>(bundle::EntryHeader(entry.Name, entry.Size).size()) + entry.Size;
    return length;
}

platform::Status CheckFits(const std::string& Target, const std::string& Holds, const std::vector<Planned>& Plan)
{
    const std::int64_t length = PlannedLength(Plan);
    // This bound also keeps the later narrowing of the bundle length to 32 bits lossless.
    constexpr std::int64_t room = INT32_MAX - static_cast<std::int64_t>(attachment::kChunkHeaderSize);
    if (length > room)
        return Status::Fail("The subtitles are too large to attach to " + Quoted(Target) + ": " + Holds + " " +
                            std::to_string(length) + " bytes, at most " + std::to_string(room) + " fit in the chunk");
    return Status::Ok();
}

platform::Status WriteBundle(const std::vector<Planned>& Plan, platform::File& Bundle)
{
    std::int64_t at = 0;
    for (const Planned& entry : Plan) {
        const std::string& what = entry.From != nullptr ? entry.From->Path() : entry.SourcePath;
        // Such a name or size would make this entry and every later one unreadable.
        if (!bundle::NameFits(entry.Name))
            return Status::Fail("Can't pack " + Quoted(what) + " into " + Quoted(Bundle.Path()) +
                                ": the entry name is longer than " + std::to_string(bundle::kLongestName) +
                                " bytes or holds a 0x00 byte");
        if (!bundle::SizeFits(entry.Size))
            return Status::Fail("Can't pack " + Quoted(what) + " into " + Quoted(Bundle.Path()) +
                                ": an entry holds at most " + std::to_string(bundle::kLargestSize) + " bytes");

        platform::File source;
        const platform::File* from = entry.From;
        if (from == nullptr) {
            if (Status s = source.Open(entry.SourcePath, platform::File::Mode::Read); !s) return s;
            std::int64_t now = 0;
            if (Status s = source.Length(now); !s) return s;
            // The header and the total checked by CheckFits rest on the size seen while planning,
            // so a file whose length has changed since is refused before its header is written.
            if (now != entry.Size)
                return Status::Fail("Can't read " + Quoted(entry.SourcePath) + ": it changed while being packed");
            from = &source;
        }

        const std::string header = bundle::EntryHeader(entry.Name, entry.Size);
        if (Status s = Bundle.WriteAt(at, header.data(), header.size()); !s) return s;
        at += static_cast<std::int64_t>(header.size());
        // entry.Data is 0 for a new subtitle, so its copy starts at the file's first byte.
        if (Status s = platform::Copier(*from, Bundle, Bundle.Path(), bundle::kPiece).Copy(entry.Data, at, entry.Size);
            !s)
            return s;
        at += entry.Size;
    }
    return Status::Ok();
}

Status CheckNothingFollows(const std::string& What, const std::string& Path, const Location& Where)
{
    // In a file of 1000 bytes whose attachment ends at 900, the message reports 100 bytes from
    // offset 900.
    if (!Where.Found || Where.OwnEnd >= Where.FileLength) return Status::Ok();
    return platform::Cannot(What, Path,
                            std::to_string(Where.FileLength - Where.OwnEnd) + " bytes from offset " +
                                std::to_string(Where.OwnEnd) +
                                " on follow its attachment and are not part of it; nothing was changed");
}

platform::Status ReadExisting(const platform::File& Video, Existing& Now)
{
    // Cleared first, so a second read into the same object, as after finishing an interrupted
    // edit, keeps no old entries.
    Now = Existing{};
    if (Status s = Locate(Video, Now.Where); !s) return s;
    // Damage sets the flag and does not fail the call, which leaves the refusal to the caller.
    if (Now.Where.Found)
        Now.Damaged = !bundle::ReadEntries(Video, Now.Where.BundleStart, Now.Where.BundleLength, Now.Entries);
    return Status::Ok();
}

} // namespace ops
