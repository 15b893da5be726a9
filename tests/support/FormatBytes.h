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

// The 52-byte edit record that earlier versions wrote during an edit in place.
inline std::string EarlierEditRecordOf(std::uint64_t videoEnd, std::uint64_t chunkAt)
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
// in place to `entries` by an earlier version: zeros up to chunkAt + max(old tail, new
// tail), its edit record, the new chunk and a trailer pointing at that copy.
inline std::string WithEarlierEditCopy(const std::string& before, std::uint64_t videoEnd, std::uint64_t chunkAt,
                                       const Entries& entries)
{
    const std::string chunk = ChunkOf(BundleOf(entries));
    const std::size_t oldTail = before.size() > chunkAt ? before.size() - chunkAt : 0;
    const std::size_t newTail = chunk.size() + 36;
    const std::size_t recordAt = chunkAt + std::max(oldTail, newTail);
    std::string file = before;
    file.resize(recordAt, '\0');
    return file + EarlierEditRecordOf(videoEnd, chunkAt) + chunk + TrailerOf(recordAt + 52);
}

// CRC-32C (Castagnoli), a bit at a time.
inline std::uint32_t Crc32cOf(const std::string& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ ((crc & 1u) != 0 ? 0x82F63B78u : 0u);
    }
    return ~crc;
}

inline std::string BigEndian(std::uint64_t value, int bytes)
{
    std::string out;
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
    return out;
}

// The 64-byte edit record of an edit in place: marker, five 64-bit places, the checksum of
// the copy and its own checksum.
inline std::string EditRecordOf(std::uint64_t videoEnd, std::uint64_t chunkAt, std::uint64_t oldEnd,
                                std::uint64_t copyAt, std::uint64_t copyLength, std::uint32_t copyCrc)
{
    std::string record = FourFF() + "SUBEDIT2" + FourFF() + BigEndian(videoEnd, 8) + BigEndian(chunkAt, 8) +
                         BigEndian(oldEnd, 8) + BigEndian(copyAt, 8) + BigEndian(copyLength, 8) + BigEndian(copyCrc, 4);
    return record + BigEndian(Crc32cOf(record), 4);
}

inline std::size_t RoundUpToPage(std::size_t at) { return (at + 4095) / 4096 * 4096; }

// `before` (as for WithEarlierEditCopy) with an edit in place to `entries` begun: zeros, the
// new chunk from the first page past both the old end and the new tail, zeros, and the
// edit record in the page after the copy, ending the file.
inline std::string WithPendingEdit(const std::string& before, std::uint64_t videoEnd, std::uint64_t chunkAt,
                                   const Entries& entries)
{
    const std::string chunk = ChunkOf(BundleOf(entries));
    const std::size_t copyAt =
        RoundUpToPage(std::max<std::size_t>(before.size(), static_cast<std::size_t>(chunkAt) + chunk.size() + 36));
    const std::size_t recordAt = RoundUpToPage(copyAt + chunk.size());
    std::string file = before;
    file.resize(copyAt, '\0');
    file += chunk;
    file.resize(recordAt, '\0');
    return file + EditRecordOf(videoEnd, chunkAt, before.size(), copyAt, chunk.size(), Crc32cOf(chunk));
}

} // namespace testsupport
