/*
 * Packs a loop's samples and parameters into its archive memory and keeps the header that goes
 * with it. AppendRecord looks up the slot marked kFreeSlot, writes the record over the mark and
 * marks the next slot, so the mark alone tells where the ring continues. ClearDataArchive sets the
 * first mark at slot 0. Settings records take a separate path into their own slots, filled
 * downward, where the timestamps show which is newest. RingSlot and WriteSettingsSlot do not check
 * slot numbers.
 */
#include "Archive.h"

#include "Bytes.h"
#include "Params.h"

#include <algorithm>
#include <cstring>

namespace km3040 {
namespace {

// A 9-bit channel in half degrees; the two lowest negative patterns are the markers.
void EncodeChannel(std::int16_t tenths, std::uint8_t &low, bool &ninth)
{
    if (tenths == kSensorFault || tenths == kNoValue) {
        low = tenths == kSensorFault ? 0x00 : 0x01;
        ninth = true;
        return;
    }
    // Adding 2 before the division rounds to the nearest half degree: 213 gives 43 (21.5 °C), -213
    // gives -43, stored as 0xD5 with the ninth bit set. The range stops at -254 because -256 and
    // -255 have the bit patterns of the two markers.
    const int halves = std::clamp((tenths >= 0 ? tenths + 2 : tenths - 2) / 5, -254, 255);
    low = static_cast<std::uint8_t>(halves & 0xFF);
    ninth = halves < 0;
}

bool SlotInUse(const LoopArchive &archive, int slot)
{
    // Erased memory reads as 0xFFFFFFFF. Requiring a valid date as well lets StoreSettingsRecord
    // dereference UnpackTime without a check.
    const std::uint32_t time = LittleEndianAt(&archive.memory[slot * kSettingsSlotSize]);
    return time != 0 && time != 0xFFFFFFFF && UnpackTime(time).has_value();
}

} // namespace

void EncodeRecord(std::uint32_t packedTime, const Sample &sample, std::uint8_t *out)
{
    // Byte 0 is the top byte of the time, which reaches the value of kFreeSlot only for dates in
    // 2107, so a record is not mistaken for the mark.
    PutBigEndian(packedTime, out);
    std::uint8_t ninthBits = 0;
    for (int k = 0; k < 8; ++k) {
        bool ninth = false;
        EncodeChannel(sample.channels[k], out[4 + k], ninth);
        ninthBits |= static_cast<std::uint8_t>(ninth << k);
    }
    out[12] = ninthBits;
    bool ninth8 = false;
    EncodeChannel(sample.channels[8], out[13], ninth8);
    // The actuator time is 15-bit two's complement, leaving the top bit of byte 15 for channel 8's
    // ninth bit.
    const auto actuator =
        static_cast<std::uint16_t>(std::clamp<int>(sample.actuator, -16384, 16383) & 0x7FFF);
    out[14] = static_cast<std::uint8_t>(actuator & 0xFF);
    out[15] = static_cast<std::uint8_t>((actuator >> 8) | (ninth8 << 7));
    // Flow has 11 bits, the upper three sharing byte 17 with the flags: 300 (0x12C) with only the
    // relay on gives 0x2C, 0x09.
    const unsigned flow = std::min<unsigned>(sample.flow, 2047);
    out[16] = static_cast<std::uint8_t>(flow & 0xFF);
    out[17] = static_cast<std::uint8_t>((flow >> 8) | sample.relay << 3 | sample.alter << 4 |
                                        sample.dryRun << 5 | sample.pressure << 6);
}

std::uint8_t *RingSlot(LoopArchive &archive, int slot)
{
    return &archive.memory[kSettingsArchiveSize + slot * kArchiveRecordSize];
}

const std::uint8_t *RingSlot(const LoopArchive &archive, int slot)
{
    return &archive.memory[kSettingsArchiveSize + slot * kArchiveRecordSize];
}

int FindFreeSlot(const LoopArchive &archive)
{
    const int start = archive.header.startIndex % kArchiveRecords;
    for (int step = 0; step < kArchiveRecords; ++step) {
        const int slot = (start + step) % kArchiveRecords;
        if (RingSlot(archive, slot)[0] == kFreeSlot)
            return slot;
    }
    return -1;
}

void AppendRecord(LoopArchive &archive, std::uint32_t packedTime, const Sample &sample)
{
    int slot = FindFreeSlot(archive);
    if (slot < 0)
        slot = archive.header.startIndex % kArchiveRecords;
    EncodeRecord(packedTime, sample, RingSlot(archive, slot));
    const int next = (slot + 1) % kArchiveRecords;
    // Back at the start index the ring is full once more; the count stays at 255 instead of
    // wrapping to 0.
    if (next == archive.header.startIndex && archive.header.fills < 255)
        ++archive.header.fills;
    // The mark costs the oldest record once the ring is full, so at most kArchiveRecords - 1
    // records are held.
    std::memset(RingSlot(archive, next), kErased, kArchiveRecordSize);
    RingSlot(archive, next)[0] = kFreeSlot;
}

void ClearDataArchive(LoopArchive &archive, std::uint32_t startTime)
{
    std::fill(archive.memory.begin() + kSettingsArchiveSize, archive.memory.end(), kErased);
    archive.header.fills = 0;
    archive.header.startIndex = 0;
    archive.header.startTime = startTime;
    RingSlot(archive, 0)[0] = kFreeSlot;
}

void WriteSettingsSlot(LoopArchive &archive, int slot, std::uint32_t packedTime, const LoopParams &params)
{
    std::vector<std::uint8_t> bytes;
    Writer out(bytes);
    out.Dword(packedTime);
    PackParams(params, SettingsLayout(), out);
    out.Byte(0); // spare
    // The copy has no bound: time, packed parameters and spare byte must fit in kSettingsSlotSize
    // or they run into the next slot.
    std::copy(bytes.begin(), bytes.end(), archive.memory.begin() + slot * kSettingsSlotSize);
}

void StoreSettingsRecord(LoopArchive &archive, std::uint32_t packedTime, const LoopParams &params)
{
    int newest = -1;
    LocalTime newestTime{};
    for (int slot = 0; slot < kSettingsSlots; ++slot) {
        if (!SlotInUse(archive, slot))
            continue;
        const LocalTime time = *UnpackTime(LittleEndianAt(&archive.memory[slot * kSettingsSlotSize]));
        if (newest < 0 || newestTime < time) {
            newest = slot;
            newestTime = time;
        }
    }
    // One slot down, wrapping from 0 to 3: successive records go to 3, 2, 1, 0 and 3 again,
    // replacing the oldest.
    const int slot = newest < 0 ? kSettingsSlots - 1 : (newest + kSettingsSlots - 1) % kSettingsSlots;
    WriteSettingsSlot(archive, slot, packedTime, params);
}

LocalTime LastRecordTime(LocalTime time, int period)
{
    // With period 900, 10:07:30 becomes 10:00:00. The period must not be 0.
    return time - std::chrono::seconds{time.time_since_epoch().count() % period};
}

void SyncArchiveHeader(Loop &loop, int loopIndex, std::uint32_t now)
{
    ArchiveHeader &header = loop.archive.header;
    const bool channelOn = (loop.params.mode & 0x0F) != 0;
    header.period = loop.params.t_arc;
    header.loopMode = channelOn ? static_cast<std::uint8_t>(TypeOfLoop(loopIndex, loop.params) + 1) : 0;
    const bool running = loop.params.t_arc > 0;
    // Set only when recording starts with no start time defined, so stopping and restarting keeps
    // the earlier one.
    if (running && !header.running && header.startTime == 0)
        header.startTime = now;
    header.running = running;
}

} // namespace km3040
