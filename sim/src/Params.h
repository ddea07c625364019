// The loop parameter set in its three layouts: the two transfer parts and the settings-archive slot.
#pragma once

#include "Bytes.h"
#include "km3040/State.h"

#include <span>

namespace km3040 {

// Parameter numbers (positions in LoopParams) in the order each layout carries them.
std::span<const std::uint8_t> Part1Layout();    // CMD_PARAMS1_RD/WR, 40 bytes
std::span<const std::uint8_t> Part2Layout();    // CMD_PARAMS2_RD/WR, 19 bytes
std::span<const std::uint8_t> SettingsLayout(); // settings archive slot bytes 4..62, 59 bytes

int LayoutSize(std::span<const std::uint8_t> layout);
void PackParams(const LoopParams &params, std::span<const std::uint8_t> layout, Writer &out);
void UnpackParams(LoopParams &params, std::span<const std::uint8_t> layout, Reader &in);

} // namespace km3040
