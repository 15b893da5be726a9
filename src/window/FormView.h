#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "host/Dialogs.h"

// The window as its logic (Form1Logic) sees it, whatever toolkit draws it: the texts, the
// two lists, the buttons' enabled states and focus, and the event loop. Texts and items
// are bytes as the file system spells them; the view decides how to show them.
class FormView {
public:
    enum class Field { Text4, Text5, Text6, Label1 };
    enum class List { ListSubtitle, List1 };
    enum class Button { Command1, Command2, Command4, Command5, Command6, Command7, Command8, Command9, Command10 };

    virtual ~FormView() = default;

    virtual std::string Text(Field Which) const = 0;
    virtual void SetText(Field Which, const std::string& Bytes) = 0;

    // Items keep the bytes they were added with, in insertion order. ListSubtitle shows
    // them as paths, List1 as entry names (nametext::ShowName).
    virtual std::size_t Count(List Which) const = 0;
    virtual std::string Item(List Which, std::size_t Index) const = 0;
    virtual void AddItem(List Which, const std::string& Bytes) = 0;
    virtual void RemoveItem(List Which, std::size_t Index) = 0;
    virtual void ClearItems(List Which) = 0;
    // The one selected item, none when nothing is selected.
    virtual std::optional<std::size_t> Selected(List Which) const = 0;

    virtual void SetEnabled(Button Which, bool Enabled) = 0;
    virtual void SetFocus(Button Which) = 0;

    // Handles the window events that are pending (clicks and a close included), then returns.
    virtual void ProcessEvents() = 0;
    // Closes the window; the view asks Form1Logic::Form_QueryUnload first, as for the user's close.
    virtual void Close() = 0;
    // What host::Dialogs gets as the owner of every dialog and message box.
    virtual host::WindowHandle DialogOwner() = 0;
};
