#pragma once

#include "platform/File.h"
#include "platform/Status.h"

#include <cstddef>
#include <cstdint>

namespace crc32c {

// CRC-32C (Castagnoli, reflected polynomial 0x82F63B78, as iSCSI and ext4 use), carried
// across calls: Extend(Extend(0, a), b) is the checksum of a followed by b.
std::uint32_t Extend(std::uint32_t Crc, const void* Bytes, std::size_t Size);

// Extends Crc by the Length bytes of From at At, read in pieces of bundle::kPiece bytes, so
// that memory stays bounded whatever the length; a file that ends sooner is a failure.
platform::Status ExtendFromFile(std::uint32_t& Crc, const platform::File& From, std::int64_t At, std::int64_t Length);

} // namespace crc32c
