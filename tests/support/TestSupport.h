#pragma once

#include "ops/Reporter.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "support/FormatBytes.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace testsupport {

// The separator the program puts between a folder and a name.
inline const std::string kSep(1, platform::kSeparator);

// Paths are UTF-8 here as in the program, and go through the wide form on Windows, where
// std::filesystem's narrow strings are in the ANSI code page.
inline std::filesystem::path U8(const std::string& utf8) { return platform::FilesystemPath(utf8); }

inline std::string Utf8(const std::filesystem::path& path) { return platform::FromFilesystemPath(path); }

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        const std::string prefix = Utf8(std::filesystem::temp_directory_path() / "tarnwick-test-");
        if (const platform::Status made = platform::MakePrivateFolder(prefix, path_); !made)
            ADD_FAILURE() << "cannot create a temporary folder: " << made.Message();
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::permissions(U8(path_), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        std::filesystem::remove_all(U8(path_), ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    // `name` may hold '/' between its own components; the result uses the program's separator.
    std::string operator/(const std::string& name) const
    {
        std::string path = path_ + kSep + name;
        std::replace(path.begin(), path.end(), '/', platform::kSeparator);
        return path;
    }

private:
    std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(U8(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(U8(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path)
{
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(U8(path), ignored));
}

// `size` bytes of a fixed pseudo-random pattern, different for each seed.
inline std::string PatternBytes(std::size_t size, std::uint32_t seed = 1)
{
    std::string bytes(size, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<char>(x >> 24);
    }
    return bytes;
}

// A stand-in video of `size` bytes (at least 4): the RealMedia signature ".RMF", then
// PatternBytes. Mux and add take nothing else as a video.
inline std::string VideoBytes(std::size_t size, std::uint32_t seed = 1)
{
    return ".RMF" + PatternBytes(size < 4 ? 0 : size - 4, seed);
}

// Bytes from a list of values, for comparing against hand-made expectations.
inline std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (int v : values) bytes.push_back(static_cast<char>(v));
    return bytes;
}

// The bytes of a fixed-size array, as a string to compare with file contents.
template <std::size_t N>
std::string AsString(const std::array<std::uint8_t, N>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The names in `folder`, hidden ones included, sorted. A folder that cannot be listed fails
// the test rather than passing for an empty one.
inline std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(U8(folder), error), end; !error && it != end; it.increment(error))
        names.push_back(Utf8(it->path().filename()));
    if (error) ADD_FAILURE() << "cannot list " << folder << ": " << error.message();
    std::sort(names.begin(), names.end());
    return names;
}

// All the bytes of an open file, read through its handle.
inline std::string ReadHandle(const platform::File& file)
{
    std::int64_t length = 0;
    EXPECT_TRUE(file.Length(length).IsOk()) << file.Path();
    std::string bytes(static_cast<std::size_t>(length), '\0');
    EXPECT_TRUE(file.ReadExactAt(0, bytes.data(), bytes.size()).IsOk()) << file.Path();
    return bytes;
}

// How many entries a working file adds to its folder while it is open: none where the
// build makes it unnamed (Linux O_TMPFILE) and the folder's file system allows, one elsewhere
// (a named file, or a Windows file that goes when closed but shows until then).
inline std::size_t WorkFileEntries(const std::string& folder)
{
#ifdef TARNWICK_HAVE_UNNAMED_FILES
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return 1;
    ::close(fd);
    return 0;
#else
    (void)folder;
    return 1;
#endif
}

#ifndef _WIN32
// Sets the process's umask for one scope.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskScope() { ::umask(old_); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t old_;
};

// The permission bits of `path` itself (links not followed).
inline mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}
#endif

// Remembers the progress a core operation reported. Yield answers `keepGoing`, and may stop
// the run after `stopAfterYields` yields.
class RecordingReporter : public ops::Reporter {
public:
    void Progress(const std::string& caption) override { progress.push_back(caption); }
    bool Yield() override
    {
        ++yields;
        return stopAfterYields < 0 || yields < stopAfterYields;
    }

    void Note(const std::string& text) override { notes.push_back(text); }

    std::vector<std::string> progress;
    std::vector<std::string> notes;
    int yields = 0;
    int stopAfterYields = -1;
};

// Folder of the built programs (tarnwick-cli, mplayerc.exe), from the test's environment.
inline std::string BinFolder()
{
    const char* bin = std::getenv("TARNWICK_BIN");
    return bin != nullptr ? bin : "";
}

} // namespace testsupport
