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
    std::uint64_t DataStart = 0;
    std::uint64_t Size = 0;
};

// What walking a bundle from its first byte finds.
struct Walk {
    bool Complete = false;      // the walk reached the end without a damaged field
    std::vector<Entry> Entries; // every entry whose name and size parsed, in order
    std::vector<std::string> Names; // what a reader lists: those names, plus the name of an
                                    // entry whose size text then failed
};

Walk WalkBundle(std::string_view Bytes);

// The data the first entry named Name (ignoring ASCII letter case) holds; nothing when no
// entry matches or its data runs past the end.
std::optional<std::string> EntryData(std::string_view Bytes, const Walk& Walked,
                                     const std::string& Name);

// True when the bytes are a bundle with at least one entry, every entry parses and the last
// data ends exactly at the end.
bool ReadsCleanly(std::string_view Bytes);

// The bundle a reader must find in a video: through the locator trailer when it is valid and
// its offset leaves room for the chunk header, else (Fallback set) the chunk found backwards
// from the end whose size reaches exactly the end and whose bundle reads cleanly.
struct Attachment {
    bool MarkerPresent = false; // the file ends with 36 bytes that start with the marker
    std::optional<std::string> ByTrailer;
    std::optional<std::string> ByChunk;
};

Attachment FindAttachment(std::string_view Video);

// ReadBundleNames, ExtractFromBundle and mdlPlayer::ExtractEntry on Bytes taken as a bundle.
std::string CheckBundle(std::string_view Bytes, const std::string& ScratchFolder);

// LoadAttachment on Bytes taken as a video.
std::string CheckLoad(std::string_view Bytes, const std::string& ScratchFolder);

} // namespace fuzzcheck
