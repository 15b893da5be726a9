// What the built Windows programs carry for the system to read before they run: the
// manifest, the version resource and the icon, read from each .exe as a resource module.
#include "support/WindowsSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::windows::Utf8;
using platform::windows::Wide;

// The resource of that type and id in Module, as bytes; empty when there is none.
std::string Resource(HMODULE Module, LPCWSTR Type, int Id)
{
    const HRSRC found = ::FindResourceW(Module, MAKEINTRESOURCEW(Id), Type);
    if (found == nullptr) return "";
    const HGLOBAL loaded = ::LoadResource(Module, found);
    const auto* bytes = static_cast<const char*>(::LockResource(loaded));
    return bytes == nullptr ? "" : std::string(bytes, ::SizeofResource(Module, found));
}

// One value of the version resource's US English strings.
std::string VersionString(const std::string& Version, const wchar_t* Name)
{
    void* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + Name;
    if (!::VerQueryValueW(Version.data(), path.c_str(), &value, &length) || length == 0) return "";
    return Utf8(std::wstring(static_cast<const wchar_t*>(value), length - 1));
}

TEST(WindowsPrograms, CarryTheirManifestVersionAndIcon)
{
    for (const char* program : {"tarnwick.exe", "tarnwick-cli.exe"}) {
        SCOPED_TRACE(program);
        const std::wstring path = Wide(wintest::BinFolder() + "\\" + program);
        const HMODULE module =
            ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module, nullptr) << "not built";

        // The manifest the process starts with (CREATEPROCESS_MANIFEST_RESOURCE_ID).
        const std::string manifest = Resource(module, RT_MANIFEST, 1);
        EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos)
            << manifest;
        EXPECT_NE(manifest.find(">PerMonitorV2, PerMonitor</dpiAwareness>"), std::string::npos);
        EXPECT_NE(manifest.find(">true</longPathAware>"), std::string::npos);

        // An icon group with the large picture that Explorer shows (a width of 0 means 256).
        const std::string group = Resource(module, RT_GROUP_ICON, 1);
        ASSERT_GE(group.size(), 6u);
        const int count = static_cast<unsigned char>(group[4]) | static_cast<unsigned char>(group[5]) << 8;
        ASSERT_EQ(group.size(), 6u + 14u * static_cast<unsigned>(count));
        bool large = false;
        for (int i = 0; i < count; ++i) large = large || group[6 + 14 * i] == 0;
        EXPECT_GE(count, 4);
        EXPECT_TRUE(large);
        ::FreeLibrary(module);

        // The version, in numbers and in words.
        const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), nullptr);
        ASSERT_GT(size, 0u);
        std::string version(size, '\0');
        ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, version.data()));
        void* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(::VerQueryValueW(version.data(), L"\\", &fixed, &length));
        const auto* numbers = static_cast<const VS_FIXEDFILEINFO*>(fixed);
        const std::string expected = TARNWICK_VERSION;
        const std::string shown =
            std::to_string(HIWORD(numbers->dwFileVersionMS)) + "." + std::to_string(LOWORD(numbers->dwFileVersionMS));
        EXPECT_EQ(expected.rfind(shown, 0), 0u) << shown;
        EXPECT_EQ(numbers->dwProductVersionMS, numbers->dwFileVersionMS);
        EXPECT_EQ(VersionString(version, L"ProductVersion"), expected);
        EXPECT_EQ(VersionString(version, L"FileVersion"), expected);
        EXPECT_EQ(VersionString(version, L"ProductName"), "Tarnwick");
        EXPECT_EQ(VersionString(version, L"OriginalFilename"), program);
    }
}

} // namespace
