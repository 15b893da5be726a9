/*
 * Opens the Win32 main window and pumps messages until it closes.
 */
#include "host/Folders.h"
#include "host/WinDialogs.h"
#include "window/win32/Form1Win32.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int Show)
{
    Form1Win32::Prepare();
    host::WinDialogs dialogs;
    Form1Win32 form(host::DefaultFolders(), dialogs);
    if (!form.IsOpen()) return 1;
    form.Show(Show);
    // Closing the window ends the program.
    MSG message;
    while (form.IsOpen() && ::GetMessageW(&message, nullptr, 0, 0) > 0) form.Dispatch(message);
    // GetMessageW returning 0 for WM_QUIT or -1 on failure ends here too.
    return 0;
}
