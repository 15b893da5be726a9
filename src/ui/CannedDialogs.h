#pragma once
// Answers the window's file dialogs from a list given in advance, for the programs that
// render the window for the README: errors go to stderr and every question is declined.
#include "ui/Dialogs.h"

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

class CannedDialogs : public ui::Dialogs {
public:
    std::deque<std::string> Files;

    std::string OpenFileDialog(ui::WindowHandle, const std::string&, const std::string&, const std::string&) override
    {
        return Next();
    }
    std::vector<std::string> OpenFilesDialog(ui::WindowHandle, const std::string&, const std::string&,
                                             const std::string&) override
    {
        std::string next = Next();
        if (next.empty()) return {};
        return {next};
    }
    std::string SaveFileDialog(ui::WindowHandle, const std::string&, const std::string&, const std::string&) override
    {
        return Next();
    }
    void ErrorBox(ui::WindowHandle, const std::string& Text) override
    {
        std::fprintf(stderr, "tarnwick-screenshot: %s\n", Text.c_str());
    }
    bool Confirm(ui::WindowHandle, const std::string&, const std::string&, const std::string&) override
    {
        return false;
    }

private:
    std::string Next()
    {
        if (Files.empty()) return "";
        std::string next = Files.front();
        Files.pop_front();
        return next;
    }
};
