#include "platform/Folders.h"
#include "ui/win32/Win32Dialogs.h"
#include "ui/win32/Win32Window.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int Show)
{
    Win32Window::Prepare();
    ui::Win32Dialogs dialogs;
    Win32Window form(platform::DefaultFolders(), dialogs);
    if (!form.IsOpen()) return 1;
    form.Show(Show);
    // Closing the window ends the program.
    MSG message;
    while (form.IsOpen() && ::GetMessageW(&message, nullptr, 0, 0) > 0) form.Dispatch(message);
    return 0;
}
