#pragma once

#include "host/File.h"
#include "host/Reporter.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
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
#include <utility>
#include <vector>

namespace testsupport {

// The separator the program puts between a folder and a name.
inline const std::string kSep(1, host::kSeparator);

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
#ifdef _WIN32
        std::random_device random;
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const auto folder = std::filesystem::temp_directory_path() /
                                ("tarnwick-test-" + std::to_string(random() % 1000000000u));
            std::error_code error;
            if (std::filesystem::create_directory(folder, error)) path_ = folder.string();
        }
        if (path_.empty()) ADD_FAILURE() << "cannot create a temporary folder";
#else
        std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-test-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        if (made == nullptr) {
            ADD_FAILURE() << "cannot create a temporary folder";
            return;
        }
        path_ = made;
#endif
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    // `name` may hold '/' between its own components; the result uses the program's separator.
    std::string operator/(const std::string& name) const
    {
        std::string path = path_ + kSep + name;
        std::replace(path.begin(), path.end(), '/', host::kSeparator);
        return path;
    }

private:
    std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path)
{
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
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

// One bundle entry as it is stored: name, 0x00, decimal size, 0x00, data.
inline std::string BundleEntry(const std::string& name, const std::string& data)
{
    return name + '\0' + std::to_string(data.size()) + '\0' + data;
}

// The attachment layouts written by hand from the format description, independent of the
// code under test, so that tests compare against bytes they did not make themselves.
using Entries = std::vector<std::pair<std::string, std::string>>; // name, data

// A bundle of the entries, in order.
inline std::string BundleOf(const Entries& entries)
{
    std::string bundle;
    for (const auto& [name, data] : entries) bundle += BundleEntry(name, data);
    return bundle;
}

// The ".SUB" chunk around a bundle: identifier, big-endian size (bundle + 10), version 0.
inline std::string ChunkOf(const std::string& bundle)
{
    const std::uint32_t size = static_cast<std::uint32_t>(bundle.size() + 10);
    std::string chunk = ".SUB";
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<char>((size >> shift) & 0xFF));
    chunk.append(2, '\0');
    return chunk + bundle;
}

// 16 upper-case hexadecimal digits of `value`, most significant first.
inline std::string HexDigits(std::uint64_t value)
{
    std::string digits(16, '0');
    for (int i = 15; i >= 0; --i, value >>= 4) digits[static_cast<std::size_t>(i)] = "0123456789ABCDEF"[value & 15];
    return digits;
}

inline std::string FourFF() { return std::string(4, '\xFF'); }

// The 36-byte locator trailer for a chunk at `chunkAt`.
inline std::string TrailerOf(std::uint64_t chunkAt)
{
    return FourFF() + "SUBTITLE" + FourFF() + HexDigits(chunkAt) + FourFF();
}

// The 24-byte guard: an empty "INDX" chunk of size 20, then four zero bytes.
inline std::string GuardBytes() { return std::string("INDX") + std::string(3, '\0') + '\x14' + std::string(16, '\0'); }

// The 52-byte edit record of an edit in place.
inline std::string EditRecordOf(std::uint64_t videoEnd, std::uint64_t chunkAt)
{
    return FourFF() + "SUBVIDEO" + FourFF() + HexDigits(videoEnd) + HexDigits(chunkAt) + FourFF();
}

// A video with an attachment: video | guard | chunk | trailer, or without the guard as
// older versions wrote it.
inline std::string MuxedFile(const std::string& video, const Entries& entries, bool guard = true)
{
    const std::string chunk = ChunkOf(BundleOf(entries));
    const std::string guardBytes = guard ? GuardBytes() : "";
    return video + guardBytes + chunk + TrailerOf(video.size() + guardBytes.size());
}

// `before` (a file whose video proper is `videoEnd` bytes and whose chunk belongs at
// `chunkAt`, past its end for a video without attachment) after the first step of an edit
// in place to `entries`: zeros up to chunkAt + max(old tail, new tail), the edit record,
// the new chunk and a trailer pointing at that copy.
inline std::string WithEditCopy(const std::string& before, std::uint64_t videoEnd, std::uint64_t chunkAt,
                                const Entries& entries)
{
    const std::string chunk = ChunkOf(BundleOf(entries));
    const std::size_t oldTail = before.size() > chunkAt ? before.size() - chunkAt : 0;
    const std::size_t newTail = chunk.size() + 36;
    const std::size_t recordAt = chunkAt + std::max(oldTail, newTail);
    std::string file = before;
    file.resize(recordAt, '\0');
    return file + EditRecordOf(videoEnd, chunkAt) + chunk + TrailerOf(recordAt + 52);
}

// The names in `folder`, sorted.
inline std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder)) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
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

// Remembers everything a core operation reported. Yield answers `keepGoing`, and may stop
// the run after `stopAfterYields` yields.
class RecordingReporter : public host::Reporter {
public:
    void Progress(const std::string& caption) override { progress.push_back(caption); }
    bool Yield() override
    {
        ++yields;
        return stopAfterYields < 0 || yields < stopAfterYields;
    }
    void Message(const std::string& text) override { messages.push_back(text); }

    std::vector<std::string> progress;
    std::vector<std::string> messages;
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
