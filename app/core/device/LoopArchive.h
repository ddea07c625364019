// A loop's archives as the program keeps them: the data archive header, the image of the data ring,
// the table last built from it and the settings archive. Plain records; the rules are in Archive.h and
// SettingsArchive.h.
#pragma once

#include <QDateTime>
#include <array>
#include <cstdint>
#include <vector>

// --- The data ring: 3626 slots of 18 bytes; one slot is always the free one after the newest record. ---
inline constexpr int kArchSlots = 3626;
inline constexpr int kArchMaxRecords = kArchSlots - 1;
inline constexpr int kArchRecordSize = 18;
inline constexpr int kArchImageSize = kArchSlots * kArchRecordSize; // 65268 bytes
inline constexpr std::uint8_t kArchFreeMark = 0xE6;                 // byte 0 of the free slot
inline constexpr int kArchChannels = 9;

// --- The loop's archive memory as the block read addresses it: settings slots, then the ring. ---
inline constexpr int kArchBlockSize = 128;
inline constexpr int kArchBlockCount = 510; // the ring, the last block 116 bytes
inline constexpr int kSettingsSlots = 4;
inline constexpr int kSettingsSlotSize = 64;
inline constexpr int kSettingsArchiveSize = kSettingsSlots * kSettingsSlotSize; // memory offsets 0..255

// The controller's timestamp: a mixed-radix count (second 60, minute 60, hour 24, day 32, month 13,
// years since 2000). See DecodePackedTime.
using PackedTime = std::uint32_t;

// The 11-byte description of a loop's data archive.
struct ArchHeader {
    std::uint8_t running = 0;     // 0: archiving stopped
    std::uint8_t loopMode = 0;    // 0 off, 1 heating, 2 supply ventilation, 3 hot water
    std::int16_t period = 0;      // seconds between records
    std::uint8_t fills = 0;       // times the ring was filled completely
    PackedTime startTime = 0;     // when archiving began; 0 = not defined
    std::uint16_t startIndex = 0; // the slot where the current archiving began (valid: 0..3625)
};

// The data ring as it was read: byte k is byte 256 + k of the loop's archive memory, slot n at n * 18.
// Always kArchImageSize bytes.
using ArchImage = std::vector<std::uint8_t>;

// One data archive record decoded, for the table and the spreadsheet export alike.
struct ArchRecord {
    int slot = 0;   // ring slot 0..3625
    QDateTime time; // the record's time (wall clock); when the stored time is no date, the time of the build
    bool timeValid = false; // false: the stored time did not decode and `time` stands in for it
    // Temperatures in tenths of a degree, or the markers kThermoError (sensor fault) and kThermoNoValue.
    std::array<std::int16_t, kArchChannels> channels{};
    std::int16_t actuatorTime = 0; // tenths of a second
    std::uint16_t flow = 0;        // tenths of m3/h, 0..2047
    // Byte 17 of the record: bit 3 main relay on, bit 4 alternating relay on (shutters for ventilation),
    // bit 5 dry-running sensor alarm, bit 6 pressure sensor alarm. Bits 0..2 belong to the flow.
    std::uint8_t status = 0;

    bool StatusBit(int bit) const { return (status >> bit) & 1; }
};

// What a column of the data archive table shows of a record.
enum class ArchValue {
    Number,       // the running number 1..ArchCount
    Time,         // the record's date and time
    Channel,      // channels[index], a temperature or a marker
    ActuatorTime, // tenths of a second, one decimal
    StatusBit,    // bit `index` of status as 0 or 1
    SensorFlag,   // bit `index` of status as a sensor flag ("1" fine, "А" alarm)
    Flow,         // tenths of m3/h, one decimal
};

struct ArchColumn {
    const char *caption; // UTF-8, the table's row 0
    ArchValue value;
    int index = 0; // the channel or the status bit
};

// The data archive of a loop in time order, as the last build made it. Row r (1..archCount) of the
// table is records[r - 1]; the columns depend on `mode` (ArchColumns in Archive.h). The grid and the
// spreadsheet export both read it; cell texts are made on demand (ArchCellText).
struct ArchTable {
    int mode = 1;                // the effective archive mode: 1 heating, 2 ventilation, 3 hot water
    bool headerValid = true;     // false: the header named no slot, the table was left empty
    std::uint16_t archCount = 0; // ArchCount: records in use, 0..3625
    std::uint16_t archFirst = 0; // ArchFirst: the slot of the oldest record
    QDateTime archStartTime;     // ArchStartTime: the oldest record's time (the build time if none)
    std::vector<ArchRecord> records;
    ArchHeader header; // the header the table was built from: its export heads the records with it
};

// One loop's settings archive: four slots, each a dated copy of the loop's parameter set.
struct SettingsArchive {
    std::array<std::uint8_t, kSettingsArchiveSize> image{}; // the four slots as received
    std::array<QDateTime, kSettingsSlots> slotTime{};       // where slotType is not 0
    std::array<std::uint8_t, kSettingsSlots> slotType{};    // 0 empty, 1 heating, 2 ventilation, 3 hot water
    std::uint8_t newestSlot = 0;  // the slot with the latest time, where recordCount is not 0
    std::uint8_t recordCount = 0; // non-empty slots
};

// Everything the program holds of one loop's archives.
struct LoopArchive {
    ArchHeader header;
    ArchImage image = ArchImage(kArchImageSize, 0);
    ArchTable table;          // the last build; the export uses it as it is
    SettingsArchive settings; // this loop's own: reading another loop's leaves it alone
};
