#pragma once

#include "ui/WindowView.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A window that only remembers what the logic did to it: texts, list items and selections,
// enabled states, focus, closes. Tests set the selections as a user would, and script a
// click that lands while a run yields (atNextEvents).
class RecordingView : public WindowView {
public:
    std::map<Field, std::string> texts;
    std::map<List, std::vector<std::string>> items;
    // What each item shows, and its tooltip, in the order of items.
    std::map<List, std::vector<std::string>> shown;
    std::map<List, std::vector<std::string>> tips;
    std::map<List, std::optional<std::size_t>> selected;
    std::map<Button, bool> enabled; // buttons start enabled, as controls do
    std::map<List, bool> listEnabled;
    std::map<Button, std::string> captions; // set by the logic; the layout's otherwise
    std::optional<Button> focus;
    int closes = 0;
    std::optional<Point> position{Point{}}; // none: a window system that does not tell
    std::vector<Point> moves;               // every MoveTo asked for
    std::optional<Shape> shape{Shape{}};    // none: not told
    std::vector<Shape> reshapes;            // every Reshape asked for
    bool onScreen = true;                   // whether a MoveTo lands on a screen
    // Runs once, at the next ProcessEvents: what the user does while a run yields.
    std::function<void()> atNextEvents;

    bool IsEnabled(Button Which) const
    {
        const auto found = enabled.find(Which);
        return found == enabled.end() || found->second;
    }

    std::string Text(Field Which) const override
    {
        const auto found = texts.find(Which);
        return found == texts.end() ? std::string() : found->second;
    }
    void SetText(Field Which, const std::string& Bytes) override { texts[Which] = Bytes; }

    std::size_t Count(List Which) const override { return ItemsOf(Which).size(); }
    std::string Item(List Which, std::size_t Index) const override { return ItemsOf(Which).at(Index); }
    void AddItem(List Which, const std::string& Bytes, const std::string& Shown, const std::string& Tip) override
    {
        items[Which].push_back(Bytes);
        shown[Which].push_back(Shown);
        tips[Which].push_back(Tip);
    }

    // The selection goes with its item and stays on the same item otherwise.
    void RemoveItem(List Which, std::size_t Index) override
    {
        std::vector<std::string>& list = items[Which];
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(Index));
        shown[Which].erase(shown[Which].begin() + static_cast<std::ptrdiff_t>(Index));
        tips[Which].erase(tips[Which].begin() + static_cast<std::ptrdiff_t>(Index));
        std::optional<std::size_t>& chosen = selected[Which];
        if (chosen == Index)
            chosen.reset();
        else if (chosen && *chosen > Index)
            --*chosen;
    }

    void ClearItems(List Which) override
    {
        items[Which].clear();
        shown[Which].clear();
        tips[Which].clear();
        selected[Which].reset();
    }

    std::optional<std::size_t> Selected(List Which) const override
    {
        const auto found = selected.find(Which);
        return found == selected.end() ? std::nullopt : found->second;
    }

    void SetEnabled(Button Which, bool Enabled) override { enabled[Which] = Enabled; }
    void SetEnabled(List Which, bool Enabled) override { listEnabled[Which] = Enabled; }
    void SetCaption(Button Which, const std::string& Caption) override { captions[Which] = Caption; }
    void SetFocus(Button Which) override { focus = Which; }

    void ProcessEvents() override
    {
        std::function<void()> pending = std::move(atNextEvents);
        atNextEvents = nullptr;
        if (pending) pending();
    }

    void Close() override { ++closes; }
    ui::WindowHandle DialogOwner() override { return nullptr; }
    std::optional<Point> Position() const override { return position; }
    std::optional<Shape> WindowShape() const override { return shape; }
    void Reshape(const Shape& To) override
    {
        reshapes.push_back(To);
        shape = To;
    }
    bool MoveTo(Point Where) override
    {
        moves.push_back(Where);
        if (onScreen) position = Where;
        return onScreen;
    }

private:
    const std::vector<std::string>& ItemsOf(List Which) const
    {
        static const std::vector<std::string> none;
        const auto found = items.find(Which);
        return found == items.end() ? none : found->second;
    }
};
