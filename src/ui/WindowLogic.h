#pragma once

#include "ops/Load.h"
#include "platform/Folders.h"
#include "ui/Settings.h"
#include "ui/WindowView.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {
class Dialogs;
}

// What the window does, without the toolkit that draws it: the handlers act on a
// WindowView and ask the user through ui::Dialogs. The writer panel builds a video with
// attached subtitles, the reader panel lists, extracts and plays the
// attachment of a video. The handlers call the core and hold no file logic of their own.
// The reader keeps the attachment it shows loaded, with a bundle copy of its own, so that
// windows never see each other's working files.
class WindowLogic {
public:
    enum class Panel { Writer, Reader };

    // Places are the folders the core works in; Ask answers every question to the user;
    // Remembered keeps the dialogs' folders and the window's position across runs.
    // Nothing is done to View before OnLoad.
    WindowLogic(WindowView& View, const platform::Places& Places, ui::Dialogs& Ask, ui::Settings& Remembered);
    ~WindowLogic();
    WindowLogic(const WindowLogic&) = delete;
    WindowLogic& operator=(const WindowLogic&) = delete;

    // The folder that holds the file at Path (made absolute), without a trailing separator
    // except for a root folder itself ("/", "C:\\").
    static std::string FolderOfFile(const std::string& Path);

    // True when a file dropped on the panel is taken: a video (.rm, .rmvb) on either
    // panel, a subtitle file (subtitlefiles::IsSubtitle) on the writer too; letter case
    // ignored.
    static bool Takes(Panel Where, const std::string& Path);

    // Clears the caption and gives the window the size, maximized state and place it had at
    // the end of the last run.
    void OnLoad();
    // True when the window may close now, its position and shape then kept for the next
    // run. During a mux it asks whether to stop it ("Keep muxing" the default) and says no;
    // when the user stops it, the run stops at its next yield, leaving nothing, and the
    // window is closed (WindowView::Close) once it has.
    bool OnCloseRequested();
    // The window came to the front again: the reader reads its video again when another
    // program changed it meanwhile (its size or time).
    void OnActivated();
    // The user typed or pasted a path into Which (Source, Output, ReaderVideo) and pressed
    // Return or left the field: taken as the field's dialog would take it, with its
    // checks; a path that fails them is said and the field shows what it held before.
    void OnPathEntered(WindowView::Field Which);

    // The handler of the button, as the views call it.
    void Click(WindowView::Button Which);
    void OnMux();               // Mux
    void OnPlay();              // PLAY
    void OnExtract();           // extraire
    void OnRemove();            // delete
    void OnAddSubtitle();       // Add Subtitle
    void OnDeleteSubtitle();    // Delete Subtitle
    void OnChooseSource();      // the source video
    void OnChooseReaderVideo(); // the reader's video
    void OnChooseOutput();      // the output video
    void OnEntrySelected();     // the selection of the attached entries changed

    // Files the program was started with (tarnwick FILE..., "Open with"): a video that
    // carries an attachment opens in the reader, a plain video becomes the writer's source,
    // subtitle files go to the writer's list. Of several videos of one kind the first is
    // used; one message names the others and any file that is neither, and first the files
    // that are not there ("Not found: ..."), which go nowhere. While a mux runs they are
    // refused as dropped files are.
    void OpenFiles(const std::vector<std::string>& Files);

    // Files dropped on a panel, handled as the panel's buttons would: on the writer the
    // first video becomes the source and every subtitle file is added; on the reader the
    // first video is loaded. One message names the files the panel does not take.
    void FilesDropped(Panel Where, const std::vector<std::string>& Files);

private:
    class Feedback;

    // The files a dialog is for; each kind starts where the last dialog of its kind ended.
    enum class FolderKind { Videos, Subtitles, Outputs };

    // Runs a file dialog in the folder remembered for Kind; remembers the choice's folder.
    std::string ChooseFile(bool Save, FolderKind Kind, const std::string& Filter, const std::string& Title);
    // Where the settings keep the folder of Kind.
    static const char* FolderKey(FolderKind Kind);
    // The remembered folder of Kind while it is there, else the store's first folder.
    std::string StartFolder(FolderKind Kind) const;
    // True when the user agrees to replace the file at Path, which is there.
    bool AskReplace(const std::string& Path);
    // True when nothing is at Path, or the user agreed to replace what is there.
    bool ConfirmReplace(const std::string& Path);
    void ErrorBox(const std::string& Text);
    // Shows Text in the status line of the panel, "" to clear it.
    void Say(Panel Where, const std::string& Text);
    // Sets a path field, which then holds Path until the logic sets it again.
    void ShowPath(WindowView::Field Which, const std::string& Path);
    // The output the user chose (in the dialog or typed): checked as the save dialog's
    // choice; false when refused or not agreed to replace, the field then as it was.
    bool TakeOutput(std::string Chosen);
    // Takes a path typed into Which and not taken yet (OnPathEntered); false when its
    // checks refused it, which they said.
    bool TakeTyped(WindowView::Field Which);
    // The reader reads its video again; quietly when it lost its attachment.
    void ReadAgain();
    void UpdateReaderButtons();
    // While a mux runs nothing else can change it: every other button and both lists are
    // disabled, and the mux's button reads "Cancel".
    void ShowRunning(bool Running);

    // True when the video at Path carries an attachment that the reader can list.
    static bool HasAttachment(const std::string& Path);
    void SetSource(const std::string& Path);
    // Adds the chosen subtitle files to the writer's list, each VobSub half with its other
    // half. A file listed already is refused with a message, unless it came with the source,
    // in which case it now stays whatever source follows.
    void AddSubtitles(const std::vector<std::string>& Chosen);
    // Runs the multiple-choice open dialog as ChooseFile runs the others.
    std::vector<std::string> ChooseFiles(const std::string& Start, FolderKind Kind, const std::string& Filter,
                                         const std::string& Title);
    // The start of the subtitles' dialog: the chosen video's folder, else StartFolder.
    std::string SubtitleFolder() const;
    // Shows the writer's list as the output will hold it: the source's entries that stay,
    // marked as attached, a file of an entry's name in that entry's place, then the files.
    void ShowSubtitles();
    // The paths of the files in the writer's list, in the order they were added.
    std::vector<std::string> FilePaths() const;
    // Loads the attachment of Path into the reader. With QuietWhenNone a video without an
    // attachment just leaves the list empty, without the message.
    void LoadVideo(const std::string& Path, bool QuietWhenNone = false);
    void ShowNames(const std::vector<std::string>& Names);
    std::vector<std::string> Items(WindowView::List Which) const;
    // The stored name of the selected attached entry, none without a selection.
    std::optional<std::string> SelectedEntry() const;
    // Name, and the other half of its VobSub pair when the reader lists it.
    std::vector<std::string> WithPartner(const std::string& Name) const;

    WindowView& view_;
    platform::Places places_;
    ui::Dialogs& ask_;
    ui::Settings& remembered_;
    bool running_ = false;                        // a mux is under way (its yields run the event loop)
    bool closeRequested_ = false;                 // asked during a run to stop it and close
    bool stopRequested_ = false;                  // "Cancel" was clicked during a run
    bool dropRefused_ = false;                    // files were dropped during a run
    bool entering_ = false;                       // a typed path is being taken (its questions leave the field too)
    bool outputChosen_ = false;                   // the output came from the save dialog, where replacing was agreed
    std::optional<ops::LoadedAttachment> loaded_; // what the entries list shows
    // What the reader's video was (size, time) when it was last read; none when not there.
    std::optional<std::pair<std::uintmax_t, long long>> readStamp_;
    std::string note_; // what the running mux noted, for the status line once it is over
    // What the path fields hold as the logic set them: a typed text that changes nothing is
    // no new choice.
    std::string sourcePath_, outputPath_, readerPath_;

    // The writer's list. A file to attach, and whether it was put in the list because it
    // lies beside the source (it goes when another source is chosen).
    struct Listed {
        std::string Path;
        bool WithSource = false;
    };
    // One line of the list: an entry of the source's attachment or a file.
    struct Row {
        bool Attached = false;
        std::size_t Index = 0; // into attached_ or files_
    };
    std::vector<std::string> attached_; // the names of the source's entries, in stored order
    std::vector<std::string> leftOut_;  // names of the source's entries the output goes without
    std::vector<Listed> files_;         // in the order they were added
    std::vector<Row> rows_;             // what the list shows, in output order
};
