#include "format/SubtitleKinds.h"
#include "platform/Console.h"
#include "platform/Folders.h"
#include "platform/windows/Text.h"
#include "ui/Layout.h"
#include "ui/win32/Handover.h"
#include "ui/win32/Win32Dialogs.h"
#include "ui/win32/Win32Settings.h"
#include "ui/win32/Win32Window.h"

#include <string>
#include <vector>

namespace {

std::string Help()
{
    return "Usage: tarnwick [FILE]...\n\n"
           "Opens the Tarnwick window. A video that carries subtitles opens in the reader, a "
           "video without them in the writer; the common subtitle files go to the writer's list: " +
           subtitlekinds::ExtensionList(", ") +
           ".\n\n"
           "--help, /?  show this text\n"
           "--version  show the program's version";
}

// A window program has no console: help and version come in a message box.
int Tell(const std::string& Text, UINT Icon)
{
    ::MessageBoxW(nullptr, platform::windows::Wide(Text).c_str(), platform::windows::Wide(layout::kTitle).c_str(),
                  MB_OK | Icon);
    // The icon doubles as the outcome: exit code 0 for help and version, 2 for the unknown-option
    // warning.
    return Icon == MB_ICONINFORMATION ? 0 : 2;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int Show)
{
    // Files dropped on tarnwick.exe or given by "Open with" arrive as arguments.
    std::vector<std::string> files;
    for (const std::string& argument : platform::CommandArguments(0, nullptr)) {
        if (argument == "--help" || argument == "-h" || argument == "/?") return Tell(Help(), MB_ICONINFORMATION);
        if (argument == "--version") return Tell(std::string("tarnwick ") + TARNWICK_VERSION, MB_ICONINFORMATION);
        if (argument.size() > 1 && argument[0] == '-')
            return Tell("Unknown option '" + argument + "'\n\n" + Help(), MB_ICONWARNING);
        files.push_back(argument);
    }

    // Files go to the window already open in this session (Explorer starts one program per
    // selected file); a start without files opens a window of its own, as a user may want two.
    handover::Slot slot;
    if (!files.empty() && slot.Send(files)) return 0;

    Win32Window::Prepare();
    ui::Win32Dialogs dialogs;
    ui::Win32Settings remembered;
    Win32Window form(platform::DefaultPlaces(), dialogs, remembered);
    if (!form.IsOpen()) return 1;
    const HWND window = form.Handle();
    slot.Claim(window);
    form.Show(Show);
    form.OpenFiles(files);
    // Closing the window ends the program.
    MSG message;
    while (form.IsOpen() && ::GetMessageW(&message, nullptr, 0, 0) > 0) form.Dispatch(message);
    slot.Release(window);
    return 0;
}
