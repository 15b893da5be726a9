// Stands in for a program that the one under test starts (the player): writes the
// arguments it got, as the system split its command line, one a line in UTF-8, to a file
// beside itself named like it plus ".args", and exits. The file appears whole (written
// under another name, then renamed), so a test can wait for it.
#include <windows.h>

#include <shellapi.h>

#include <string>

namespace {

std::string Utf8(const wchar_t* wide)
{
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
    if (length > 1) ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), length, nullptr, nullptr);
    return text;
}

} // namespace

int main()
{
    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (arguments == nullptr) return 2;
    std::string lines;
    for (int i = 1; i < count; ++i) lines += Utf8(arguments[i]) + "\n";
    ::LocalFree(arguments);

    wchar_t self[MAX_PATH * 4] = {};
    const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    if (n == 0 || n >= MAX_PATH * 4) return 2;
    const std::wstring done = std::wstring(self, n) + L".args";
    const std::wstring part = done + L".part";
    const HANDLE file = ::CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 2;
    DWORD written = 0;
    const bool ok =
        ::WriteFile(file, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr) && written == lines.size();
    ::CloseHandle(file);
    if (!ok || !::MoveFileExW(part.c_str(), done.c_str(), MOVEFILE_REPLACE_EXISTING)) return 2;
    return 0;
}
