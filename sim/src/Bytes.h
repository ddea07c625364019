// Packing of frame data and archive memory: words low byte first unless a container says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace km3040 {

// Converts between integers and byte sequences for frames and archive memory. Writer appends to a
// vector it only refers to, which must outlive it, and returns itself so calls can be chained.
// Reader consumes a span from front to back, while the free functions work at a fixed place of
// four bytes.
class Writer {
  public:
    explicit Writer(std::vector<std::uint8_t> &out) : out_(out) {}
    Writer &Byte(std::uint8_t value)
    {
        out_.push_back(value);
        return *this;
    }
    Writer &Word(std::uint16_t value) { return Byte(value & 0xFF).Byte(value >> 8); }
    Writer &Dword(std::uint32_t value) { return Word(value & 0xFFFF).Word(value >> 16); }

  private:
    std::vector<std::uint8_t> &out_;
};

// Reads past the end give 0; callers check the request length before they read.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}
    std::uint8_t Byte() { return pos_ < data_.size() ? data_[pos_++] : (pos_++, 0); }
    std::uint16_t Word()
    {
        // Read in its own statement because the operands of | have no fixed order of evaluation,
        // and the low byte must come first.
        const unsigned low = Byte();
        return static_cast<std::uint16_t>(low | Byte() << 8);
    }
    std::uint32_t Dword()
    {
        const std::uint32_t low = Word();
        return low | static_cast<std::uint32_t>(Word()) << 16;
    }
    // The position also moves on reads past the end, so without the comparison the unsigned
    // subtraction would wrap.
    std::size_t Left() const { return pos_ < data_.size() ? data_.size() - pos_ : 0; }

  private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

inline void PutBigEndian(std::uint32_t value, std::uint8_t *out)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

inline void PutLittleEndian(std::uint32_t value, std::uint8_t *out)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::uint32_t LittleEndianAt(const std::uint8_t *in)
{
    // The cast keeps a top byte of 0x80 or more from being shifted into the sign bit of an int.
    return in[0] | in[1] << 8 | in[2] << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

} // namespace km3040
