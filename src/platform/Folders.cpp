// What the platform does with folders the same way on every system: the order in which a run
// picks its work folder, the failure without one, and the places a run uses.
#include "platform/Folders.h"

namespace platform {

namespace {

// `folder` without the separators that end it, except a root's ("/", "C:\").
std::string WithoutTrailingSeparator(std::string folder)
{
    const auto isRoot = [&] { return folder.size() == 1 || (folder.size() == 3 && folder[1] == ':'); };
    while (!folder.empty() && IsSeparator(folder.back()) && !isRoot()) folder.pop_back();
    return folder;
}

} // namespace

Status NoWorkFolder(const Places& Places, const std::string& Prefix)
{
    return Status::Fail("No work folder for " + Quoted(Prefix) +
                        (Places.WorkTried.empty() ? "" : " (tried " + Places.WorkTried + ")"));
}

std::string WorkFolder(const std::string& Program, const std::string& Temp, std::string& Tried)
{
    Tried.clear();
    auto refused = [&](const std::string& what) { Tried += (Tried.empty() ? "" : "; ") + what; };
    auto usable = [&](const std::string& folder) {
        Folder checked;
        Status s = checked.Open(folder);
        if (s) s = CheckWritableFolder(folder);
        if (!s) refused(Quoted(folder) + ": " + s.Message());
        return s.IsOk();
    };
    // The program's own folder when it may hold them; an installed copy cannot write beside
    // itself (under /usr or Program Files), and its working files go to the user's cache.
    if (!Program.empty() && usable(Program)) return Program;
    std::string why;
    const std::string cache = CacheFolder(why);
    if (cache.empty())
        refused(why);
    else if (usable(cache))
        return cache;
    if (Temp.empty()) {
        refused("no private temporary folder");
        return "";
    }
    const std::string folder = WithoutTrailingSeparator(Temp);
    return usable(folder) ? folder : "";
}

Places DefaultPlaces()
{
    Places places;
    places.Program = ProgramFolder();
    places.Temp = PrivateTempFolder();
    places.Work = WorkFolder(places.Program, places.Temp, places.WorkTried);
    return places;
}

} // namespace platform
