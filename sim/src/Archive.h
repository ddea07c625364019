// The archive memory of a loop: settings slots at offsets 0..255, the data ring of 18-byte records after.
#pragma once

#include "km3040/State.h"

#include <array>
#include <cstdint>

namespace km3040 {

// What one data record holds before it is packed.
struct Sample {
    std::array<std::int16_t, 9> channels{}; // 0.1 °C, or kSensorFault / kNoValue
    std::int16_t actuator = 0;              // 0.1 s
    std::uint16_t flow = 0;                 // 0.1 m3/h
    bool relay = false;
    bool alter = false;
    bool dryRun = false;   // set = sensor alarm
    bool pressure = false; // set = sensor alarm
};

// The 18 bytes of a record; its time is big-endian.
void EncodeRecord(std::uint32_t packedTime, const Sample &sample, std::uint8_t *out);
std::uint8_t *RingSlot(LoopArchive &archive, int slot);
const std::uint8_t *RingSlot(const LoopArchive &archive, int slot);
// The free slot, searched from the header's start index as the program does; -1 when there is none.
int FindFreeSlot(const LoopArchive &archive);
// Writes at the free slot, moves the free mark on and counts a completed fill of the ring.
void AppendRecord(LoopArchive &archive, std::uint32_t packedTime, const Sample &sample);
// Erases the data ring: empty from slot 0 on, nothing filled.
void ClearDataArchive(LoopArchive &archive, std::uint32_t startTime);

// A settings slot: little-endian time, then the parameters in memory order.
void WriteSettingsSlot(LoopArchive &archive, int slot, std::uint32_t packedTime, const LoopParams &params);
// Stores a new settings record in the slot below the newest one (slot 3 first), so that the records
// run from the newest upward.
void StoreSettingsRecord(LoopArchive &archive, std::uint32_t packedTime, const LoopParams &params);

// A running archive records at whole multiples of its period on the controller's clock: the last such
// moment at or before time.
LocalTime LastRecordTime(LocalTime time, int period);

// Keeps the header in step with the loop's parameters: period, whether it runs and the loop mode.
void SyncArchiveHeader(Loop &loop, int loopIndex, std::uint32_t now);

} // namespace km3040
