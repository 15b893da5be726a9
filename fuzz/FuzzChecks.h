#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Invariants that must hold for any input the core is handed, shared by the fuzz targets and
// by the test that replays their corpus and findings. Each check runs the real operations on
// files in a scratch folder, compares the results with an independent reading of the
// format, and answers "" when every invariant holds or a description of the first that broke.
namespace fuzzcheck {

// A private folder for one process, removed with its content when the object goes away.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // "" when the folder could not be created.
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// One entry as the format defines it; DataStart + Size may run past the end of the bytes.
struct Entry {
    std::string Name;
    std::uint64_t Start = 0; // first byte of the name
    std::uint64_t DataStart = 0;
    std::uint64_t Size = 0;
};

// What walking a bundle from its first byte finds.
struct Walk {
    bool Complete = false;          // the walk reached the end without a damaged field
    std::vector<Entry> Entries;     // every entry whose name and size parsed, in order
    std::vector<std::string> Names; // what a reader lists: those names, plus the name of an
                                    // entry whose size text then failed
    std::size_t Whole = 0;          // leading entries whose data lies inside the bytes
};

Walk WalkBundle(std::string_view Bytes);

// The data the first entry named Name (ignoring ASCII letter case) holds; nothing when no
// entry matches or its data runs past the end.
std::optional<std::string> EntryData(std::string_view Bytes, const Walk& Walked, const std::string& Name);

// True when the bytes are a bundle with at least one entry, every entry parses and the last
// data ends exactly at the end.
bool ReadsCleanly(std::string_view Bytes);

// How the attachment of a video was found.
enum class Road {
    None,
    Trailer,       // a locator trailer in the last 36 bytes
    InnerTrailer,  // a trailer marker further back, its chunk ending where the marker starts
    ChunkAtTheEnd, // no trailer: a ".SUB" chunk whose size reaches the end of the file
    PendingCopy,   // the whole copy named by the edit record that ends the file
};

// Where a reader must find the attachment of a video, and where the video proper ends.
// Without an attachment VideoEnd and ChunkAt are the length of the video.
struct Attachment {
    Road Found = Road::None;
    std::uint64_t ChunkFound = 0; // the chunk the road led to (a copy, in an edit cut short)
    std::uint64_t BundleStart = 0;
    std::string Bundle;
    bool ByRecord = false; // VideoEnd and ChunkAt come from an edit record
    std::uint64_t VideoEnd = 0;
    std::uint64_t ChunkAt = 0;
    std::uint64_t OwnEnd = 0; // where the attachment's own bytes end
};

Attachment FindAttachment(std::string_view Video);

// ReadEntries on Bytes taken as a bundle inside a file, then Load, ops::ExtractTo and
// ops::ExtractEntry on a video that holds Bytes as its bundle.
std::string CheckBundle(std::string_view Bytes, const std::string& ScratchFolder);

// Locate and Load on Bytes taken as a video.
std::string CheckLoad(std::string_view Bytes, const std::string& ScratchFolder);

// AddToVideo and RemoveFromVideo on copies of Bytes taken as a video.
std::string CheckEdit(std::string_view Bytes, const std::string& ScratchFolder);

} // namespace fuzzcheck
