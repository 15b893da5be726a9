#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "ui/Dialogs.h"

// The window as its logic (WindowLogic) sees it, whatever toolkit draws it: the texts, the
// two lists, the buttons' enabled states and focus, and the event loop. Texts and items
// are bytes as the file system spells them; the view decides how to show them.
class WindowView {
public:
    // The writer's source and output, the reader's video (the three take typed paths), the
    // progress caption, and each panel's status line, which says what the panel last did.
    // The caption and the status lines show what fits, cut in the middle, and all of it in
    // their tooltips.
    enum class Field { Source, ReaderVideo, Output, Progress, WriterStatus, ReaderStatus };
    // The writer's subtitle files and the reader's attached entries.
    enum class List { Subtitles, Entries };
    enum class Button {
        Mux,
        Play,
        Extract,
        Remove,
        AddSubtitle,
        DeleteSubtitle,
        ChooseSource,
        ChooseReaderVideo,
        ChooseOutput,
    };

    virtual ~WindowView() = default;

    virtual std::string Text(Field Which) const = 0;
    virtual void SetText(Field Which, const std::string& Bytes) = 0;

    // Items keep the bytes they were added with, in insertion order, and show as the logic
    // says (file names, entry names with their odd bytes visible).
    virtual std::size_t Count(List Which) const = 0;
    virtual std::string Item(List Which, std::size_t Index) const = 0;
    // Adds an item of Bytes that shows as Shown, with Tip as its tooltip ("" for none).
    virtual void AddItem(List Which, const std::string& Bytes, const std::string& Shown, const std::string& Tip) = 0;
    virtual void RemoveItem(List Which, std::size_t Index) = 0;
    virtual void ClearItems(List Which) = 0;
    // The one selected item, none when nothing is selected.
    virtual std::optional<std::size_t> Selected(List Which) const = 0;

    virtual void SetEnabled(Button Which, bool Enabled) = 0;
    // A disabled list takes no clicks and no keys.
    virtual void SetEnabled(List Which, bool Enabled) = 0;
    // The button's caption, which the layout table sets first.
    virtual void SetCaption(Button Which, const std::string& Caption) = 0;
    virtual void SetFocus(Button Which) = 0;

    // Handles the window events that are pending (clicks and a close included), then returns.
    virtual void ProcessEvents() = 0;
    // Closes the window; the view asks WindowLogic::OnCloseRequested first, as for the user's close.
    virtual void Close() = 0;
    // What ui::Dialogs gets as the owner of every dialog and message box.
    virtual ui::WindowHandle DialogOwner() = 0;

    // A point on the desktop, in the display's pixels.
    struct Point {
        int X = 0;
        int Y = 0;
        bool operator==(const Point&) const = default;
    };
    // The outer top-left corner of the window as it stands when not minimized; none when
    // the window system does not tell (Wayland).
    virtual std::optional<Point> Position() const = 0;
    // The client area's size in twips while the window is neither maximized nor minimized
    // (the size it comes back to), and whether it is maximized.
    struct Shape {
        int Width = 0;
        int Height = 0;
        bool Maximized = false;
        bool operator==(const Shape&) const = default;
    };
    // None when the window system does not tell.
    virtual std::optional<Shape> WindowShape() const = 0;
    // Gives the client area To's size, never below the window's minimum (the design's size,
    // or the screen's work area when that is smaller), and maximizes it when To says so.
    virtual void Reshape(const Shape& To) = 0;
    // Puts the outer top-left corner at Where when the whole window fits there on a screen's
    // work area, else where ui::PlaceWindow brings it onto one; true when it stands at Where.
    // False, the window left where the view puts it, when the window system places windows
    // itself.
    virtual bool MoveTo(Point Where) = 0;
};
