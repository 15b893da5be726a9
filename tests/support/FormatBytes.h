#pragma once

// The attachment layouts written by hand from the format description, independent of the
// code under test, so that tests compare against bytes they did not make themselves. Free
// of GoogleTest so that the fuzz targets build their expectations from the same pieces.

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// One bundle entry as it is stored: name, 0x00, decimal size, 0x00, data.
inline std::string BundleEntry(const std::string& name, const std::string& data)
{
    return name + '\0' + std::to_string(data.size()) + '\0' + data;
}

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

} // namespace testsupport
