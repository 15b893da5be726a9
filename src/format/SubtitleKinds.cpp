#include "format/SubtitleKinds.h"

#include <algorithm>
#include <iterator>

namespace subtitlekinds {

std::string ExtensionList(std::string_view Last)
{
    std::string list;
    const std::size_t count = std::size(kKinds);
    for (std::size_t i = 0; i < count; ++i)
        ((list += i == 0 ? "" : (i + 1 == count ? Last : ", ")) += ".") += kKinds[i].Extension;
    return list;
}

bool SameExtension(std::string_view First, std::string_view Second)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::equal(First.begin(), First.end(), Second.begin(), Second.end(),
                      [&](char a, char b) { return lower(a) == lower(b); });
}

std::string_view ExtensionOf(std::string_view FileName)
{
    const std::size_t dot = FileName.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : FileName.substr(dot + 1);
}

const Kind* KindOf(std::string_view FileName)
{
    const std::string_view extension = ExtensionOf(FileName);
    const auto found = std::find_if(std::begin(kKinds), std::end(kKinds),
                                    [&](const Kind& kind) { return SameExtension(extension, kind.Extension); });
    return found == std::end(kKinds) ? nullptr : found;
}

VobSubHalf VobSubHalfOf(std::string_view FileName)
{
    const std::string_view extension = ExtensionOf(FileName);
    if (SameExtension(extension, kVobSubIndex)) return VobSubHalf::Index;
    if (SameExtension(extension, kVobSubPictures)) return VobSubHalf::Pictures;
    return VobSubHalf::None;
}

std::string VobSubPartnerName(std::string_view FileName)
{
    const VobSubHalf half = VobSubHalfOf(FileName);
    if (half == VobSubHalf::None) return "";
    const std::string_view base = FileName.substr(0, FileName.size() - ExtensionOf(FileName).size());
    return std::string(base) + std::string(half == VobSubHalf::Index ? kVobSubPictures : kVobSubIndex);
}

std::optional<std::size_t> VobSubPartnerIn(std::string_view FileName, const std::vector<std::string>& Names)
{
    const std::string partner = VobSubPartnerName(FileName);
    if (partner.empty()) return std::nullopt;
    for (std::size_t i = 0; i < Names.size(); ++i)
        if (SameExtension(Names[i], partner)) return i;
    return std::nullopt;
}

} // namespace subtitlekinds
