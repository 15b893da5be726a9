#pragma once

#include "ui/WindowView.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

// The window's controls as laid out in twips (1/1440 inch), the same for every view, which
// converts them with the display's DPI.
namespace layout {

enum class Kind { Frame, Label, TextBox, ListBox, Button };

// How a control follows a window larger (or smaller) than the design. Across: the extra
// width of its panel; the panels share the window's. Down: the window's extra height.
enum class Across {
    Stay,   // left and width as laid out
    Grow,   // its width takes the extra
    Follow, // moves by the extra, keeping its distance to the panel's right edge
    Centre, // moves by half the extra
};
enum class Down { Stay, Grow, Follow };

struct Control {
    const char* Name;
    Kind Type;
    const char* Caption; // "" for text and list boxes
    const char* In;      // "Form1" or the frame that holds it
    int Left, Top, Width, Height;
    // The letter that Alt presses the button with, underlined in its caption; 0 for none.
    char AccessKey = 0;
    Across Sideways = Across::Stay;
    Down Downwards = Down::Stay;
};

#ifndef TARNWICK_VERSION
#error "TARNWICK_VERSION must name the program's version"
#endif
inline constexpr const char* kTitle = "Tarnwick v" TARNWICK_VERSION;

// The window's object name, and those of the two panels that take drops.
inline constexpr const char* kWindowName = "Form1";
inline constexpr const char* kWriterPanel = "Frame1";
inline constexpr const char* kReaderPanel = "Frame2";

// The client area: wide enough for both panels side by side.
inline constexpr int kClientWidth = 10575;
inline constexpr int kClientHeight = 5040;

// Frames come before what they hold. The status lines are the program's own, not the
// design's: each panel's line under its buttons, as wide as its list.
inline constexpr Control kControls[] = {
    {"Frame1", Kind::Frame, "Writer", "Form1", 120, 120, 5175, 4695},
    {"Label2", Kind::Label, "Input :", "Frame1", 240, 360, 495, 255},
    {"Text4", Kind::TextBox, "", "Frame1", 840, 360, 3375, 285, 0, Across::Grow},
    {"Command8", Kind::Button, "\\...", "Frame1", 4320, 360, 375, 255, 0, Across::Follow},
    {"ListSubtitle", Kind::ListBox, "", "Frame1", 240, 960, 4575, 1620, 0, Across::Grow, Down::Grow},
    {"Command6", Kind::Button, "Add Subtitle", "Frame1", 360, 2640, 1335, 375, 'A', Across::Stay, Down::Follow},
    {"Command7", Kind::Button, "Delete Subtitle", "Frame1", 3120, 2640, 1575, 375, 'D', Across::Follow, Down::Follow},
    {"WriterStatus", Kind::Label, "", "Frame1", 240, 3120, 4575, 255, 0, Across::Grow, Down::Follow},
    {"Label4", Kind::Label, "Output :", "Frame1", 240, 3720, 615, 255, 0, Across::Stay, Down::Follow},
    {"Text6", Kind::TextBox, "", "Frame1", 960, 3720, 3255, 285, 0, Across::Grow, Down::Follow},
    {"Command10", Kind::Button, "\\...", "Frame1", 4320, 3720, 375, 255, 0, Across::Follow, Down::Follow},
    {"Command1", Kind::Button, "Mux", "Frame1", 240, 4200, 1575, 375, 'M', Across::Stay, Down::Follow},
    {"Label1", Kind::Label, "Label1", "Frame1", 2640, 4320, 1935, 255, 0, Across::Grow, Down::Follow},
    {"Frame2", Kind::Frame, "Reader", "Form1", 5520, 120, 4935, 4695},
    {"Label3", Kind::Label, "Input :", "Frame2", 120, 480, 495, 255},
    {"Text5", Kind::TextBox, "", "Frame2", 720, 480, 3375, 285, 0, Across::Grow},
    {"Command9", Kind::Button, "\\...", "Frame2", 4200, 480, 375, 255, 0, Across::Follow},
    {"List1", Kind::ListBox, "", "Frame2", 240, 960, 4455, 1620, 0, Across::Grow, Down::Grow},
    {"Command4", Kind::Button, "extraire", "Frame2", 360, 2760, 1215, 375, 'E', Across::Stay, Down::Follow},
    {"Command5", Kind::Button, "delete", "Frame2", 3360, 2760, 1215, 375, 'L', Across::Follow, Down::Follow},
    {"ReaderStatus", Kind::Label, "", "Frame2", 240, 3240, 4455, 255, 0, Across::Grow, Down::Follow},
    {"Command2", Kind::Button, "PLAY", "Frame2", 1320, 3720, 2175, 615, 'P', Across::Centre, Down::Follow},
};

// The keyboard focus order of the controls that take focus (frames and labels take none):
// reading order, the writer from top to bottom, then the reader.
inline constexpr const char* kTabOrder[] = {"Text4", "Command8",  "ListSubtitle", "Command6", "Command7",
                                            "Text6", "Command10", "Command1",     "Text5",    "Command9",
                                            "List1", "Command4",  "Command5",     "Command2"};

// The controls that WindowView names, with their names in kControls.
inline constexpr std::pair<WindowView::Button, const char*> kButtons[] = {
    {WindowView::Button::Mux, "Command1"},           {WindowView::Button::Play, "Command2"},
    {WindowView::Button::Extract, "Command4"},       {WindowView::Button::Remove, "Command5"},
    {WindowView::Button::AddSubtitle, "Command6"},   {WindowView::Button::DeleteSubtitle, "Command7"},
    {WindowView::Button::ChooseSource, "Command8"},  {WindowView::Button::ChooseReaderVideo, "Command9"},
    {WindowView::Button::ChooseOutput, "Command10"},
};
inline constexpr std::pair<WindowView::Field, const char*> kFields[] = {
    {WindowView::Field::Source, "Text4"},
    {WindowView::Field::ReaderVideo, "Text5"},
    {WindowView::Field::Output, "Text6"},
    {WindowView::Field::Progress, "Label1"},
    {WindowView::Field::WriterStatus, "WriterStatus"},
    {WindowView::Field::ReaderStatus, "ReaderStatus"},
};
inline constexpr std::pair<WindowView::List, const char*> kLists[] = {
    {WindowView::List::Subtitles, "ListSubtitle"},
    {WindowView::List::Entries, "List1"},
};

template <class Which, std::size_t N>
constexpr const char* NameIn(const std::pair<Which, const char*> (&Table)[N], Which Control)
{
    for (const auto& [control, name] : Table)
        if (control == Control) return name;
    return "";
}

constexpr const char* Name(WindowView::Button Which) { return NameIn(kButtons, Which); }

// The caption the table gives a button.
constexpr const char* Caption(WindowView::Button Which)
{
    for (const Control& c : kControls)
        if (std::string_view(c.Name) == Name(Which)) return c.Caption;
    return "";
}
constexpr const char* Name(WindowView::Field Which) { return NameIn(kFields, Which); }
constexpr const char* Name(WindowView::List Which) { return NameIn(kLists, Which); }

// The caption of the control of that name as a toolkit's text: its access key marked with
// '&' before the key's first letter in Caption (either case), other ampersands doubled.
// Without its letter (another caption, "Cancel" say) the caption has no access key.
inline std::string Marked(std::string_view Name, std::string_view Caption)
{
    char key = 0;
    for (const Control& c : kControls)
        if (Name == c.Name) key = c.AccessKey;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    std::string text;
    for (const char c : Caption) {
        if (c == '&') text += '&';
        if (key != 0 && lower(c) == lower(key)) {
            text += '&';
            key = 0;
        }
        text += c;
    }
    return text;
}

// Twips in pixels at LogicalDpi, to the nearest pixel.
constexpr int TwipsToPixels(int Twips, int LogicalDpi)
{
    return static_cast<int>((static_cast<long long>(Twips) * LogicalDpi + 720) / 1440);
}

// Pixels at LogicalDpi in twips, to the nearest twip.
constexpr int PixelsToTwips(int Pixels, int LogicalDpi)
{
    return LogicalDpi <= 0 ? 0
                           : static_cast<int>((static_cast<long long>(Pixels) * 1440 + LogicalDpi / 2) / LogicalDpi);
}

// A control's place in pixels, relative to its container.
struct Box {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool operator==(const Box&) const = default;
};

// Where Which stands in a client area of ClientWidth x ClientHeight pixels at the DPI given:
// the design's place at the design's size; in a larger or smaller area the writer panel
// takes half the extra width and the reader the rest, both the extra height, and each
// control follows by its Sideways and Downwards. A width or height never goes below 0.
constexpr Box Arranged(const Control& Which, int ClientWidth, int ClientHeight, int DpiX, int DpiY)
{
    const int extraWidth = ClientWidth - TwipsToPixels(kClientWidth, DpiX);
    const int extraHeight = ClientHeight - TwipsToPixels(kClientHeight, DpiY);
    const int writerShare = extraWidth / 2;
    Box at{TwipsToPixels(Which.Left, DpiX), TwipsToPixels(Which.Top, DpiY), TwipsToPixels(Which.Width, DpiX),
           TwipsToPixels(Which.Height, DpiY)};
    const auto grown = [](int Size, int Extra) { return Size + Extra < 0 ? 0 : Size + Extra; };
    if (Which.Type == Kind::Frame) {
        const bool reader = std::string_view(Which.Name) == kReaderPanel;
        if (reader) at.Left += writerShare;
        at.Width = grown(at.Width, reader ? extraWidth - writerShare : writerShare);
        at.Height = grown(at.Height, extraHeight);
        return at;
    }
    const int share = std::string_view(Which.In) == kReaderPanel ? extraWidth - writerShare : writerShare;
    switch (Which.Sideways) {
    case Across::Stay:
        break;
    case Across::Grow:
        at.Width = grown(at.Width, share);
        break;
    case Across::Follow:
        at.Left += share;
        break;
    case Across::Centre:
        at.Left += share / 2;
        break;
    }
    switch (Which.Downwards) {
    case Down::Stay:
        break;
    case Down::Grow:
        at.Height = grown(at.Height, extraHeight);
        break;
    case Down::Follow:
        at.Top += extraHeight;
        break;
    }
    return at;
}

} // namespace layout
