/*
 * Packs numbers low byte first into requests and unpacks them from answers. The free functions
 * move single bytes and check the buffer's bound; the request's chained calls and the answer's
 * getters by offset are built on them. An answer can be read in sequence, through its own moving
 * position, or by offset, which leaves that position alone.
 */
#include "WakeFrame.h"

void PutByte(std::uint8_t value, std::uint8_t *buffer, std::uint8_t &position)
{
    // The position stays put when a byte is dropped, so packing alone cannot push a request's
    // length beyond the buffer.
    if (position >= WAKE_BUFFER_SIZE)
        return;
    buffer[position++] = value;
}

void PutWord(std::uint16_t value, std::uint8_t *buffer, std::uint8_t &position)
{
    PutByte(static_cast<std::uint8_t>(value & 0xFF), buffer, position);
    PutByte(static_cast<std::uint8_t>(value >> 8), buffer, position);
}

std::uint8_t GetByte(const std::uint8_t *buffer, int &position)
{
    const std::uint8_t value = (position >= 0 && position < WAKE_BUFFER_SIZE) ? buffer[position] : 0;
    // Advances even past the end, so that the fields after a missing byte keep their places.
    ++position;
    return value;
}

std::int16_t GetWord(const std::uint8_t *buffer, int &position)
{
    // Two statements fix the order of the reads; within one expression the high byte could be
    // taken first. Bytes 2C 01 give 0x012C, which is 300, and FF FF gives -1.
    const unsigned low = GetByte(buffer, position);
    const unsigned high = GetByte(buffer, position);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

std::uint32_t GetDword(const std::uint8_t *buffer, int &position)
{
    std::uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8)
        value |= static_cast<std::uint32_t>(GetByte(buffer, position)) << shift;
    return value;
}

WakeRequest &WakeRequest::Byte(std::uint8_t value)
{
    PutByte(value, data, length);
    return *this;
}

WakeRequest &WakeRequest::Word(std::uint16_t value)
{
    PutWord(value, data, length);
    return *this;
}

std::uint8_t WakeAnswer::Byte()
{
    const std::uint8_t value = Has(position, 1) ? data[position] : 0;
    ++position;
    return value;
}

std::int16_t WakeAnswer::Word()
{
    const unsigned low = Byte();
    const unsigned high = Byte();
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

std::uint32_t WakeAnswer::Dword()
{
    std::uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8)
        value |= static_cast<std::uint32_t>(Byte()) << shift;
    return value;
}

bool WakeAnswer::Has(int offset, int size) const
{
    // The buffer bound is needed as well because length is a byte and can hold more than the
    // buffer does. With length 5, offset 4 has room for a byte but not for a word.
    return offset >= 0 && size >= 0 && offset + size <= length && offset + size <= WAKE_BUFFER_SIZE;
}

std::optional<std::uint8_t> WakeAnswer::ByteAt(int offset) const
{
    if (!Has(offset, 1))
        return std::nullopt;
    return data[offset];
}

std::optional<std::int16_t> WakeAnswer::WordAt(int offset) const
{
    if (!Has(offset, 2))
        return std::nullopt;
    // GetWord advances only this call's own copy of offset.
    return GetWord(data, offset);
}

std::optional<std::uint16_t> WakeAnswer::UwordAt(int offset) const
{
    const std::optional<std::int16_t> word = WordAt(offset);
    if (!word)
        return std::nullopt;
    return static_cast<std::uint16_t>(*word);
}

std::optional<std::uint32_t> WakeAnswer::DwordAt(int offset) const
{
    if (!Has(offset, 4))
        return std::nullopt;
    return GetDword(data, offset);
}
