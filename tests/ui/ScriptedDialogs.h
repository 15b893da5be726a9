#pragma once

#include "ui/Dialogs.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Answers the window's questions from answers given in advance and remembers every
// question. A question nobody scripted is a test failure and is answered like a cancel.
class ScriptedDialogs : public ui::Dialogs {
public:
    struct FileCall {
        bool save;
        bool several; // the open dialog that takes several files
        ui::WindowHandle owner;
        std::string filter;
        std::string title;
        std::string initialDir;
    };

    // What a file dialog answers: one path ("" for a cancel), or the several files chosen
    // in a dialog that takes them.
    struct FileAnswer {
        FileAnswer(const char* Path) : paths{Path} {}
        FileAnswer(std::string Path) : paths{std::move(Path)} {}
        FileAnswer(std::vector<std::string> Paths) : paths(std::move(Paths)), several(true) {}
        std::vector<std::string> paths;
        bool several = false;
    };

    std::deque<FileAnswer> nextFiles; // answers of the file dialogs, in order
    struct Question {
        std::string text;
        std::string action;  // the button that does it
        std::string decline; // the default button, which does nothing
    };

    std::deque<bool> nextAnswers; // answers of the confirmations (true: the action), in order
    std::vector<FileCall> fileCalls;
    std::vector<std::string> errors; // texts of the error boxes shown
    std::vector<Question> questions; // the confirmations asked
    std::function<void()> onError;   // runs while an error box would be showing

    std::string OpenFileDialog(ui::WindowHandle Owner, const std::string& Filter, const std::string& Title,
                               const std::string& InitialDir) override
    {
        return One(NextFile({false, false, Owner, Filter, Title, InitialDir}));
    }

    std::vector<std::string> OpenFilesDialog(ui::WindowHandle Owner, const std::string& Filter,
                                             const std::string& Title, const std::string& InitialDir) override
    {
        FileAnswer answer = NextFile({false, true, Owner, Filter, Title, InitialDir});
        if (!answer.several && answer.paths.front().empty()) return {};
        return answer.paths;
    }

    std::string SaveFileDialog(ui::WindowHandle Owner, const std::string& Filter, const std::string& Title,
                               const std::string& InitialDir) override
    {
        return One(NextFile({true, false, Owner, Filter, Title, InitialDir}));
    }

    void ErrorBox(ui::WindowHandle, const std::string& Text) override
    {
        errors.push_back(Text);
        if (onError) onError();
    }

    bool Confirm(ui::WindowHandle, const std::string& Text, const std::string& Action,
                 const std::string& Decline) override
    {
        questions.push_back({Text, Action, Decline});
        if (nextAnswers.empty()) {
            ADD_FAILURE() << "unscripted question: " << Text;
            return false;
        }
        const bool answer = nextAnswers.front();
        nextAnswers.pop_front();
        return answer;
    }

private:
    FileAnswer NextFile(FileCall Call)
    {
        fileCalls.push_back(Call);
        if (nextFiles.empty()) {
            ADD_FAILURE() << "unscripted file dialog: " << Call.title;
            return FileAnswer("");
        }
        FileAnswer answer = nextFiles.front();
        nextFiles.pop_front();
        return answer;
    }

    // A dialog for one file can't answer with several.
    static std::string One(const FileAnswer& Answer)
    {
        if (Answer.several) {
            ADD_FAILURE() << "several files scripted for a dialog of one";
            return "";
        }
        return Answer.paths.front();
    }
};
