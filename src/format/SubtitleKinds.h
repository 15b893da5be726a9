#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The kinds of subtitle file known by their extension, and the VobSub pair. Everything that
// names or tells apart subtitle files by extension follows this table: what the window
// takes, the add dialog's filters, the files a player loads beside a video, the player's
// command line, the names entries are extracted under, and the documents (a test holds
// them to it). The command line needs no table: it takes any file that is not a media file.
namespace subtitlekinds {

struct Kind {
    std::string_view Extension; // the text after the ".", in lower case
    bool BesideVideo;           // a player loads such a file lying beside a video of its base name
};

// In the order the dialog and the messages list them.
inline constexpr Kind kKinds[] = {
    {"srt", true},
    {"ssa", true},
    {"ass", true},
    {"sub", true},
    {"idx", true},
    {"smi", true},
    {"sami", true},
    {"vtt", true},
    // A .txt beside a video is as often notes, and players pass it over.
    {"txt", false},
};

// A VobSub pair: an index and the pictures it points into, under one base name. A player
// is given the index and reads the pictures through it.
inline constexpr std::string_view kVobSubIndex = "idx";
inline constexpr std::string_view kVobSubPictures = "sub";

// The extensions of kKinds, each after a ".", as a text lists them: ", " between them and
// Last before the last one (".srt, .ssa, ... or .txt" for " or ").
std::string ExtensionList(std::string_view Last);

// True when A and B are the same extension: the case of A-Z ignored, as players and both
// systems' dialogs do.
bool SameExtension(std::string_view First, std::string_view Second);

// The text after the last "." of FileName (a name, not a path); "" when it holds no ".".
std::string_view ExtensionOf(std::string_view FileName);

// The kind that FileName's extension names; nullptr for none.
const Kind* KindOf(std::string_view FileName);

enum class VobSubHalf { None, Index, Pictures };

// Which half of a VobSub pair FileName is, by its extension.
VobSubHalf VobSubHalfOf(std::string_view FileName);

// FileName with the other half's extension in place of its own ("m.idx" gives "m.sub",
// "m.SUB" gives "m.idx"); "" when FileName is no half of a pair.
std::string VobSubPartnerName(std::string_view FileName);

// Where the other half of the pair that FileName is a half of stands among Names (the
// entries of one attachment, the files of one folder): the first name of FileName's base
// name (A-Z in any case, as entry names are looked up) and the other half's extension; none
// when FileName is no half or its other half is not there. The window takes a pair out,
// extracts and removes it whole by it; the command line, which does what it is told, says
// when a half stays without the other.
std::optional<std::size_t> VobSubPartnerIn(std::string_view FileName, const std::vector<std::string>& Names);

} // namespace subtitlekinds
