#pragma once

#include <string>

namespace ui {

// Filter with a "|" at its end and every "|" turned into a NUL: the NUL-separated list of
// description, patterns, description, patterns... that the system's file dialogs take.
inline std::string DialogFilter(const std::string& Filter)
{
    std::string list = Filter;
    if (list.empty() || list.back() != '|') list += '|';
    for (char& c : list)
        if (c == '|') c = '\0';
    return list;
}

} // namespace ui
