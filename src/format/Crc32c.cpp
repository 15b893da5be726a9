#include "format/Crc32c.h"

#include "format/Bundle.h"

#include <algorithm>
#include <array>
#include <vector>

namespace crc32c {

namespace {

// Eight tables, so that the loop takes eight bytes a step ("slicing by 8"): a copy of a
// bundle of a gigabyte or two is checked at memory speed rather than a byte at a time.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables MakeTables()
{
    Tables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? (c >> 1) ^ 0x82F63B78u : c >> 1;
        t[0][i] = c;
    }
    for (std::size_t i = 0; i < 256; ++i)
        for (std::size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
    return t;
}

constexpr Tables kTables = MakeTables();

} // namespace

std::uint32_t Extend(std::uint32_t Crc, const void* Bytes, std::size_t Size)
{
    const auto* p = static_cast<const std::uint8_t*>(Bytes);
    std::uint32_t c = ~Crc;
    for (; Size >= 8; Size -= 8, p += 8) {
        // The bytes are taken one by one, so the result does not depend on the byte order.
        const std::uint32_t low = c ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                       std::uint32_t{p[3]} << 24);
        c = kTables[7][low & 0xFFu] ^ kTables[6][(low >> 8) & 0xFFu] ^ kTables[5][(low >> 16) & 0xFFu] ^
            kTables[4][low >> 24] ^ kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^ kTables[0][p[7]];
    }
    for (; Size > 0; --Size, ++p) c = (c >> 8) ^ kTables[0][(c ^ *p) & 0xFFu];
    return ~c;
}

platform::Status ExtendFromFile(std::uint32_t& Crc, const platform::File& From, std::int64_t At, std::int64_t Length)
{
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::clamp<std::int64_t>(Length, 0, bundle::kPiece)));
    for (std::int64_t done = 0; done < Length;) {
        const auto take = static_cast<std::size_t>(std::min<std::int64_t>(Length - done, bundle::kPiece));
        if (platform::Status s = From.ReadExactAt(At + done, piece.data(), take); !s) return s;
        Crc = Extend(Crc, piece.data(), take);
        done += static_cast<std::int64_t>(take);
    }
    return platform::Status::Ok();
}

} // namespace crc32c
