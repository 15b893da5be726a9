#pragma once

#include "container/mdlAttachment.h"
#include "host/Folders.h"
#include "window/FormView.h"

#include <optional>
#include <string>
#include <vector>

namespace host {
class Dialogs;
}

// What the window does, without the toolkit that draws it: the handlers of Form1 act on a
// FormView and ask the user through host::Dialogs. The writer panel (Frame1) builds a
// video with attached subtitles, the reader panel (Frame2) lists, extracts and plays the
// attachment of a video. The handlers call the core and hold no file logic of their own.
// The reader keeps the attachment it shows loaded, with a bundle copy of its own, so that
// windows never see each other's working files.
class Form1Logic {
public:
    enum class Panel { Writer, Reader }; // Frame1, Frame2

    // Places are the folders the core works in; Ask answers every question to the user.
    // Nothing is done to View before Form_Load.
    Form1Logic(FormView& View, const host::Folders& Places, host::Dialogs& Ask);
    ~Form1Logic();
    Form1Logic(const Form1Logic&) = delete;
    Form1Logic& operator=(const Form1Logic&) = delete;

    // The folder that holds the file at Path (made absolute), without a trailing separator
    // except for a root folder itself ("/", "C:\\").
    static std::string FolderOfFile(const std::string& Path);

    // True when a file dropped on the panel is taken: a video (.rm, .rmvb) on either
    // panel, a subtitle file (.sub, .ssa, .srt) on the writer too; letter case ignored.
    static bool Takes(Panel Where, const std::string& Path);

    void Form_Load();
    // True when the window may close now. During a mux it asks the run to stop at its next
    // yield and says no; the window is closed (FormView::Close) once the run has stopped.
    bool Form_QueryUnload();

    // The handler of the button, as the views call it.
    void Click(FormView::Button Which);
    void Command1_Click();  // Mux
    void Command2_Click();  // PLAY
    void Command4_Click();  // extraire
    void Command5_Click();  // delete
    void Command6_Click();  // Add Subtitle
    void Command7_Click();  // Delete Subtitle
    void Command8_Click();  // the source video
    void Command9_Click();  // the reader's video
    void Command10_Click(); // the output video
    void List1_Click();     // the selection of List1 changed

    // Files dropped on a panel, handled as the panel's buttons would: on the writer the
    // first video becomes the source and every subtitle file is added; on the reader the
    // first video is loaded. Files the panel does not take are passed over.
    void FilesDropped(Panel Where, const std::vector<std::string>& Files);

private:
    class Feedback;

    // Runs a file dialog in the folder of the file chosen last; remembers the choice.
    std::string ChooseFile(bool Save, const char* Filter, const std::string& Title);
    // True when the user agrees to replace the file at Path, which is there.
    bool AskReplace(const std::string& Path);
    // True when nothing is at Path, or the user agreed to replace what is there.
    bool ConfirmReplace(const std::string& Path);
    void ErrorBox(const std::string& Text);
    void UpdateReaderButtons();

    void SetSource(const std::string& Path);
    void AddSubtitle(const std::string& Path);
    // Loads the attachment of Path into the reader. With QuietWhenNone a video without an
    // attachment just leaves the list empty, without the message.
    void LoadVideo(const std::string& Path, bool QuietWhenNone = false);
    void ShowNames(const std::vector<std::string>& Names);
    std::vector<std::string> Items(FormView::List Which) const;
    // The stored name of the selected entry of List1, none without a selection.
    std::optional<std::string> SelectedEntry() const;

    FormView& view_;
    host::Folders places_;
    host::Dialogs& ask_;
    bool running_ = false;        // a mux is under way (its yields run the event loop)
    bool closeRequested_ = false; // the window was closed during a run
    bool outputChosen_ = false;   // Text6 came from the save dialog, where replacing was agreed
    std::string lastFolder_;      // where the next file dialog starts
    std::optional<mdlAttachment::LoadedAttachment> loaded_; // what List1 shows
};
