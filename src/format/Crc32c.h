#pragma once

#include <cstddef>
#include <cstdint>

namespace crc32c {

// CRC-32C (Castagnoli, reflected polynomial 0x82F63B78, as iSCSI and ext4 use), carried
// across calls: Extend(Extend(0, a), b) is the checksum of a followed by b.
std::uint32_t Extend(std::uint32_t Crc, const void* Bytes, std::size_t Size);

} // namespace crc32c
