// The settings archive of a loop: four slots in its archive memory, each a dated copy of the loop's
// parameter set. Read, sorted out (which slots hold records, which is the newest) and unpacked.
#pragma once

#include "LoopArchive.h"
#include "LoopParams.h"
#include "Transfer.h"

#include <vector>

class SerialLine;

// Reads the loop's four slots into its own archive and rebuilds the slot table. Both blocks must
// arrive: a failed read leaves the archive as it was (image and table alike). Blocking. The result is
// of Operation::SettingsArchiveRead with the failed block's code; an export words its failure as
// Operation::SettingsArchiveExportRead.
TransferResult ReadSettingsArchive(SerialLine &line, int loop, SettingsArchive &archive);
// Sorts out the slots of `image`: times, types, the record count and the newest slot. A slot whose time
// is 0, 0xFFFFFFFF or no date is empty; equal times keep the lower slot as the newest.
void RebuildSlotTable(int loop, SettingsArchive &archive);
// The parameter set stored in a slot (0..3), in the controller's memory order.
LoopParams DecodeSettingsRecord(const SettingsArchive &archive, int slot);
// The slots holding records in the order the exports list them: the newest first, then upward round
// the four slots. Empty slots are passed over, so a gap between records never shows an empty slot.
std::vector<int> SettingsRecordOrder(const SettingsArchive &archive);
