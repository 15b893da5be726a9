#pragma once

#include "host/Folders.h"
#include "host/Reporter.h"
#include "host/Status.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The ".SUB" attachment: a chunk laid out like a RealMedia chunk after the video's last
// byte, and the locator trailer after it that tells readers where the chunk starts.
//
//   chunk:   ".SUB" | size (32-bit big-endian, bundle length + 10) | version (16-bit, 0) | bundle
//   trailer: FF FF FF FF | "SUBTITLE" | FF FF FF FF | chunk offset, 16 upper-case hex digits | FF FF FF FF
namespace mdlAttachment {

inline constexpr std::int64_t kVideoPiece = 2097152;
inline constexpr std::size_t kChunkHeaderSize = 10;
inline constexpr std::size_t kTrailerSize = 36;
inline constexpr const char* kBundleName = "packed.tmp";
inline constexpr const char* kExtractedName = "extracted.tmp";

inline constexpr const char* kNoSubtitleMessage = "You need add at last 1 subtitle";
inline constexpr const char* kSameFileMessage = "error can't save on the old file";
inline constexpr const char* kNotFoundMessage = "Can't find attached subtitle in this file !";

// LongToConvert with its bytes reversed; with isInteger only the low 16 bits, swapped and
// widened with their sign. Storing the result in little-endian order puts the value into
// the file in big-endian ("Motorola") order.
std::int32_t ReverseMotorola(std::int32_t LongToConvert, bool isInteger);

// The 10-byte chunk header for a bundle of BundleLength bytes (BundleLength + 10 must fit
// in a signed 32-bit value).
std::array<std::uint8_t, kChunkHeaderSize> ChunkHeader(std::uint32_t BundleLength);

// The 36-byte locator trailer for a chunk at ChunkOffset.
std::array<std::uint8_t, kTrailerSize> LocatorTrailer(std::uint64_t ChunkOffset);

// Reads the chunk offset out of a trailer; false when the marker differs in any byte or
// the 16 digits are not hexadecimal (either letter case is accepted).
bool ParseTrailer(const std::uint8_t* Trailer, std::uint64_t& ChunkOffset);

// The output name proposed for a source video: cut at the last "." of the file name, then
// "_muxed.rmvb" (/v.1/clip gives /v.1/clip_muxed.rmvb). "" for an empty source.
std::string MuxedName(const std::string& SourcePath);

// Writes OutputPath: the video at InputPath byte for byte, the ".SUB" chunk holding every
// file of SubtitlePaths (named by its file name) and the locator trailer. Rebuilds
// "packed.tmp" in Places.Work. Progress captions "N %" and yields go to Report; every
// failure goes to Report.Message once, is returned, and leaves OutputPath as it was.
host::Status MuxVideo(const std::vector<std::string>& SubtitlePaths, const std::string& InputPath,
                      const std::string& OutputPath, const host::Folders& Places,
                      host::Reporter& Report);

// Finds the attachment of the video at VideoPath, copies its bundle to "extracted.tmp" in
// Places.Work and replaces Names with the bundle's entry names. Without an attachment:
// kNotFoundMessage to Report.Message, returned as the failure, Names and "extracted.tmp"
// unchanged. An empty VideoPath does nothing.
host::Status LoadAttachment(const std::string& VideoPath, std::vector<std::string>& Names,
                            const host::Folders& Places, host::Reporter& Report);

} // namespace mdlAttachment
