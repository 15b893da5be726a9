#pragma once

#include "platform/Folders.h"
#include "ui/WindowLogic.h"
#include "ui/WindowView.h"

#include "platform/windows/Api.h"

#include <shellapi.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace ui {
class Dialogs;
class Settings;
} // namespace ui

// The program's only window on Windows, drawn with plain Win32 controls made from the
// layout table of layout at the DPI of the monitor it stands on, in the system's message
// font. Each control has a fixed id (ControlId).
// Clicks, the selection of the attached entries, drops and the close go to WindowLogic, which does
// everything else through the WindowView side of this class.
class Win32Window : private WindowView {
public:
    // Once per process, before the first window: the process draws at each monitor's DPI
    // itself instead of having the system stretch a 96-DPI picture (the manifest of
    // tarnwick.exe says so too).
    static void Prepare();

    // The id of the control of that name in layout::kControls, 0 for no such control.
    static int ControlId(std::string_view Name);

    // Creates the window, hidden, with OnLoad done. Places are the folders the core
    // works in; Ask answers every question to the user; Remembered keeps the dialogs'
    // folders and the window's place across runs.
    Win32Window(const platform::Places& Places, ui::Dialogs& Ask, ui::Settings& Remembered);
    ~Win32Window() override;
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Where the last run ended, or centred on the screen's work area; as ShowWindow's Show says.
    void Show(int Show);
    // The files the program was started with (WindowLogic::OpenFiles); those another start
    // hands over (WM_COPYDATA of handover::Slot::Send) go the same way.
    void OpenFiles(const std::vector<std::string>& Files);
    // False once the window is gone (closed by the user or by Close).
    bool IsOpen() const { return hwnd_ != nullptr; }
    HWND Handle() const { return hwnd_; }
    int DpiX() const { return dpiX_; }
    int DpiY() const { return dpiY_; }

    // Hands one message of the thread's queue to the window: dialog keys (Tab, Return,
    // Alt and a button's letter) first, then the window procedure.
    void Dispatch(MSG& Message);

private:
    static LRESULT CALLBACK Procedure(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
    LRESULT Handle(UINT Message, WPARAM WParam, LPARAM LParam);
    void Command(int Id, int Code);
    void Dropped(HDROP Drop);
    // Sizes the client area Width x Height twips at dpiX_ and dpiY_ and gives the controls
    // a font for that DPI; the window's top-left corner goes to Bounds' when given.
    void Place(const RECT* Bounds, int Width, int Height);
    // Every control where layout::Arranged puts it in the present client area.
    void Arrange();
    // The smallest the user may make the window: the design's size, or the work area of
    // its monitor when that is smaller.
    POINT MinimumSize() const;
    // Lets the list scroll sideways as far as its widest item reaches.
    void FitExtent(List Which);

    HWND Control(const char* Name) const;
    HWND Control(Field Which) const;
    HWND Control(List Which) const;
    HWND Control(Button Which) const;

    std::string Text(Field Which) const override;
    void SetText(Field Which, const std::string& Bytes) override;
    std::size_t Count(List Which) const override;
    std::string Item(List Which, std::size_t Index) const override;
    void AddItem(List Which, const std::string& Bytes, const std::string& Shown, const std::string& Tip) override;
    void RemoveItem(List Which, std::size_t Index) override;
    void ClearItems(List Which) override;
    std::optional<std::size_t> Selected(List Which) const override;
    void SetEnabled(Button Which, bool Enabled) override;
    void SetEnabled(List Which, bool Enabled) override;
    void SetCaption(Button Which, const std::string& Caption) override;
    void SetFocus(Button Which) override;
    void ProcessEvents() override;
    void Close() override;
    ui::WindowHandle DialogOwner() override;
    std::optional<Shape> WindowShape() const override;
    void Reshape(const Shape& To) override;
    std::optional<Point> Position() const override;
    bool MoveTo(Point Where) override;

    HWND hwnd_ = nullptr;
    HFONT font_ = nullptr;
    HWND tip_ = nullptr;   // the tooltips: the caption's and the status lines' whole, the subtitles' folders
    HWND focus_ = nullptr; // the control that gets the focus when the window is activated
    int dpiX_ = 96;
    int dpiY_ = 96;
    bool placed_ = false;   // moved where the last run ended: Show keeps it there
    POINT normal_{};        // the outer top-left corner when last not minimized
    SIZE restored_{};       // the client area's size in pixels when last neither maximized nor minimized
    bool maximize_ = false; // Show maximizes it, as the last run ended
    // What the logic set, byte for byte: the controls show it as UTF-16. The path fields
    // show what the user typed as well, and are read from the control.
    std::array<std::string, 6> texts_;
    std::array<std::vector<std::string>, 2> items_;
    std::vector<std::string> tips_;       // of the subtitles' items
    std::wstring tipShown_;               // the text of the subtitles' tooltip while it shows
    std::vector<std::string> handedOver_; // files from other starts, opened once the sender is answered
    WindowLogic logic_;
};
