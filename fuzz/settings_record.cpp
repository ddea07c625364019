// The settings archive over any bytes: the slot table of any four slots (times that are no date,
// equal times, any mode byte) and the parameter sets unpacked from them, for any loop; and the read
// through the exchange, which takes the archive over only when both blocks arrived.
//
// Input: the loop byte, then the bytes of the four slots (missing ones are 0); the same bytes after
// the loop byte are also the scripted answers of the read.
#include "ScriptedLine.h"
#include "SettingsArchive.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool holds)
{
    if (!holds)
        std::abort();
}

bool SameTable(const SettingsArchive &a, const SettingsArchive &b)
{
    return a.image == b.image && a.slotTime == b.slotTime && a.slotType == b.slotType &&
           a.newestSlot == b.newestSlot && a.recordCount == b.recordCount;
}

void CheckTable(int loop, const SettingsArchive &archive)
{
    int used = 0;
    for (int slot = 0; slot < kSettingsSlots; ++slot) {
        const auto s = static_cast<std::size_t>(slot);
        Check(archive.slotType[s] <= 3);
        if (archive.slotType[s] == 0)
            continue;
        ++used;
        Check(archive.slotTime[s].isValid());
        Check(loop != 2 || archive.slotType[s] == 3);
        // The newest is never earlier than another record, and an equal time keeps the lower slot.
        const QDateTime &newest = archive.slotTime[archive.newestSlot];
        Check(!(newest < archive.slotTime[s]));
        Check(!(newest == archive.slotTime[s] && slot < archive.newestSlot));
    }
    Check(archive.recordCount == used && archive.newestSlot < kSettingsSlots);
    const std::vector<int> order = SettingsRecordOrder(archive);
    Check(static_cast<int>(order.size()) == used);
    Check(order.empty() || order.front() == archive.newestSlot);
    for (int slot : order)
        Check(archive.slotType[static_cast<std::size_t>(slot)] != 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *input, std::size_t size)
{
    if (size == 0)
        return 0;
    const int loop = input[0] % 4; // 3: a loop index the controller does not have
    SettingsArchive archive;
    std::memcpy(archive.image.data(), input + 1, std::min<std::size_t>(size - 1, archive.image.size()));
    RebuildSlotTable(loop, archive);
    CheckTable(loop, archive);
    for (int slot = -1; slot <= kSettingsSlots; ++slot)
        (void)DecodeSettingsRecord(archive, slot);

    SerialLine &line = ScriptLine(input + 1, size - 1);
    SettingsArchive read = archive;
    if (ReadSettingsArchive(line, loop, read).ok)
        CheckTable(loop, read);
    else
        Check(SameTable(read, archive)); // a failed read takes nothing over
    return 0;
}
