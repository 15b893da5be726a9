// Renders the Win32 window with sample content to a PNG, for the README
// (scripts/screenshot-windows.sh): the window as the screen shows it, frame and caption
// included, at the DPI the system runs at.
#include "platform/windows/Text.h"
#include "ui/CannedDialogs.h"
#include "ui/Layout.h"
#include "ui/Settings.h"
#include "ui/win32/Win32Window.h"

#include <objbase.h>
#include <wincodec.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

bool Write(const std::filesystem::path& Path, const std::string& Bytes)
{
    std::ofstream out(Path, std::ios::binary);
    return static_cast<bool>(out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size())));
}

void Pump()
{
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

// Releases a COM interface when it goes out of scope.
template <class T>
struct Com {
    T* p = nullptr;
    ~Com()
    {
        if (p != nullptr) p->Release();
    }
    T** operator&() { return &p; }
    T* operator->() const { return p; }
};

// Bitmap as a PNG file at Path, through the system's imaging codecs.
bool SavePng(HBITMAP Bitmap, UINT Width, UINT Height, const std::wstring& Path)
{
    Com<IWICImagingFactory> factory;
    Com<IWICBitmap> source;
    Com<IWICStream> stream;
    Com<IWICBitmapEncoder> encoder;
    Com<IWICBitmapFrameEncode> frame;
    Com<IPropertyBag2> options;
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    return SUCCEEDED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                        reinterpret_cast<void**>(&factory))) &&
           SUCCEEDED(factory->CreateBitmapFromHBITMAP(Bitmap, nullptr, WICBitmapIgnoreAlpha, &source)) &&
           SUCCEEDED(factory->CreateStream(&stream)) &&
           SUCCEEDED(stream->InitializeFromFilename(Path.c_str(), GENERIC_WRITE)) &&
           SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
           SUCCEEDED(encoder->Initialize(stream.p, WICBitmapEncoderNoCache)) &&
           SUCCEEDED(encoder->CreateNewFrame(&frame, &options)) && SUCCEEDED(frame->Initialize(options.p)) &&
           SUCCEEDED(frame->SetSize(Width, Height)) && SUCCEEDED(frame->SetPixelFormat(&format)) &&
           SUCCEEDED(frame->WriteSource(source.p, nullptr)) && SUCCEEDED(frame->Commit()) &&
           SUCCEEDED(encoder->Commit());
}

// What the screen shows of Window, frame included, as a PNG at Path.
bool Capture(HWND Window, const std::wstring& Path)
{
    RECT r{};
    ::GetWindowRect(Window, &r);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    const HDC screen = ::GetDC(nullptr);
    const HDC memory = ::CreateCompatibleDC(screen);
    const HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    const HGDIOBJ before = ::SelectObject(memory, bitmap);
    const bool copied = ::BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY) != FALSE;
    ::SelectObject(memory, before);
    const bool saved = copied && SavePng(bitmap, static_cast<UINT>(width), static_cast<UINT>(height), Path);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return saved;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: tarnwick-screenshot OUTPUT.png\n");
        return 2;
    }
    Win32Window::Prepare();
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    std::error_code error;
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("tw-" + platform::windows::RandomTail());
    const std::filesystem::path videos = scratch / "Videos";
    std::filesystem::create_directories(videos, error);
    std::filesystem::create_directories(scratch / "program", error);
    std::filesystem::create_directories(scratch / "temp", error);
    const std::filesystem::path video = videos / "holiday.rmvb";
    const std::filesystem::path english = videos / "holiday.en.srt";
    const std::filesystem::path french = videos / "holiday.fr.ssa";
    // The video begins with the RealMedia signature, which the mux checks.
    if (error || !Write(video, ".RMF" + std::string(3 * 1024 * 1024 - 4, 'v')) ||
        !Write(english, "1\n00:00:01,000 --> 00:00:02,000\nHello\n") ||
        !Write(french, "[Script Info]\nTitle: Bonjour\n")) {
        std::fprintf(stderr, "tarnwick-screenshot: cannot write the sample files\n");
        return 1;
    }

    const auto utf8 = [](const std::filesystem::path& p) { return platform::windows::Utf8(p.wstring()); };
    const platform::Places places{utf8(scratch / "program"), utf8(scratch / "program"), utf8(scratch / "temp") + "\\"};
    CannedDialogs dialogs;
    for (const std::filesystem::path& answer : {video, english, french, videos / "holiday_muxed.rmvb"})
        dialogs.Files.push_back(utf8(answer));

    int status = 0;
    {
        // The user's own settings are neither read nor changed by a picture.
        ui::MemorySettings remembered;
        Win32Window form(places, dialogs, remembered);
        form.Show(SW_SHOWNORMAL);
        ::SetForegroundWindow(form.Handle());
        using Button = WindowView::Button;
        using List = WindowView::List;
        const auto control = [&](const char* Name) {
            return ::GetDlgItem(form.Handle(), Win32Window::ControlId(Name));
        };
        const auto click = [&](Button Which) { ::SendMessageW(control(layout::Name(Which)), BM_CLICK, 0, 0); };
        click(Button::ChooseSource); // output name derived
        click(Button::AddSubtitle);  // two subtitle files
        click(Button::AddSubtitle);
        click(Button::Mux);
        click(Button::ChooseReaderVideo); // the result in the reader
        const char* entries = layout::Name(List::Entries);
        ::SendMessageW(control(layout::Name(List::Subtitles)), LB_SETCURSEL, 1, 0);
        ::SendMessageW(control(entries), LB_SETCURSEL, 0, 0);
        ::SendMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(Win32Window::ControlId(entries), LBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(control(entries)));
        ::SetFocus(control(layout::Name(Button::Mux)));
        // Painted, and the display has caught up: under Wine the title bar of a window with
        // the program's icon shows only after a second or two.
        for (int i = 0; i < 120; ++i) {
            Pump();
            ::Sleep(25);
        }
        if (!Capture(form.Handle(), argv[1])) {
            std::fprintf(stderr, "tarnwick-screenshot: cannot write %ls\n", argv[1]);
            status = 1;
        }
    }
    std::filesystem::remove_all(scratch, error);
    ::CoUninitialize();
    return status;
}
