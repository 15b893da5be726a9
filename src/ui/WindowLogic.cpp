#include "ui/WindowLogic.h"

#include "format/Bundle.h"
#include "format/SubtitleKinds.h"
#include "ops/BundlePlan.h"
#include "ops/Edit.h"
#include "ops/Extract.h"
#include "ops/Locate.h"
#include "ops/Messages.h"
#include "ops/Mux.h"
#include "ops/Play.h"
#include "ops/Reporter.h"
#include "ops/SubtitleFiles.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "ui/Dialogs.h"
#include "ui/Layout.h"
#include "ui/NameText.h"
#include "ui/SubtitleFiles.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <utility>

using Button = WindowView::Button;
using Field = WindowView::Field;
using List = WindowView::List;

namespace {

constexpr const char* kVideoFilter = "RMVB File (*.rmvb, *.rm)|*.rmvb;*.rm";
constexpr const char* kVideoSourceTitle = "Choose Real Video Source File";
constexpr const char* kVideoOutputTitle = "Choose Real Video Output File";
constexpr const char* kSubtitleTitle = "Choose Subtitle Source File";
constexpr const char* kTwiceMessage = "Error u can't add twice the same file !";
constexpr const char* kNoInputMessage = "No input video given";
constexpr const char* kNoVideoToPlayMessage = "No video chosen to play";
constexpr const char* kDropRefusedMessage = "Files dropped during the mux were not taken";
constexpr const char* kCancelCaption = "Cancel";
// How the writer's list marks an entry that the source carries already.
constexpr const char* kAttachedMark = "  (attached)";
constexpr const char* kPositionKey = "window/position";

using subtitlefiles::IsSubtitle;
using subtitlefiles::IsVideo;

// The paths quoted and joined by ", ".
std::string QuotedList(const std::vector<std::string>& Paths)
{
    std::string named;
    for (const std::string& path : Paths) named += (named.empty() ? "" : ", ") + platform::Quoted(path);
    return named;
}

// The names of the whole entries that the video at Path carries, for the list to show; the
// mux reads them again and refuses what it can't keep.
std::vector<std::string> AttachedNames(const std::string& Path)
{
    platform::File video;
    ops::Existing now;
    std::vector<std::string> names;
    if (!Path.empty() && video.Open(Path, platform::File::Mode::Read) && ops::ReadExisting(video, now))
        for (const bundle::Entry& entry : now.Entries) names.push_back(entry.Name);
    return names;
}

// A position as the settings keep it: "X,Y", each a decimal integer.
std::string PositionText(WindowView::Point Where) { return std::to_string(Where.X) + "," + std::to_string(Where.Y); }

// None for any text that PositionText did not write, such as a hand-edited one.
std::optional<WindowView::Point> ReadPosition(const std::string& Text)
{
    WindowView::Point where;
    const char* end = Text.data() + Text.size();
    const auto [afterX, xError] = std::from_chars(Text.data(), end, where.X);
    if (xError != std::errc() || afterX == end || *afterX != ',') return std::nullopt;
    const auto [afterY, yError] = std::from_chars(afterX + 1, end, where.Y);
    if (yError != std::errc() || afterY != end) return std::nullopt;
    return where;
}

} // namespace

// What the core's long operations report while they run: progress into the caption, pending
// window events at each yield, a note into the caption once the run is over. A window that
// is closing asks the run to stop.
class WindowLogic::Feedback : public ops::Reporter {
public:
    explicit Feedback(WindowLogic& Form) : form_(Form) {}

    void Progress(const std::string& Caption) override { form_.view_.SetText(Field::Progress, Caption); }

    bool Yield() override
    {
        form_.view_.ProcessEvents();
        return !form_.closeRequested_ && !form_.stopRequested_;
    }

    void Note(const std::string& Text) override { form_.view_.SetText(Field::Progress, Text); }

private:
    WindowLogic& form_;
};

WindowLogic::WindowLogic(WindowView& View, const platform::Places& Places, ui::Dialogs& Ask, ui::Settings& Remembered)
    : view_(View), places_(Places), ask_(Ask), remembered_(Remembered)
{
}

WindowLogic::~WindowLogic() = default;

std::string WindowLogic::FolderOfFile(const std::string& Path)
{
    std::string folder = platform::FolderOf(platform::AbsolutePath(Path));
    // A root keeps its separator: "C:" alone would mean the drive's current folder.
    const bool root = folder.size() == 1 || (platform::kSeparator == '\\' && folder.size() == 3 && folder[1] == ':');
    if (!root && !folder.empty() && platform::IsSeparator(folder.back())) folder.pop_back();
    return folder;
}

bool WindowLogic::Takes(Panel Where, const std::string& Path)
{
    return IsVideo(Path) || (Where == Panel::Writer && IsSubtitle(Path));
}

void WindowLogic::OnLoad()
{
    view_.SetText(Field::Progress, "");
    UpdateReaderButtons();
    view_.SetFocus(Button::Mux);
    // The view refuses a place off every screen (a monitor unplugged since) and keeps its own.
    if (const std::optional<std::string> text = remembered_.Get(kPositionKey))
        if (const std::optional<WindowView::Point> where = ReadPosition(*text)) view_.MoveTo(*where);
}

void WindowLogic::Click(Button Which)
{
    // While a mux runs only its own button ("Cancel") acts; the others are disabled too.
    if (running_ && Which != Button::Mux) return;
    switch (Which) {
    case Button::Mux:
        return OnMux();
    case Button::Play:
        return OnPlay();
    case Button::Extract:
        return OnExtract();
    case Button::Remove:
        return OnRemove();
    case Button::AddSubtitle:
        return OnAddSubtitle();
    case Button::DeleteSubtitle:
        return OnDeleteSubtitle();
    case Button::ChooseSource:
        return OnChooseSource();
    case Button::ChooseReaderVideo:
        return OnChooseReaderVideo();
    case Button::ChooseOutput:
        return OnChooseOutput();
    }
}

bool WindowLogic::OnCloseRequested()
{
    if (running_) {
        closeRequested_ = true;
        return false;
    }
    if (const std::optional<WindowView::Point> where = view_.Position())
        remembered_.Set(kPositionKey, PositionText(*where));
    return true;
}

void WindowLogic::FilesDropped(Panel Where, const std::vector<std::string>& Files)
{
    // Nothing may change what a running mux writes; the caption says so once it is over.
    if (running_) {
        dropRefused_ = true;
        return;
    }
    std::optional<std::string> video;
    std::vector<std::string> subtitles;
    std::vector<std::string> refused;
    for (const std::string& f : Files) {
        if (IsVideo(f) && !video)
            video = f;
        else if (Where == Panel::Writer && IsSubtitle(f))
            subtitles.push_back(f);
        else
            refused.push_back(f);
    }
    // The video first, so that a subtitle dropped with it and lying beside it is listed once.
    if (video) {
        if (Where == Panel::Reader)
            LoadVideo(*video);
        else
            SetSource(*video);
    }
    if (!subtitles.empty()) AddSubtitles(subtitles);
    if (refused.empty()) return;
    ErrorBox("Not taken: " + QuotedList(refused) +
             (Where == Panel::Writer ? " (the writer takes one video, .rm or .rmvb, and subtitle files: " +
                                           subtitlefiles::ExtensionList() + ")"
                                     : std::string(" (the reader takes one video, .rm or .rmvb)")));
}

void WindowLogic::OpenFiles(const std::vector<std::string>& Files)
{
    std::optional<std::string> attached;
    std::optional<std::string> plain;
    std::vector<std::string> passedOver;
    std::vector<std::string> subtitles;
    for (const std::string& file : Files) {
        if (IsSubtitle(file)) {
            subtitles.push_back(file);
            continue;
        }
        if (!IsVideo(file)) {
            passedOver.push_back(file);
            continue;
        }
        std::optional<std::string>& kind = HasAttachment(file) ? attached : plain;
        if (kind)
            passedOver.push_back(file);
        else
            kind = file;
    }
    if (attached) LoadVideo(*attached);
    if (plain) SetSource(*plain);
    if (!subtitles.empty()) AddSubtitles(subtitles);
    if (passedOver.empty()) return;
    ErrorBox("Not opened: " + QuotedList(passedOver) +
             " (one video with subtitles attached and one without open at a time; subtitle files are " +
             subtitlefiles::ExtensionList() + ")");
}

bool WindowLogic::HasAttachment(const std::string& Path)
{
    platform::File video;
    ops::Location where;
    return video.Open(Path, platform::File::Mode::Read) && ops::Locate(video, where) && where.Found;
}

// Questions shared by both panels.

const char* WindowLogic::FolderKey(FolderKind Kind)
{
    switch (Kind) {
    case FolderKind::Videos:
        return "folders/videos";
    case FolderKind::Subtitles:
        return "folders/subtitles";
    case FolderKind::Outputs:
        break;
    }
    return "folders/outputs";
}

std::string WindowLogic::StartFolder(FolderKind Kind) const
{
    const std::optional<std::string> folder = remembered_.Get(FolderKey(Kind));
    return folder && ui::IsFolder(*folder) ? *folder : remembered_.FirstFolder();
}

std::string WindowLogic::ChooseFile(bool Save, FolderKind Kind, const std::string& Filter, const std::string& Title)
{
    const std::string start = StartFolder(Kind);
    const std::string chosen = Save ? ask_.SaveFileDialog(view_.DialogOwner(), Filter, Title, start)
                                    : ask_.OpenFileDialog(view_.DialogOwner(), Filter, Title, start);
    // Kept at once, so that a window that ends without closing still remembers it.
    if (!chosen.empty()) remembered_.Set(FolderKey(Kind), FolderOfFile(chosen));
    return chosen;
}

bool WindowLogic::AskReplace(const std::string& Path)
{
    return ask_.Confirm(view_.DialogOwner(), platform::Quoted(Path) + " already exists. Replace it?", "Replace");
}

bool WindowLogic::ConfirmReplace(const std::string& Path) { return !platform::PathExists(Path) || AskReplace(Path); }

void WindowLogic::ErrorBox(const std::string& Text) { ask_.ErrorBox(view_.DialogOwner(), Text); }

std::vector<std::string> WindowLogic::Items(List Which) const
{
    std::vector<std::string> items;
    for (std::size_t i = 0; i < view_.Count(Which); ++i) items.push_back(view_.Item(Which, i));
    return items;
}

// Writer panel.

void WindowLogic::SetSource(const std::string& Path)
{
    view_.SetText(Field::Source, Path);
    view_.SetText(Field::Output, ops::MuxedName(Path));
    // A proposed name: nobody has agreed yet to replace a file that is there.
    outputChosen_ = false;
    view_.SetEnabled(Button::Mux, true);
    // The list shows what the output will hold: the source's own entries first, and the
    // subtitle files that players would load with it, which the user may take out again.
    attached_ = AttachedNames(Path);
    leftOut_.clear();
    std::erase_if(files_, [](const Listed& file) { return file.WithSource; });
    for (const std::string& companion : ops::Companions(Path)) {
        std::vector<std::string> paths = FilePaths();
        // A file of that name the user listed wins; a proposal is not worth a message.
        const bool listed = std::find(paths.begin(), paths.end(), companion) != paths.end();
        paths.push_back(companion);
        if (!listed && ops::CheckDistinctNames(paths)) files_.push_back({companion, true});
    }
    ShowSubtitles();
}

void WindowLogic::OnChooseSource()
{
    const std::string chosen = ChooseFile(false, FolderKind::Videos, kVideoFilter, kVideoSourceTitle);
    if (!chosen.empty()) SetSource(chosen);
}

void WindowLogic::OnChooseOutput()
{
    std::string chosen = ChooseFile(true, FolderKind::Outputs, kVideoFilter, kVideoOutputTitle);
    if (chosen.empty()) return;
    // A name typed without an extension gets the one the reader's filter shows.
    if (platform::BaseName(chosen).find('.') == std::string::npos) chosen += ".rmvb";
    // The source itself is refused before any question about replacing it.
    if (platform::SameFile(chosen, view_.Text(Field::Source))) {
        ErrorBox(ops::kSameFileMessage);
        view_.SetText(Field::Output, "");
        view_.SetEnabled(Button::Mux, false);
        outputChosen_ = false;
        return;
    }
    if (!ConfirmReplace(chosen)) return;
    view_.SetText(Field::Output, chosen);
    view_.SetEnabled(Button::Mux, true);
    outputChosen_ = true;
}

void WindowLogic::AddSubtitles(const std::vector<std::string>& Chosen)
{
    // A VobSub pair goes in whole, its .idx first, whichever half was chosen.
    std::vector<std::string> batch;
    auto take = [&](const std::string& path) {
        if (!path.empty() && std::find(batch.begin(), batch.end(), path) == batch.end()) batch.push_back(path);
    };
    for (const std::string& path : Chosen) {
        const std::string partner = ops::VobSubPartner(path);
        if (subtitlekinds::VobSubHalfOf(platform::BaseName(partner)) == subtitlekinds::VobSubHalf::Index) take(partner);
        take(path);
        take(partner);
    }
    for (const std::string& path : batch) {
        const auto listed =
            std::find_if(files_.begin(), files_.end(), [&](const Listed& file) { return file.Path == path; });
        if (listed != files_.end()) {
            // Listed with the source and now chosen: the user's own from here on.
            if (listed->WithSource) {
                listed->WithSource = false;
                continue;
            }
            // Only a file the user named is worth the message, not the half it brought along.
            if (std::find(Chosen.begin(), Chosen.end(), path) != Chosen.end()) ErrorBox(kTwiceMessage);
            continue;
        }
        // Two files of one name would make the second entry unreachable. An entry of the
        // source of that name is no obstacle: the file takes its place.
        std::vector<std::string> paths = FilePaths();
        paths.push_back(path);
        if (const platform::Status distinct = ops::CheckDistinctNames(paths); !distinct) {
            ErrorBox(distinct.Message());
            continue;
        }
        files_.push_back({path, false});
    }
    ShowSubtitles();
}

std::vector<std::string> WindowLogic::FilePaths() const
{
    std::vector<std::string> paths;
    for (const Listed& file : files_) paths.push_back(file.Path);
    return paths;
}

void WindowLogic::ShowSubtitles()
{
    // The entries the output keeps (their indexes into attached_), placed as the mux places them.
    std::vector<std::size_t> kept;
    std::vector<std::string> keptNames;
    for (std::size_t i = 0; i < attached_.size(); ++i) {
        const std::string& name = attached_[i];
        if (std::any_of(leftOut_.begin(), leftOut_.end(),
                        [&](const std::string& out) { return bundle::SameName(out, name); }))
            continue;
        kept.push_back(i);
        keptNames.push_back(name);
    }
    std::vector<std::string> fileNames;
    for (const Listed& file : files_) fileNames.push_back(platform::BaseName(file.Path));
    rows_.clear();
    for (const ops::Place& place : ops::PlaceEntries(keptNames, fileNames))
        rows_.push_back({place.Kept, place.Kept ? kept[place.Index] : place.Index});

    view_.ClearItems(List::Subtitles);
    for (const Row& row : rows_)
        view_.AddItem(List::Subtitles,
                      row.Attached ? nametext::ShowName(attached_[row.Index]) + kAttachedMark : files_[row.Index].Path);
}

std::vector<std::string> WindowLogic::ChooseFiles(FolderKind Kind, const std::string& Filter, const std::string& Title)
{
    const std::vector<std::string> chosen = ask_.OpenFilesDialog(view_.DialogOwner(), Filter, Title, StartFolder(Kind));
    if (!chosen.empty()) remembered_.Set(FolderKey(Kind), FolderOfFile(chosen.front()));
    return chosen;
}

void WindowLogic::OnAddSubtitle()
{
    const std::vector<std::string> chosen =
        ChooseFiles(FolderKind::Subtitles, subtitlefiles::DialogFilters(), kSubtitleTitle);
    if (!chosen.empty()) AddSubtitles(chosen);
}

void WindowLogic::OnDeleteSubtitle()
{
    const std::optional<std::size_t> selected = view_.Selected(List::Subtitles);
    if (!selected || *selected >= rows_.size()) return;
    const Row row = rows_[*selected];
    // An entry of the source stays out of the output; a file leaves the list, and an entry
    // it stood in for shows again, as the output then keeps it.
    if (row.Attached)
        leftOut_.push_back(attached_[row.Index]);
    else
        files_.erase(files_.begin() + static_cast<std::ptrdiff_t>(row.Index));
    ShowSubtitles();
}

void WindowLogic::OnMux()
{
    // The run's yields process clicks too: a click on its button now asks it to stop.
    if (running_) {
        stopRequested_ = true;
        return;
    }
    // No caption of an earlier run stays beside this one.
    view_.SetText(Field::Progress, "");
    const std::vector<std::string> subtitles = FilePaths();
    const std::string input = view_.Text(Field::Source);
    const std::string output = view_.Text(Field::Output);
    if (rows_.empty()) {
        ErrorBox(ops::kNoSubtitleMessage);
        return;
    }
    if (input.empty()) {
        ErrorBox(kNoInputMessage);
        return;
    }
    // A proposed name was never shown in a save dialog: ask before an older file goes. The
    // mux's own checks (no output, the source itself) come first.
    if (!outputChosen_ && !output.empty() && !platform::SameFile(input, output) && !ConfirmReplace(output)) return;
    ShowRunning(true);
    Feedback report(*this);
    const platform::Status muxed = ops::Mux(subtitles, input, output, places_, report, leftOut_);
    ShowRunning(false);
    const bool stopped = stopRequested_;
    stopRequested_ = false;
    // A run stopped by the user or by the window closing shows no more messages.
    if (stopped) view_.SetText(Field::Progress, "");
    if (!muxed && !closeRequested_ && !stopped) ErrorBox(muxed.Message());
    if (dropRefused_) {
        dropRefused_ = false;
        view_.SetText(Field::Progress, kDropRefusedMessage);
    }
    if (closeRequested_) {
        closeRequested_ = false;
        view_.Close();
    }
}

void WindowLogic::ShowRunning(bool Running)
{
    running_ = Running;
    for (const Button button : {Button::Play, Button::AddSubtitle, Button::DeleteSubtitle, Button::ChooseSource,
                                Button::ChooseReaderVideo, Button::ChooseOutput})
        view_.SetEnabled(button, !Running);
    for (const List list : {List::Subtitles, List::Entries}) view_.SetEnabled(list, !Running);
    view_.SetCaption(Button::Mux, Running ? kCancelCaption : layout::Caption(Button::Mux));
    if (Running) {
        view_.SetEnabled(Button::Extract, false);
        view_.SetEnabled(Button::Remove, false);
    } else {
        UpdateReaderButtons();
    }
}

// Reader panel.

void WindowLogic::UpdateReaderButtons()
{
    const bool selected = view_.Selected(List::Entries).has_value();
    view_.SetEnabled(Button::Extract, selected);
    view_.SetEnabled(Button::Remove, selected);
}

void WindowLogic::OnEntrySelected() { UpdateReaderButtons(); }

void WindowLogic::ShowNames(const std::vector<std::string>& Names)
{
    view_.ClearItems(List::Entries);
    for (const std::string& name : Names) view_.AddItem(List::Entries, name);
    UpdateReaderButtons();
}

std::optional<std::string> WindowLogic::SelectedEntry() const
{
    const std::optional<std::size_t> selected = view_.Selected(List::Entries);
    if (!selected) return std::nullopt;
    return view_.Item(List::Entries, *selected);
}

void WindowLogic::LoadVideo(const std::string& Path, bool QuietWhenNone)
{
    view_.SetText(Field::ReaderVideo, Path);
    ops::LoadedAttachment fresh;
    // A video without an attachment leaves nothing listed: its subtitles are not another's.
    if (const platform::Status s = ops::Load(Path, fresh, places_); !s) {
        loaded_.reset();
        ShowNames({});
        if (!(QuietWhenNone && s.IsNoAttachment())) ErrorBox(s.Message());
        return;
    }
    loaded_ = std::move(fresh);
    ShowNames(loaded_->Names);
    // What is listed is explained once it shows.
    if (const platform::Status damage = loaded_->Damage(); !damage) ErrorBox(damage.Message());
}

void WindowLogic::OnChooseReaderVideo()
{
    const std::string chosen = ChooseFile(false, FolderKind::Videos, kVideoFilter, kVideoSourceTitle);
    if (!chosen.empty()) LoadVideo(chosen);
}

void WindowLogic::OnPlay()
{
    const std::string video = view_.Text(Field::ReaderVideo);
    if (video.empty()) {
        ErrorBox(kNoVideoToPlayMessage);
        return;
    }
    // The entry the user selected is the one the player shows first.
    const platform::File none;
    const platform::Status played =
        loaded_ ? ops::PlayWithSubtitles(video, Items(List::Entries), loaded_->Source(), loaded_->Entries, places_,
                                         view_.Selected(List::Entries))
                : ops::PlayWithSubtitles(video, Items(List::Entries), none, {}, places_, view_.Selected(List::Entries));
    if (!played) ErrorBox(played.Message());
}

void WindowLogic::OnExtract()
{
    const std::optional<std::string> entry = SelectedEntry();
    if (!entry || !loaded_) return;
    const std::string& name = *entry;
    const std::string folder = FolderOfFile(view_.Text(Field::ReaderVideo));
    std::string written;
    if (const platform::Status writable = platform::CheckWritableFolder(folder); writable) {
        const std::string target = ops::EntryTarget(folder, name);
        const bool replace = platform::PathExists(target);
        if (replace && !AskReplace(target)) return;
        const platform::Status extracted = ops::ExtractEntry(name, folder, replace, *loaded_, written);
        if (!extracted) {
            ErrorBox(extracted.Message());
            return;
        }
    } else {
        // The video's folder can't take the file (read-only, not ours, gone): the user
        // picks another place.
        const std::string chosen = ChooseFile(true, FolderKind::Subtitles, subtitlefiles::DialogFilters(),
                                              "Can't write to " + platform::Quoted(folder) + " (" + writable.Message() +
                                                  "): save " + platform::Quoted(nametext::ShowName(name)) + " as");
        if (chosen.empty() || !ConfirmReplace(chosen)) return;
        if (const platform::Status extracted = ops::ExtractTo(*loaded_, name, chosen, true); !extracted) {
            ErrorBox(extracted.Message());
            return;
        }
        written = chosen;
    }
    view_.SetText(Field::Progress, "Extracted to " + platform::Quoted(written));
}

void WindowLogic::OnRemove()
{
    // An edit of a video that a running mux may be reading waits for the mux.
    const std::optional<std::string> entry = SelectedEntry();
    if (running_ || !entry || !loaded_) return;
    const std::string video = loaded_->Video;
    // A video that can't be changed (read-only, another run editing it) is said before the
    // question, not after the user agreed.
    {
        platform::File probe;
        if (const platform::Status editable = probe.OpenForEdit(video, static_cast<int>(ops::kReaderWait.count()));
            !editable) {
            ErrorBox(platform::Cannot("edit", video, editable.Message()).Message());
            return;
        }
    }
    const std::string question =
        "Remove " + platform::Quoted(nametext::ShowName(*entry)) + " from " + platform::Quoted(video) + "?";
    if (!ask_.Confirm(view_.DialogOwner(), question, "Remove")) return;
    // The window's thread never waits for another edit: the video is said to be busy.
    if (const platform::Status removed =
            ops::RemoveFromVideo(video, {*entry}, false, places_, ops::kReaderWait, std::chrono::milliseconds{0});
        !removed) {
        ErrorBox(removed.Message());
        return;
    }
    // Every entry of that name went, whatever its letter case: when none other was left,
    // the plain video is what was asked for, shown as an empty list without a message.
    LoadVideo(video, true);
    // The writer's list shows what its source holds now.
    if (platform::SameFile(video, view_.Text(Field::Source))) {
        attached_ = AttachedNames(video);
        std::erase_if(leftOut_, [&](const std::string& name) {
            return std::none_of(attached_.begin(), attached_.end(),
                                [&](const std::string& entry) { return bundle::SameName(entry, name); });
        });
        ShowSubtitles();
    }
}
