// A serial line for fuzzing the answer decoders: TxFrame takes every request, RxFrame hands out the
// answers that the fuzzer's input describes, one after another. Linking this replaces the library's
// TxFrame and RxFrame in the fuzzer.
//
// Each answer in the input: a shape byte, then a length byte and that many data bytes. Shape bit 0:
// the receive fails; bit 1: the answer carries the command in the byte after the shape instead of
// the one asked for. A length above the caller's 128 bytes fails like the library's receive does.
// When the input runs out, every receive fails.
#pragma once

#include <cstddef>
#include <cstdint>

void ScriptLine(const std::uint8_t *input, std::size_t size);
