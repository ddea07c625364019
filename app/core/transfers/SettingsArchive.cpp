#include "SettingsArchive.h"

#include "Archive.h"

#include <cstring>

namespace {

constexpr int kModeOffset = 4; // the parameter set follows the slot's time

const std::uint8_t *SlotBytes(const SettingsArchive &archive, int slot)
{
    return archive.image.data() + slot * kSettingsSlotSize;
}

// The slot's little-endian time.
PackedTime SlotPackedTime(const SettingsArchive &archive, int slot)
{
    const std::uint8_t *bytes = SlotBytes(archive, slot);
    return bytes[0] | static_cast<PackedTime>(bytes[1]) << 8 | static_cast<PackedTime>(bytes[2]) << 16 |
           static_cast<PackedTime>(bytes[3]) << 24;
}

} // namespace

TransferResult ReadSettingsArchive(SerialLine &line, int loop, SettingsArchive &archive)
{
    std::array<std::uint8_t, kSettingsArchiveSize> image{};
    for (int offset = 0; offset < kSettingsArchiveSize; offset += kArchBlockSize)
        if (const ExchangeResult block =
                ReadArchBlock(line, loop, offset, kArchBlockSize, image.data() + offset);
            !block.ok)
            return Failed(Operation::SettingsArchiveRead, block.code, block.command);
    archive.image = image;
    RebuildSlotTable(loop, archive);
    return Succeeded(Operation::SettingsArchiveRead);
}

void RebuildSlotTable(int loop, SettingsArchive &archive)
{
    archive.recordCount = 0;
    archive.newestSlot = 0;
    for (int slot = 0; slot < kSettingsSlots; ++slot) {
        const auto s = static_cast<std::size_t>(slot);
        archive.slotType[s] = 0;
        archive.slotTime[s] = QDateTime();
        const PackedTime time = SlotPackedTime(archive, slot);
        const std::optional<QDateTime> decoded =
            time == 0 || time == 0xFFFFFFFF ? std::nullopt : DecodePackedTime(time);
        if (!decoded)
            continue;
        LoopParams modeOnly;
        modeOnly.mode = SlotBytes(archive, slot)[kModeOffset];
        archive.slotTime[s] = *decoded;
        archive.slotType[s] = SettingsSlotTypeOf(LoopKindOf(loop, modeOnly));
        const bool newer = archive.recordCount == 0 || archive.slotTime[archive.newestSlot] < *decoded;
        if (newer)
            archive.newestSlot = static_cast<std::uint8_t>(slot);
        ++archive.recordCount;
    }
}

LoopParams DecodeSettingsRecord(const SettingsArchive &archive, int slot)
{
    if (slot < 0 || slot >= kSettingsSlots)
        return {};
    return UnpackMemoryOrder(SlotBytes(archive, slot) + kModeOffset);
}

std::vector<int> SettingsRecordOrder(const SettingsArchive &archive)
{
    std::vector<int> order;
    if (archive.recordCount == 0)
        return order;
    for (int k = 0; k < kSettingsSlots; ++k) {
        const int slot = (archive.newestSlot + k) % kSettingsSlots;
        if (archive.slotType[static_cast<std::size_t>(slot)] != 0)
            order.push_back(slot);
    }
    return order;
}
