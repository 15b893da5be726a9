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
#include "platform/Paths.h"
#include "ui/Dialogs.h"
#include "ui/Layout.h"
#include "ui/NameText.h"
#include "ui/SubtitleFiles.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <initializer_list>
#include <system_error>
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
// Said after what the run did, if anything.
constexpr const char* kDropRefusedMessage = "files dropped during the mux were not taken";
constexpr const char* kStoppedMessage = "Stopped; nothing was written";
constexpr const char* kCloseQuestion = "A mux is running. Stop it and close?";
constexpr const char* kCancelCaption = "Cancel";
// How the writer's list marks an entry that the source carries already.
constexpr const char* kAttachedMark = "  (attached)";
constexpr const char* kPositionKey = "window/position";
constexpr const char* kSizeKey = "window/size"; // in twips, so that it stays the same at another DPI
constexpr const char* kMaximizedKey = "window/maximized";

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

// The size and time of the file at Path, which tell whether another program changed it;
// none when it is not there.
std::optional<std::pair<std::uintmax_t, long long>> StampOf(const std::string& Path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path path(std::u8string(Path.begin(), Path.end()));
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) return std::nullopt;
    const fs::file_time_type time = fs::last_write_time(path, error);
    if (error) return std::nullopt;
    return std::pair{size, static_cast<long long>(time.time_since_epoch().count())};
}

// "1 subtitle", "3 subtitles".
std::string Counted(std::size_t Count, const std::string& What)
{
    return std::to_string(Count) + " " + What + (Count == 1 ? "" : "s");
}

// The names quoted as the window shows them, joined by " and ".
std::string QuotedNames(const std::vector<std::string>& Names)
{
    std::string named;
    for (const std::string& name : Names)
        named += (named.empty() ? "" : " and ") + platform::Quoted(nametext::ShowName(name));
    return named;
}

} // namespace

// What the core's long operations report while they run: progress into the caption, pending
// window events at each yield, a note kept for the status line once the run is over. A
// window that is closing asks the run to stop.
class WindowLogic::Feedback : public ops::Reporter {
public:
    explicit Feedback(WindowLogic& Form) : form_(Form) {}

    void Progress(const std::string& Caption) override { form_.view_.SetText(Field::Progress, Caption); }

    bool Yield() override
    {
        form_.view_.ProcessEvents();
        return !form_.closeRequested_ && !form_.stopRequested_;
    }

    void Note(const std::string& Text) override { form_.note_ = Text; }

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
    // The size before the place: the view checks the place with the window's width.
    if (const std::optional<std::string> text = remembered_.Get(kSizeKey))
        if (const std::optional<WindowView::Point> size = ReadPosition(*text); size && size->X > 0 && size->Y > 0)
            view_.Reshape({size->X, size->Y, remembered_.Get(kMaximizedKey) == std::optional<std::string>("1")});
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
        // Asked once: after a yes the run stops at its next yield, and the window closes then.
        if (!closeRequested_ && ask_.Confirm(view_.DialogOwner(), kCloseQuestion, "Stop and close", "Keep muxing"))
            closeRequested_ = true;
        return false;
    }
    if (const std::optional<WindowView::Point> where = view_.Position())
        remembered_.Set(kPositionKey, PositionText(*where));
    if (const std::optional<WindowView::Shape> shape = view_.WindowShape()) {
        remembered_.Set(kSizeKey, PositionText({shape->Width, shape->Height}));
        remembered_.Set(kMaximizedKey, shape->Maximized ? "1" : "0");
    }
    return true;
}

void WindowLogic::FilesDropped(Panel Where, const std::vector<std::string>& Files)
{
    // Nothing may change what a running mux writes; the caption says so once it is over.
    if (running_) {
        dropRefused_ = true;
        return;
    }
    Say(Where, "");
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
    // Handed over by a later start while a mux runs: refused as a drop is.
    if (running_) {
        dropRefused_ = true;
        return;
    }
    std::optional<std::string> attached;
    std::optional<std::string> plain;
    std::vector<std::string> passedOver;
    std::vector<std::string> subtitles;
    std::vector<std::string> notFound;
    for (const std::string& file : Files) {
        if (!platform::PathExists(file)) {
            notFound.push_back(file);
            continue;
        }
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
    std::string said = notFound.empty() ? "" : "Not found: " + QuotedList(notFound);
    if (!passedOver.empty())
        said += std::string(said.empty() ? "" : "\n") + "Not opened: " + QuotedList(passedOver) +
                " (one video with subtitles attached and one without open at a time; subtitle files are " +
                subtitlefiles::ExtensionList() + ")";
    if (!said.empty()) ErrorBox(said);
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
    return ask_.Confirm(view_.DialogOwner(), platform::Quoted(Path) + " already exists. Replace it?", "Replace",
                        "Cancel");
}

bool WindowLogic::ConfirmReplace(const std::string& Path) { return !platform::PathExists(Path) || AskReplace(Path); }

void WindowLogic::ErrorBox(const std::string& Text) { ask_.ErrorBox(view_.DialogOwner(), Text); }

void WindowLogic::Say(Panel Where, const std::string& Text)
{
    view_.SetText(Where == Panel::Writer ? Field::WriterStatus : Field::ReaderStatus, Text);
}

void WindowLogic::ShowPath(Field Which, const std::string& Path)
{
    (Which == Field::Source ? sourcePath_ : Which == Field::Output ? outputPath_ : readerPath_) = Path;
    view_.SetText(Which, Path);
}

void WindowLogic::OnPathEntered(Field Which) { static_cast<void>(TakeTyped(Which)); }

bool WindowLogic::TakeTyped(Field Which)
{
    if (Which != Field::Source && Which != Field::Output && Which != Field::ReaderVideo) return true;
    const std::string& held = Which == Field::Source ? sourcePath_ : Which == Field::Output ? outputPath_ : readerPath_;
    const std::string typed = view_.Text(Which);
    // The questions and messages below take the focus from the field, which the view tells
    // again: the path is taken once.
    if (typed == held || entering_) return true;
    entering_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{entering_};
    // Nothing may change what a running mux writes; an emptied field is no choice.
    if (running_ || typed.empty()) {
        view_.SetText(Which, held);
        return true;
    }
    const FolderKind kind = Which == Field::Output ? FolderKind::Outputs : FolderKind::Videos;
    if (Which == Field::Output) {
        Say(Panel::Writer, "");
        remembered_.Set(FolderKey(kind), FolderOfFile(typed));
        return TakeOutput(typed);
    }
    // What the open dialog would give: a file that is there.
    if (!platform::PathExists(typed) || ui::IsFolder(typed)) {
        view_.SetText(Which, held);
        ErrorBox("Not found: " + platform::Quoted(typed));
        return false;
    }
    remembered_.Set(FolderKey(kind), FolderOfFile(typed));
    if (Which == Field::Source) {
        Say(Panel::Writer, "");
        SetSource(typed);
    } else {
        Say(Panel::Reader, "");
        LoadVideo(typed);
    }
    return true;
}

std::vector<std::string> WindowLogic::Items(List Which) const
{
    std::vector<std::string> items;
    for (std::size_t i = 0; i < view_.Count(Which); ++i) items.push_back(view_.Item(Which, i));
    return items;
}

// Writer panel.

void WindowLogic::SetSource(const std::string& Path)
{
    ShowPath(Field::Source, Path);
    ShowPath(Field::Output, ops::MuxedName(Path));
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
    Say(Panel::Writer, "");
    const std::string chosen = ChooseFile(false, FolderKind::Videos, kVideoFilter, kVideoSourceTitle);
    if (!chosen.empty()) SetSource(chosen);
}

void WindowLogic::OnChooseOutput()
{
    Say(Panel::Writer, "");
    const std::string chosen = ChooseFile(true, FolderKind::Outputs, kVideoFilter, kVideoOutputTitle);
    // What it refuses it says itself.
    if (!chosen.empty()) static_cast<void>(TakeOutput(chosen));
}

bool WindowLogic::TakeOutput(std::string Chosen)
{
    // A name typed without an extension gets the one the reader's filter shows.
    if (platform::BaseName(Chosen).find('.') == std::string::npos) Chosen += ".rmvb";
    // The source itself is refused before any question about replacing it.
    if (platform::SameFile(Chosen, sourcePath_)) {
        ErrorBox(ops::kSameFileMessage);
        ShowPath(Field::Output, "");
        view_.SetEnabled(Button::Mux, false);
        outputChosen_ = false;
        return false;
    }
    if (!ConfirmReplace(Chosen)) {
        // The field shows what it held (a typed path that was not taken goes).
        view_.SetText(Field::Output, outputPath_);
        return false;
    }
    ShowPath(Field::Output, Chosen);
    view_.SetEnabled(Button::Mux, true);
    outputChosen_ = true;
    return true;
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

    // A file shows its name, its folder in the tooltip; the list refuses two files of one
    // name, so names tell them apart.
    view_.ClearItems(List::Subtitles);
    for (const Row& row : rows_) {
        if (row.Attached) {
            const std::string shown = nametext::ShowName(attached_[row.Index]) + kAttachedMark;
            view_.AddItem(List::Subtitles, shown, shown, "");
        } else {
            const std::string& path = files_[row.Index].Path;
            view_.AddItem(List::Subtitles, path, platform::BaseName(path), FolderOfFile(path));
        }
    }
}

std::vector<std::string> WindowLogic::ChooseFiles(const std::string& Start, FolderKind Kind, const std::string& Filter,
                                                  const std::string& Title)
{
    const std::vector<std::string> chosen = ask_.OpenFilesDialog(view_.DialogOwner(), Filter, Title, Start);
    if (!chosen.empty()) remembered_.Set(FolderKey(Kind), FolderOfFile(chosen.front()));
    return chosen;
}

std::string WindowLogic::SubtitleFolder() const
{
    // Subtitles mostly lie beside their video.
    if (!sourcePath_.empty())
        if (const std::string folder = FolderOfFile(sourcePath_); ui::IsFolder(folder)) return folder;
    return StartFolder(FolderKind::Subtitles);
}

void WindowLogic::OnAddSubtitle()
{
    Say(Panel::Writer, "");
    const std::vector<std::string> chosen =
        ChooseFiles(SubtitleFolder(), FolderKind::Subtitles, subtitlefiles::DialogFilters(), kSubtitleTitle);
    if (!chosen.empty()) AddSubtitles(chosen);
}

void WindowLogic::OnDeleteSubtitle()
{
    Say(Panel::Writer, "");
    const std::optional<std::size_t> selected = view_.Selected(List::Subtitles);
    if (!selected || *selected >= rows_.size()) return;
    const Row row = rows_[*selected];
    // An entry of the source stays out of the output; a file leaves the list, and an entry
    // it stood in for shows again, as the output then keeps it. A VobSub half goes with
    // its other half: neither plays alone.
    if (row.Attached) {
        const std::string name = attached_[row.Index];
        leftOut_.push_back(name);
        if (const std::optional<std::size_t> other = subtitlekinds::VobSubPartnerIn(name, attached_))
            leftOut_.push_back(attached_[*other]);
    } else {
        const std::string folder = platform::FolderOf(files_[row.Index].Path);
        std::vector<std::string> beside;
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < files_.size(); ++i) {
            if (platform::FolderOf(files_[i].Path) != folder) continue;
            beside.push_back(platform::BaseName(files_[i].Path));
            at.push_back(i);
        }
        std::vector<std::size_t> gone{row.Index};
        if (const std::optional<std::size_t> other =
                subtitlekinds::VobSubPartnerIn(platform::BaseName(files_[row.Index].Path), beside))
            gone.push_back(at[*other]);
        std::sort(gone.rbegin(), gone.rend());
        for (const std::size_t index : gone) files_.erase(files_.begin() + static_cast<std::ptrdiff_t>(index));
    }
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
    Say(Panel::Writer, "");
    // A path typed and not taken yet (Alt+M leaves the field focused) is taken first; one
    // that its checks refuse stops here, its message shown.
    for (const Field typed : {Field::Source, Field::Output})
        if (!TakeTyped(typed)) return;
    const std::vector<std::string> subtitles = FilePaths();
    const std::string input = sourcePath_;
    const std::string output = outputPath_;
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
    const std::size_t holds = rows_.size();
    note_.clear();
    ShowRunning(true);
    Feedback report(*this);
    // The user agreed to replace only what stood there when asked: a file another program
    // makes there while the mux runs is kept.
    const bool mayReplace = platform::PathExists(output);
    const platform::Status muxed = ops::Mux(subtitles, input, output, places_, report, leftOut_, mayReplace);
    ShowRunning(false);
    const bool stopped = stopRequested_ || closeRequested_;
    stopRequested_ = false;
    // The progress is the run's; what it did goes to the status line. A run stopped by the
    // user or by the window closing shows no more messages.
    view_.SetText(Field::Progress, "");
    if (!muxed && !stopped) ErrorBox(muxed.Message());
    std::string said;
    if (stopped)
        said = kStoppedMessage;
    else if (muxed)
        said = "Muxed " + Counted(holds, "subtitle") + " into " + platform::BaseName(output) +
               (note_.empty() ? "" : "; " + note_);
    if (dropRefused_) {
        dropRefused_ = false;
        said += said.empty() ? std::string(kDropRefusedMessage) : "; " + std::string(kDropRefusedMessage);
        said[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(said[0])));
    }
    Say(Panel::Writer, said);
    // The reader lists what its video holds now, when the output was that video.
    if (!closeRequested_ && !readerPath_.empty() && platform::SameFile(output, readerPath_)) ReadAgain();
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
    for (const std::string& name : Names) view_.AddItem(List::Entries, name, nametext::ShowName(name), "");
    UpdateReaderButtons();
}

std::vector<std::string> WindowLogic::WithPartner(const std::string& Name) const
{
    std::vector<std::string> names{Name};
    if (!loaded_) return names;
    const std::vector<std::string> whole = loaded_->WholeNames();
    if (const std::optional<std::size_t> other = subtitlekinds::VobSubPartnerIn(Name, whole))
        names.push_back(whole[*other]);
    return names;
}

void WindowLogic::ReadAgain()
{
    if (!readerPath_.empty()) LoadVideo(readerPath_, true);
}

void WindowLogic::OnActivated()
{
    if (running_ || readerPath_.empty() || StampOf(readerPath_) == readStamp_) return;
    ReadAgain();
}

std::optional<std::string> WindowLogic::SelectedEntry() const
{
    const std::optional<std::size_t> selected = view_.Selected(List::Entries);
    if (!selected) return std::nullopt;
    return view_.Item(List::Entries, *selected);
}

void WindowLogic::LoadVideo(const std::string& Path, bool QuietWhenNone)
{
    ShowPath(Field::ReaderVideo, Path);
    readStamp_ = StampOf(Path);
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
    Say(Panel::Reader, "");
    const std::string chosen = ChooseFile(false, FolderKind::Videos, kVideoFilter, kVideoSourceTitle);
    if (!chosen.empty()) LoadVideo(chosen);
}

void WindowLogic::OnPlay()
{
    Say(Panel::Reader, "");
    // A video typed and not taken yet (Alt+P leaves the field focused) is loaded first.
    if (!TakeTyped(Field::ReaderVideo)) return;
    const std::string video = readerPath_;
    if (video.empty()) {
        ErrorBox(kNoVideoToPlayMessage);
        return;
    }
    // The entry the user selected is the one the player shows first.
    const platform::File none;
    std::string notice;
    const platform::Status played =
        loaded_ ? ops::PlayWithSubtitles(video, Items(List::Entries), loaded_->Source(), loaded_->Entries, places_,
                                         view_.Selected(List::Entries), &notice)
                : ops::PlayWithSubtitles(video, Items(List::Entries), none, {}, places_, view_.Selected(List::Entries),
                                         &notice);
    if (!played) ErrorBox(played.Message());
    if (!notice.empty()) ErrorBox(notice);
}

void WindowLogic::OnExtract()
{
    Say(Panel::Reader, "");
    const std::optional<std::string> entry = SelectedEntry();
    if (!entry || !loaded_) return;
    // A VobSub half comes with its other half: the player needs both.
    const std::vector<std::string> names = WithPartner(*entry);
    const std::string folder = FolderOfFile(readerPath_);
    std::vector<std::string> written;
    if (const platform::Status writable = platform::CheckWritableFolder(folder); writable) {
        // Every question before anything is written.
        std::vector<bool> replace;
        for (const std::string& name : names) {
            const std::string target = ops::EntryTarget(folder, name);
            replace.push_back(platform::PathExists(target));
            if (replace.back() && !AskReplace(target)) return;
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::string path;
            if (const platform::Status extracted = ops::ExtractEntry(names[i], folder, replace[i], *loaded_, path);
                !extracted) {
                ErrorBox(extracted.Message());
                return;
            }
            written.push_back(path);
        }
    } else {
        // The video's folder can't take the file (read-only, not ours, gone): the user
        // picks another place; the other half goes beside it under its own name.
        const std::string chosen = ChooseFile(true, FolderKind::Subtitles, subtitlefiles::DialogFilters(),
                                              "Can't write to " + platform::Quoted(folder) + " (" + writable.Message() +
                                                  "): save " + platform::Quoted(nametext::ShowName(*entry)) + " as");
        if (chosen.empty()) return;
        std::vector<std::string> targets{chosen};
        if (names.size() > 1) {
            const std::string paired = subtitlekinds::VobSubPartnerName(platform::BaseName(chosen));
            targets.push_back(
                platform::JoinPath(FolderOfFile(chosen), paired.empty() ? ops::EntryFileName(names[1]) : paired));
        }
        for (const std::string& target : targets)
            if (!ConfirmReplace(target)) return;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (const platform::Status extracted = ops::ExtractTo(*loaded_, names[i], targets[i], true); !extracted) {
                ErrorBox(extracted.Message());
                return;
            }
            written.push_back(targets[i]);
        }
    }
    Say(Panel::Reader, written.size() == 1 ? "Extracted to " + platform::Quoted(written.front())
                                           : "Extracted " + Counted(written.size(), "file") + " to " +
                                                 platform::Quoted(FolderOfFile(written.front())));
}

void WindowLogic::OnRemove()
{
    Say(Panel::Reader, "");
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
    // A VobSub half goes with its other half, and the question says so.
    const std::vector<std::string> names = WithPartner(*entry);
    const std::string question = "Remove " + QuotedNames(names) + " from " + platform::Quoted(video) + "?";
    if (!ask_.Confirm(view_.DialogOwner(), question, "Remove", "Cancel")) return;
    // The window's thread never waits for another edit: the video is said to be busy.
    const platform::Status removed =
        ops::RemoveFromVideo(video, names, false, places_, ops::kReaderWait, std::chrono::milliseconds{0});
    if (!removed) {
        ErrorBox(removed.Message());
        // What failed may still have changed the file (another program did, say): the list
        // shows what it holds.
        ReadAgain();
        return;
    }
    // Every entry of that name went, whatever its letter case: when none other was left,
    // the plain video is what was asked for, shown as an empty list without a message.
    LoadVideo(video, true);
    Say(Panel::Reader, "Removed " + QuotedNames(names));
    // The writer's list shows what its source holds now.
    if (platform::SameFile(video, sourcePath_)) {
        attached_ = AttachedNames(video);
        std::erase_if(leftOut_, [&](const std::string& name) {
            return std::none_of(attached_.begin(), attached_.end(),
                                [&](const std::string& entry) { return bundle::SameName(entry, name); });
        });
        ShowSubtitles();
    }
}
