/*
 * Turns the column values of a stored row into records, ring marks and slots of the settings
 * image, and refuses a row that has a value out of range. Integers arrive as 64-bit values and
 * those to be narrowed are range-checked first, so a bad one fails instead of wrapping into a
 * plausible one. StoredRecordOf and StoredMarkOf build their result locally and hand it over
 * complete, while PutStoredSettingsSlot writes into the caller's archive once its checks pass. The
 * rejection functions only word the messages.
 */
#include "StoredValues.h"

#include <algorithm>

namespace {

bool InRange(qint64 value, qint64 lowest, qint64 highest)
{
    return value >= lowest && value <= highest;
}

bool SlotInRange(qint64 slot)
{
    return InRange(slot, 0, kArchSlots - 1);
}

bool ModeInRange(qint64 mode)
{
    return InRange(mode, 1, 3); // heating, ventilation, hot water
}

bool TimeInRange(qint64 time)
{
    return InRange(time, 0, 0xFFFFFFFF);
}

} // namespace

std::optional<StoredRecord> StoredRecordOf(qint64 time, qint64 slot, qint64 mode, const QByteArray &stored)
{
    // Checked before the casts and shifts below: a time above 0xFFFFFFFF would lose its high bits
    // in the four bytes.
    if (!TimeInRange(time) || !SlotInRange(slot) || !ModeInRange(mode))
        return std::nullopt;
    StoredRecord record;
    if (stored.size() == kStoredRecordTail) {
        // The shifts are 24, 16, 8 and 0, so time 0x12345678 becomes the bytes 12 34 56 78; the 14
        // stored bytes then fill the record from byte 4 to its end.
        for (int k = 0; k < 4; ++k)
            record.bytes[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(time >> (24 - 8 * k));
        std::copy(stored.begin(), stored.end(), record.bytes.begin() + (kArchRecordSize - kStoredRecordTail));
    } else if (stored.size() == kArchRecordSize) {
        // A whole record keeps its own first four bytes: `time` is range-checked but not written
        // over them.
        std::copy(stored.begin(), stored.end(), record.bytes.begin());
    } else {
        return std::nullopt;
    }
    record.slot = static_cast<int>(slot);
    record.mode = static_cast<int>(mode);
    return record;
}

QString StoredRecordRejection(qint64 slot, qint64 mode)
{
    return QStringLiteral("запись со слотом %1, режимом %2 вне допустимого").arg(slot).arg(mode);
}

std::optional<RingMark> StoredMarkOf(const StoredMarkRow &row, QString &rejected)
{
    // Each value as the controller gives it.
    const struct {
        // The order must stay that of row.header and of the indexes 0 to 6 read at the end of this
        // function; a swapped line would check one column against another's bounds.
        const char *name;
        qint64 lowest, highest;
    } columns[kStoredMarkColumns] = {{"running", 0, 0xFF},          {"loop_mode", 0, 0xFF},
                                     {"period", -32768, 32767},     {"fills", 0, 0xFF},
                                     {"start_time", 0, 0xFFFFFFFF}, {"start_index", 0, kArchSlots - 1},
                                     {"free_slot", 0, kArchSlots - 1}};
    for (std::size_t k = 0; k < row.header.size(); ++k)
        if (!InRange(row.header[k], columns[k].lowest, columns[k].highest)) {
            rejected = QStringLiteral("%1 %2").arg(QLatin1String(columns[k].name)).arg(row.header[k]);
            return std::nullopt;
        }
    RingMark mark;
    // Without a newest record the newest fields of the row are neither checked nor used.
    if (row.hasNewest) {
        if (!SlotInRange(row.newestSlot)) {
            rejected = QStringLiteral("newest_slot %1").arg(row.newestSlot);
            return std::nullopt;
        }
        if (!ModeInRange(row.newestMode)) {
            rejected = QStringLiteral("newest_mode %1").arg(row.newestMode);
            return std::nullopt;
        }
        if (row.newestRecord.size() != kArchRecordSize) {
            rejected = QStringLiteral("newest_record");
            return std::nullopt;
        }
        StoredRecord newest;
        std::copy(row.newestRecord.begin(), row.newestRecord.end(), newest.bytes.begin());
        newest.slot = static_cast<int>(row.newestSlot);
        newest.mode = static_cast<int>(row.newestMode);
        mark.newest = newest;
    }
    // The bounds above make these casts keep their values: a period of -32768 to 32767 fits
    // std::int16_t exactly.
    mark.header.running = static_cast<std::uint8_t>(row.header[0]);
    mark.header.loopMode = static_cast<std::uint8_t>(row.header[1]);
    mark.header.period = static_cast<std::int16_t>(row.header[2]);
    mark.header.fills = static_cast<std::uint8_t>(row.header[3]);
    mark.header.startTime = static_cast<PackedTime>(row.header[4]);
    mark.header.startIndex = static_cast<std::uint16_t>(row.header[5]);
    mark.freeSlot = static_cast<int>(row.header[6]);
    return mark;
}

QString StoredMarkRejection(const QString &store, std::uint16_t serial, int loop, const QString &rejected)
{
    // Loops count from 0 in the code and from 1 in the message, so loop 0 reads as 1.
    return QStringLiteral("Хранилище %1: отметка кольца регулятора %2, контура %3 вне допустимого (%4), кольцо "
                          "читается целиком")
        .arg(store)
        .arg(serial)
        .arg(loop + 1)
        .arg(rejected);
}

bool PutStoredSettingsSlot(qint64 slot, const QByteArray &bytes, SettingsArchive &archive)
{
    if (!InRange(slot, 0, kSettingsSlots - 1) || bytes.size() != kSettingsSlotSize)
        return false;
    // Slots lie back to back, slot 0 at the image's start; the exact size check keeps the copy
    // from running into the next slot.
    std::copy(bytes.begin(), bytes.end(), archive.image.begin() + slot * kSettingsSlotSize);
    return true;
}

QString StoredSettingsSlotRejection(qint64 slot)
{
    return QStringLiteral("слот архива настроек %1 вне допустимого").arg(slot);
}
