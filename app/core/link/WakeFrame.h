// WAKE frames as the program handles them: a request being packed, an answer being read, a frame
// dropped off the line, and the byte packing they share.
#pragma once

#include "WakeCodes.h"

#include <cstdint>
#include <optional>

// --- Packing. Words travel low byte first; a word read back is signed 16-bit. ---
// Writes past the 128-byte buffer are dropped, reads past it give 0.
void PutByte(std::uint8_t value, std::uint8_t *buffer, std::uint8_t &position);
void PutWord(std::uint16_t value, std::uint8_t *buffer, std::uint8_t &position);
std::uint8_t GetByte(const std::uint8_t *buffer, int &position);
std::int16_t GetWord(const std::uint8_t *buffer, int &position);
std::uint32_t GetDword(const std::uint8_t *buffer, int &position);

struct WakeRequest {
    std::uint8_t data[WAKE_BUFFER_SIZE] = {};
    std::uint8_t length = 0; // the packing position: the data length once packed

    WakeRequest &Byte(std::uint8_t value);
    WakeRequest &Word(std::uint16_t value);
};

struct WakeAnswer {
    std::uint8_t command = 0;
    std::uint8_t length = 0; // the data bytes that arrived
    std::uint8_t data[WAKE_BUFFER_SIZE] = {};
    int position = 0; // read position of the sequential getters

    // Sequential reading from position, for answers whose length the exchange has checked. A byte
    // beyond the length reads as 0: where a short answer is possible, ask Has or use the ...At getters.
    std::uint8_t Byte();
    std::int16_t Word();
    std::uint16_t Uword() { return static_cast<std::uint16_t>(Word()); }
    std::uint32_t Dword();

    // Whether the size bytes from offset arrived. A field beyond them is missing (shown "--"), not 0.
    bool Has(int offset, int size) const;
    // The field at offset, or nothing when any of its bytes did not arrive.
    std::optional<std::uint8_t> ByteAt(int offset) const;
    std::optional<std::int16_t> WordAt(int offset) const;
    std::optional<std::uint16_t> UwordAt(int offset) const;
    std::optional<std::uint32_t> DwordAt(int offset) const;
};

// A frame taken off the line that is no exchange's answer.
enum class DropReason {
    Stale,      // left from an earlier exchange (a late answer, a frame's tail), or from another address
    Echo,       // the request itself, sent back by an adapter that echoes
    LateAnswer, // the answer to the request whose receive gave up: the link delay was measured on it
};
struct DroppedFrame {
    WakeAnswer frame; // cut frames hold what arrived
    DropReason reason = DropReason::Stale;
    int lateMs = 0; // LateAnswer: how long after its request it came (at the latest)
};
