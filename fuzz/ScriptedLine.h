// A line for fuzzing the answer decoders: its transport takes every request and hands out the answers
// that the fuzzer's input describes, one after another.
//
// Each answer in the input: a shape byte, then a length byte and that many data bytes. Shape bit 0:
// the receive fails; bit 1: the answer carries the command in the byte after the shape instead of
// the one asked for. A length above the caller's 128 bytes fails like the library's receive does.
// When the input runs out, every receive finds nothing.
#pragma once

#include "SerialLine.h"

#include <cstddef>
#include <cstdint>

// The line over this input's answers; the input must outlive the exchanges made on it.
SerialLine &ScriptLine(const std::uint8_t *input, std::size_t size);
