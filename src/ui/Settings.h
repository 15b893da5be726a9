#pragma once

#include <map>
#include <optional>
#include <string>

namespace ui {

// What the window remembers from one run to the next (the folders its dialogs ended in,
// its position, size and maximized state), as texts under keys such as "folders/videos".
// The window gets one at construction: the programs keep it where the system keeps a
// user's settings, tests keep it in memory. Nothing here may stop the window: a store that can't be read or written
// just remembers nothing.
class Settings {
public:
    virtual ~Settings() = default;

    // The text under Key; none when nothing is stored there or it can't be read.
    virtual std::optional<std::string> Get(const std::string& Key) const = 0;
    // Stores Text under Key for the next run; false when the store did not take it.
    virtual bool Set(const std::string& Key, const std::string& Text) = 0;
    // Where dialogs start before a folder of their kind was remembered: the user's Videos
    // folder, or the home folder when there is none; "" when neither is known.
    virtual std::string FirstFolder() const = 0;
};

// A store that forgets at the end of the run: for tests and for programs that must not
// touch the user's settings.
class MemorySettings : public Settings {
public:
    std::map<std::string, std::string> values;
    std::string firstFolder;

    std::optional<std::string> Get(const std::string& Key) const override
    {
        const auto found = values.find(Key);
        if (found == values.end()) return std::nullopt;
        return found->second;
    }
    bool Set(const std::string& Key, const std::string& Text) override
    {
        values[Key] = Text;
        return true;
    }
    std::string FirstFolder() const override { return firstFolder; }
};

// True when Path names a folder (or a link to one) that is there now.
bool IsFolder(const std::string& Path);

} // namespace ui
