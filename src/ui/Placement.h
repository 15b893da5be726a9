#pragma once

#include <optional>
#include <vector>

namespace ui {

// A rectangle on the desktop in the display's pixels: its top-left corner and its size.
struct Rect {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool operator==(const Rect&) const = default;
};

// Window centred in Area, where a view puts a new window; on an axis where it is larger than
// Area, at Area's left or top edge.
Rect CentredIn(const Rect& Window, const Rect& Area);

// Where a window whose outer frame would stand at Window goes, given the work areas of the
// monitors (each screen less its task bars and docks):
// - where it is when it lies whole in one work area;
// - else moved the least way into the work area it overlaps most, and on an axis where it
//   is larger than that area, at the area's left or top edge, so that its title bar and
//   close box can be reached;
// - none when it overlaps no work area (its monitor is gone, or none is known): the view
//   then centres it on the main screen (CentredIn), as a new window.
// The size never changes.
std::optional<Rect> PlaceWindow(const Rect& Window, const std::vector<Rect>& WorkAreas);

} // namespace ui
