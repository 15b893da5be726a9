#pragma once

#include <cstdint>

// Big-endian ("network order") fields, as RealMedia chunk headers hold them: one put/get
// pair per width, written byte by byte so that the host's own order never matters.
namespace byteorder {

inline void PutU16BE(std::uint8_t* at, std::uint16_t value)
{
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

inline std::uint16_t GetU16BE(const std::uint8_t* at) { return static_cast<std::uint16_t>((at[0] << 8) | at[1]); }

inline void PutU32BE(std::uint8_t* at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
}

inline std::uint32_t GetU32BE(const std::uint8_t* at)
{
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) |
           std::uint32_t{at[3]};
}

} // namespace byteorder
