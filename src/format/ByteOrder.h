#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

// Big-endian ("network order") fields, as RealMedia chunk headers hold them: one put/get
// pair per width, written byte by byte so that the host's own order never matters.
namespace byteorder {

inline void PutU16BE(std::uint8_t* To, std::uint16_t Value)
{
    To[0] = static_cast<std::uint8_t>(Value >> 8);
    To[1] = static_cast<std::uint8_t>(Value);
}

inline std::uint16_t GetU16BE(const std::uint8_t* From) { return static_cast<std::uint16_t>((From[0] << 8) | From[1]); }

inline void PutU32BE(std::uint8_t* To, std::uint32_t Value)
{
    To[0] = static_cast<std::uint8_t>(Value >> 24);
    To[1] = static_cast<std::uint8_t>(Value >> 16);
    To[2] = static_cast<std::uint8_t>(Value >> 8);
    To[3] = static_cast<std::uint8_t>(Value);
}

inline std::uint32_t GetU32BE(const std::uint8_t* From)
{
    return (std::uint32_t{From[0]} << 24) | (std::uint32_t{From[1]} << 16) | (std::uint32_t{From[2]} << 8) |
           std::uint32_t{From[3]};
}

inline void PutU64BE(std::uint8_t* To, std::uint64_t Value)
{
    PutU32BE(To, static_cast<std::uint32_t>(Value >> 32));
    PutU32BE(To + 4, static_cast<std::uint32_t>(Value));
}

inline std::uint64_t GetU64BE(const std::uint8_t* From)
{
    return std::uint64_t{GetU32BE(From)} << 32 | GetU32BE(From + 4);
}

// Puts the fields of a fixed layout one after the other into Out, in the order the layout
// lists them, so that no field's offset is ever written down. Out must hold them all.
class Writer {
public:
    explicit Writer(std::span<std::uint8_t> Out) : out_(Out) {}

    void PutBytes(std::span<const std::uint8_t> Bytes)
    {
        std::memcpy(Take(Bytes.size()).data(), Bytes.data(), Bytes.size());
    }
    void PutU16(std::uint16_t Value) { PutU16BE(Take(sizeof Value).data(), Value); }
    void PutU32(std::uint32_t Value) { PutU32BE(Take(sizeof Value).data(), Value); }
    void PutU64(std::uint64_t Value) { PutU64BE(Take(sizeof Value).data(), Value); }

    // The next Count bytes, for a field the caller lays out itself; they count as written.
    std::span<std::uint8_t> Take(std::size_t Count)
    {
        const std::span<std::uint8_t> field = out_.subspan(at_, Count);
        at_ += Count;
        return field;
    }

    // The bytes written so far, from the first.
    std::span<const std::uint8_t> Written() const { return out_.first(at_); }

private:
    std::span<std::uint8_t> out_;
    std::size_t at_ = 0;
};

// Gets the fields of a fixed layout from In one after the other, as Writer puts them. In
// must hold every field read.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> In) : in_(In) {}

    // True when the next bytes are exactly Bytes; they count as read either way.
    bool Matches(std::span<const std::uint8_t> Bytes)
    {
        return std::memcmp(Take(Bytes.size()).data(), Bytes.data(), Bytes.size()) == 0;
    }
    std::uint16_t GetU16() { return GetU16BE(Take(sizeof(std::uint16_t)).data()); }
    std::uint32_t GetU32() { return GetU32BE(Take(sizeof(std::uint32_t)).data()); }
    std::uint64_t GetU64() { return GetU64BE(Take(sizeof(std::uint64_t)).data()); }

    // The next Count bytes, for a field the caller reads itself; they count as read.
    std::span<const std::uint8_t> Take(std::size_t Count)
    {
        const std::span<const std::uint8_t> field = in_.subspan(at_, Count);
        at_ += Count;
        return field;
    }

    // The bytes read so far, from the first.
    std::span<const std::uint8_t> Read() const { return in_.first(at_); }

private:
    std::span<const std::uint8_t> in_;
    std::size_t at_ = 0;
};

} // namespace byteorder
