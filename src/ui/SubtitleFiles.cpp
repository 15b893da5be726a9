#include "ui/SubtitleFiles.h"

#include "format/SubtitleKinds.h"
#include "platform/Paths.h"

#include <string_view>

namespace subtitlefiles {

namespace {

using subtitlekinds::ExtensionOf;
using subtitlekinds::SameExtension;

// "CAPTION (*.a, *.b)|*.a;*.b|": the dialog filter of Extensions.
std::string Filter(const std::string& Caption, const std::vector<std::string_view>& Extensions)
{
    std::string shown;
    std::string patterns;
    for (const std::string_view extension : Extensions) {
        (shown += shown.empty() ? "" : ", ") += "*." + std::string(extension);
        (patterns += patterns.empty() ? "" : ";") += "*." + std::string(extension);
    }
    return Caption + " (" + shown + ")|" + patterns + "|";
}

} // namespace

bool IsSubtitle(const std::string& Path) { return subtitlekinds::KindOf(platform::BaseName(Path)) != nullptr; }

bool IsVideo(const std::string& Path)
{
    // The name is kept: the extension is a view into it.
    const std::string name = platform::BaseName(Path);
    const std::string_view extension = ExtensionOf(name);
    return SameExtension(extension, "rm") || SameExtension(extension, "rmvb");
}

std::string ExtensionList() { return subtitlekinds::ExtensionList(" or "); }

std::string DialogFilters()
{
    std::vector<std::string_view> every;
    for (const subtitlekinds::Kind& kind : subtitlekinds::kKinds) every.push_back(kind.Extension);
    return Filter("Common subtitle files", every) + "Subtitle File (*.sub, *.ssa, *.srt)|*.sub;*.ssa;*.srt|" +
           Filter("VobSub", {subtitlekinds::kVobSubIndex, subtitlekinds::kVobSubPictures}) + "All files|*";
}

} // namespace subtitlefiles
