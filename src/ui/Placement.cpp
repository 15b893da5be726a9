#include "ui/Placement.h"

#include <algorithm>
#include <cstdint>

namespace ui {

namespace {

// How far one side [Start, Start+Length) of a window overlaps [AreaStart, AreaStart+AreaLength).
std::int64_t Overlap(int Start, int Length, int AreaStart, int AreaLength)
{
    const std::int64_t from = std::max<std::int64_t>(Start, AreaStart);
    const std::int64_t to = std::min<std::int64_t>(std::int64_t{Start} + Length, std::int64_t{AreaStart} + AreaLength);
    return std::max<std::int64_t>(0, to - from);
}

bool Inside(const Rect& Window, const Rect& Area)
{
    return Window.Left >= Area.Left && Window.Top >= Area.Top &&
           std::int64_t{Window.Left} + Window.Width <= std::int64_t{Area.Left} + Area.Width &&
           std::int64_t{Window.Top} + Window.Height <= std::int64_t{Area.Top} + Area.Height;
}

// Start moved the least way so that Length fits in the area; at the area's start when it
// can't.
int Into(int Start, int Length, int AreaStart, int AreaLength)
{
    if (Length >= AreaLength) return AreaStart;
    return std::clamp(Start, AreaStart, AreaStart + AreaLength - Length);
}

int Centre(int Length, int AreaStart, int AreaLength)
{
    return Length >= AreaLength ? AreaStart : AreaStart + (AreaLength - Length) / 2;
}

} // namespace

Rect CentredIn(const Rect& Window, const Rect& Area)
{
    return {Centre(Window.Width, Area.Left, Area.Width), Centre(Window.Height, Area.Top, Area.Height), Window.Width,
            Window.Height};
}

std::optional<Rect> PlaceWindow(const Rect& Window, const std::vector<Rect>& WorkAreas)
{
    const Rect* best = nullptr;
    std::int64_t bestOverlap = 0;
    for (const Rect& area : WorkAreas) {
        if (Inside(Window, area)) return Window;
        const std::int64_t overlap = Overlap(Window.Left, Window.Width, area.Left, area.Width) *
                                     Overlap(Window.Top, Window.Height, area.Top, area.Height);
        if (overlap > bestOverlap) {
            best = &area;
            bestOverlap = overlap;
        }
    }
    if (best == nullptr) return std::nullopt;
    return Rect{Into(Window.Left, Window.Width, best->Left, best->Width),
                Into(Window.Top, Window.Height, best->Top, best->Height), Window.Width, Window.Height};
}

} // namespace ui
