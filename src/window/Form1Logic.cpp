#include "window/Form1Logic.h"

#include "bundle/mdlBundleFile.h"
#include "container/mdlPlayer.h"
#include "host/Dialogs.h"
#include "host/File.h"
#include "host/Reporter.h"
#include "window/NameText.h"

#include <initializer_list>
#include <utility>

using Button = FormView::Button;
using Field = FormView::Field;
using List = FormView::List;

namespace {

constexpr const char* kVideoFilter = "RMVB File (*.rmvb, *.rm)|*.rmvb;*.rm";
constexpr const char* kSubtitleFilter = "Subtitle File (*.sub, *.ssa, *.srt)|*.sub;*.ssa;*.srt";
constexpr const char* kVideoSourceTitle = "Choose Real Video Source File";
constexpr const char* kVideoOutputTitle = "Choose Real Video Output File";
constexpr const char* kSubtitleTitle = "Choose Subtitle Source File";
constexpr const char* kTwiceMessage = "Error u can't add twice the same file !";
constexpr const char* kNoInputMessage = "No input video given";
constexpr const char* kNoVideoToPlayMessage = "No video chosen to play";

// True when the text after the last "." of the file name is one of Suffixes, the case of
// A-Z ignored as entry names ignore it.
bool HasSuffix(const std::string& Path, std::initializer_list<const char*> Suffixes)
{
    const std::string name = host::BaseName(Path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string suffix = name.substr(dot + 1);
    for (const char* s : Suffixes)
        if (mdlBundleFile::SameEntryName(suffix, s)) return true;
    return false;
}

bool IsVideo(const std::string& Path) { return HasSuffix(Path, {"rm", "rmvb"}); }
bool IsSubtitle(const std::string& Path) { return HasSuffix(Path, {"sub", "ssa", "srt"}); }

} // namespace

// What the core's long operations report while they run: progress into Label1, pending
// window events at each yield, messages in the error box. A window that is closing asks
// the run to stop and shows no more messages.
class Form1Logic::Feedback : public host::Reporter {
public:
    // Quiet, when not "", is a message that this run does not show.
    explicit Feedback(Form1Logic& Form, std::string Quiet = "") : form_(Form), quiet_(std::move(Quiet)) {}

    void Progress(const std::string& caption) override { form_.view_.SetText(Field::Label1, caption); }

    bool Yield() override
    {
        form_.view_.ProcessEvents();
        return !form_.closeRequested_;
    }

    void Message(const std::string& text) override
    {
        if (!form_.closeRequested_ && (quiet_.empty() || text != quiet_)) form_.ErrorBox(text);
    }

private:
    Form1Logic& form_;
    std::string quiet_;
};

Form1Logic::Form1Logic(FormView& View, const host::Folders& Places, host::Dialogs& Ask)
    : view_(View), places_(Places), ask_(Ask), lastFolder_(Places.Program)
{
}

Form1Logic::~Form1Logic() = default;

std::string Form1Logic::FolderOfFile(const std::string& Path)
{
    std::string folder = host::FolderOf(host::AbsolutePath(Path));
    // A root keeps its separator: "C:" alone would mean the drive's current folder.
    const bool root = folder.size() == 1 || (host::kSeparator == '\\' && folder.size() == 3 && folder[1] == ':');
    if (!root && !folder.empty() && host::IsSeparator(folder.back())) folder.pop_back();
    return folder;
}

bool Form1Logic::Takes(Panel Where, const std::string& Path)
{
    return IsVideo(Path) || (Where == Panel::Writer && IsSubtitle(Path));
}

void Form1Logic::Form_Load()
{
    view_.SetText(Field::Label1, "");
    UpdateReaderButtons();
    view_.SetFocus(Button::Command1);
}

void Form1Logic::Click(Button Which)
{
    switch (Which) {
    case Button::Command1: return Command1_Click();
    case Button::Command2: return Command2_Click();
    case Button::Command4: return Command4_Click();
    case Button::Command5: return Command5_Click();
    case Button::Command6: return Command6_Click();
    case Button::Command7: return Command7_Click();
    case Button::Command8: return Command8_Click();
    case Button::Command9: return Command9_Click();
    case Button::Command10: return Command10_Click();
    }
}

bool Form1Logic::Form_QueryUnload()
{
    if (!running_) return true;
    closeRequested_ = true;
    return false;
}

void Form1Logic::FilesDropped(Panel Where, const std::vector<std::string>& Files)
{
    for (const std::string& f : Files)
        if (IsVideo(f)) {
            if (Where == Panel::Reader)
                LoadVideo(f);
            else
                SetSource(f);
            break;
        }
    if (Where == Panel::Writer)
        for (const std::string& f : Files)
            if (IsSubtitle(f)) AddSubtitle(f);
}

// Questions shared by both panels.

std::string Form1Logic::ChooseFile(bool Save, const char* Filter, const std::string& Title)
{
    const std::string chosen = Save ? ask_.SaveFileDialog(view_.DialogOwner(), Filter, Title, lastFolder_)
                                    : ask_.OpenFileDialog(view_.DialogOwner(), Filter, Title, lastFolder_);
    if (!chosen.empty()) lastFolder_ = FolderOfFile(chosen);
    return chosen;
}

bool Form1Logic::AskReplace(const std::string& Path)
{
    return ask_.Confirm(view_.DialogOwner(), host::Quoted(Path) + " already exists. Replace it?", "Replace");
}

bool Form1Logic::ConfirmReplace(const std::string& Path) { return !host::PathExists(Path) || AskReplace(Path); }

void Form1Logic::ErrorBox(const std::string& Text) { ask_.ErrorBox(view_.DialogOwner(), Text); }

std::vector<std::string> Form1Logic::Items(List Which) const
{
    std::vector<std::string> items;
    for (std::size_t i = 0; i < view_.Count(Which); ++i) items.push_back(view_.Item(Which, i));
    return items;
}

// Writer panel.

void Form1Logic::SetSource(const std::string& Path)
{
    view_.SetText(Field::Text4, Path);
    view_.SetText(Field::Text6, mdlAttachment::MuxedName(Path));
    // A proposed name: nobody has agreed yet to replace a file that is there.
    outputChosen_ = false;
    view_.SetEnabled(Button::Command1, true);
}

void Form1Logic::Command8_Click()
{
    const std::string chosen = ChooseFile(false, kVideoFilter, kVideoSourceTitle);
    if (!chosen.empty()) SetSource(chosen);
}

void Form1Logic::Command10_Click()
{
    const std::string chosen = ChooseFile(true, kVideoFilter, kVideoOutputTitle);
    if (chosen.empty()) return;
    // The source itself is refused before any question about replacing it.
    if (host::SameFile(chosen, view_.Text(Field::Text4))) {
        ErrorBox(mdlAttachment::kSameFileMessage);
        view_.SetText(Field::Text6, "");
        view_.SetEnabled(Button::Command1, false);
        outputChosen_ = false;
        return;
    }
    if (!ConfirmReplace(chosen)) return;
    view_.SetText(Field::Text6, chosen);
    view_.SetEnabled(Button::Command1, true);
    outputChosen_ = true;
}

void Form1Logic::AddSubtitle(const std::string& Path)
{
    std::vector<std::string> paths = Items(List::ListSubtitle);
    for (const std::string& listed : paths)
        if (listed == Path) {
            ErrorBox(kTwiceMessage);
            return;
        }
    // Two files of one name would make the second entry unreachable.
    paths.push_back(Path);
    const std::string problem = mdlAttachment::SameNameProblem(paths);
    if (!problem.empty()) {
        ErrorBox(problem);
        return;
    }
    view_.AddItem(List::ListSubtitle, Path);
}

void Form1Logic::Command6_Click()
{
    const std::string chosen = ChooseFile(false, kSubtitleFilter, kSubtitleTitle);
    if (!chosen.empty()) AddSubtitle(chosen);
}

void Form1Logic::Command7_Click()
{
    if (const std::optional<std::size_t> selected = view_.Selected(List::ListSubtitle))
        view_.RemoveItem(List::ListSubtitle, *selected);
}

void Form1Logic::Command1_Click()
{
    // The run's yields process clicks too; a second run on top of this one is refused.
    if (running_) return;
    // No caption of an earlier run stays beside this one.
    view_.SetText(Field::Label1, "");
    const std::vector<std::string> subtitles = Items(List::ListSubtitle);
    const std::string input = view_.Text(Field::Text4);
    const std::string output = view_.Text(Field::Text6);
    if (!subtitles.empty() && input.empty()) {
        ErrorBox(kNoInputMessage);
        return;
    }
    // A proposed name was never shown in a save dialog: ask before an older file goes. The
    // mux's own checks (no output, the source itself) come first.
    if (!subtitles.empty() && !outputChosen_ && !output.empty() && !host::SameFile(input, output) &&
        !ConfirmReplace(output))
        return;
    running_ = true;
    Feedback report(*this);
    mdlAttachment::MuxVideo(subtitles, input, output, places_, report);
    running_ = false;
    if (closeRequested_) {
        closeRequested_ = false;
        view_.Close();
    }
}

// Reader panel.

void Form1Logic::UpdateReaderButtons()
{
    const bool selected = view_.Selected(List::List1).has_value();
    view_.SetEnabled(Button::Command4, selected);
    view_.SetEnabled(Button::Command5, selected);
}

void Form1Logic::List1_Click() { UpdateReaderButtons(); }

void Form1Logic::ShowNames(const std::vector<std::string>& Names)
{
    view_.ClearItems(List::List1);
    for (const std::string& name : Names) view_.AddItem(List::List1, name);
    UpdateReaderButtons();
}

std::optional<std::string> Form1Logic::SelectedEntry() const
{
    const std::optional<std::size_t> selected = view_.Selected(List::List1);
    if (!selected) return std::nullopt;
    return view_.Item(List::List1, *selected);
}

void Form1Logic::LoadVideo(const std::string& Path, bool QuietWhenNone)
{
    view_.SetText(Field::Text5, Path);
    mdlAttachment::LoadedAttachment fresh;
    Feedback report(*this, QuietWhenNone ? mdlAttachment::kNotFoundMessage : "");
    // A video without an attachment leaves nothing listed: its subtitles are not another's.
    if (!mdlAttachment::LoadAttachment(Path, fresh, places_, report)) {
        loaded_.reset();
        ShowNames({});
        return;
    }
    loaded_ = std::move(fresh);
    ShowNames(loaded_->Names);
    // What is listed is explained once it shows.
    if (loaded_->Damaged) ErrorBox(loaded_->DamageMessage());
}

void Form1Logic::Command9_Click()
{
    const std::string chosen = ChooseFile(false, kVideoFilter, kVideoSourceTitle);
    if (!chosen.empty()) LoadVideo(chosen);
}

void Form1Logic::Command2_Click()
{
    const std::string video = view_.Text(Field::Text5);
    if (video.empty()) {
        ErrorBox(kNoVideoToPlayMessage);
        return;
    }
    const std::string bundle = loaded_ ? loaded_->Bundle.Path() : std::string();
    const host::Status played = mdlPlayer::PlayWithSubtitles(video, Items(List::List1), bundle, places_);
    if (!played) ErrorBox(played.Message());
}

void Form1Logic::Command4_Click()
{
    const std::optional<std::string> entry = SelectedEntry();
    if (!entry || !loaded_) return;
    const std::string& name = *entry;
    const std::string folder = FolderOfFile(view_.Text(Field::Text5));
    std::string written;
    std::string denied;
    if (host::IsWritableFolder(folder, denied)) {
        const std::string target = mdlPlayer::EntryTarget(folder, name);
        const bool replace = host::PathExists(target);
        if (replace && !AskReplace(target)) return;
        const host::Status extracted =
            mdlPlayer::ExtractEntry(name, folder, replace, loaded_->Bundle.Path(), written);
        if (!extracted) {
            ErrorBox(extracted.Message());
            return;
        }
    } else {
        // The video's folder can't take the file (read-only, not ours, gone): the user
        // picks another place.
        const std::string chosen =
            ChooseFile(true, kSubtitleFilter,
                       "Can't write to " + host::Quoted(folder) + " (" + denied +
                           "): save " + host::Quoted(nametext::ShowName(name)) + " as");
        if (chosen.empty() || !ConfirmReplace(chosen)) return;
        if (!mdlBundleFile::ExtractFromBundle(loaded_->Bundle.Path(), name, chosen)) {
            ErrorBox("Can't extract " + host::Quoted(name) + " to " + host::Quoted(chosen));
            return;
        }
        written = chosen;
    }
    view_.SetText(Field::Label1, "Extracted to " + host::Quoted(written));
}

void Form1Logic::Command5_Click()
{
    // An edit of a video that a running mux may be reading waits for the mux.
    const std::optional<std::string> entry = SelectedEntry();
    if (running_ || !entry || !loaded_) return;
    const std::string video = loaded_->Video;
    const std::string question =
        "Remove " + host::Quoted(nametext::ShowName(*entry)) + " from " + host::Quoted(video) + "?";
    if (!ask_.Confirm(view_.DialogOwner(), question, "Remove")) return;
    Feedback report(*this);
    if (!mdlAttachment::RemoveFromVideo(video, {*entry}, false, places_, report)) return;
    // Every entry of that name went, whatever its letter case: when none other was left,
    // the plain video is what was asked for, shown as an empty list without a message.
    LoadVideo(video, true);
}
