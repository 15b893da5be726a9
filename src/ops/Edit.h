#pragma once

#include "ops/Reporter.h"
#include "platform/Folders.h"
#include "platform/Status.h"

#include <chrono>
#include <string>
#include <vector>

namespace ops {

// How long an edit waits for the readers of the video to finish before it gives up ("other
// programs are reading it"): what the fronts use.
inline constexpr std::chrono::milliseconds kReaderWait{5000};
// How long an edit waits for another edit of the video, in its turn, before it gives up
// ("another run is editing it"). The window waits for none: its thread must not.
inline constexpr std::chrono::milliseconds kEditWait{30000};

// Edits in place: adds the subtitle files to the video's attachment (made when there is
// none). The new bundle is the existing entries in their order, then each new file named by
// its file name; a new file whose name equals an entry's (ignoring the case of A-Z) takes
// that entry's place, under its own name. Refused, with nothing changed: two new files of
// the same name, a damaged attachment, a video that is not a writable regular file, a video
// that another run is editing. The video bytes before the chunk are never written; an edit
// cut short at any point leaves the old attachment or the new one, and the next edit
// completes it. Readers of the video are waited for up to ReaderWait, another edit up to
// EditWait.
platform::Status AddToVideo(const std::string& VideoPath, const std::vector<std::string>& SubtitlePaths,
                            const platform::Places& Places, Reporter& Report,
                            std::chrono::milliseconds ReaderWait = kReaderWait,
                            std::chrono::milliseconds EditWait = kEditWait);

// Edits in place: removes the named entries (names compared as lookups do); a name that is
// not there is refused with nothing changed. Removing every entry, or All, gives back the
// video proper byte for byte (guard included in what goes). All also strips a damaged
// attachment; naming entries of a damaged one is refused. Same refusals and guarantees as
// AddToVideo.
platform::Status RemoveFromVideo(const std::string& VideoPath, const std::vector<std::string>& Names, bool All,
                                 const platform::Places& Places, std::chrono::milliseconds ReaderWait = kReaderWait,
                                 std::chrono::milliseconds EditWait = kEditWait);

} // namespace ops
