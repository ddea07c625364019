// The values a store reads back, checked in one place for every backend: each as the controller can give
// it, or the row is not taken. A record is stored as its packed time (a column of its own, the key) and
// the ring's bytes after the time; a row kept from an older version whose bytes disagree with its time
// holds the record whole.
#pragma once

#include "ArchiveStorage.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>

// The bytes a record's row keeps beside its time: the record without its first four (the big-endian time).
inline constexpr int kStoredRecordTail = kArchRecordSize - 4;

// The bytes a record's row keeps (kStoredRecordTail of them, from the returned address on).
inline const std::uint8_t *StoredRecordTail(const StoredRecord &record)
{
    return record.bytes.data() + (kArchRecordSize - kStoredRecordTail);
}

// The record of a row: its time and the ring's bytes after it, or the whole record as an older version
// kept it. None when any value is out of range or `stored` holds neither 14 nor 18 bytes.
std::optional<StoredRecord> StoredRecordOf(qint64 time, qint64 slot, qint64 mode, const QByteArray &stored);

// What a failed record row is called in the store's "damaged" message.
QString StoredRecordRejection(qint64 slot, qint64 mode);

// The columns of a rings row before newest_slot, in the table's order: running, loop_mode, period, fills,
// start_time, start_index, free_slot.
inline constexpr int kStoredMarkColumns = 7;

// A rings row as read.
struct StoredMarkRow {
    std::array<qint64, kStoredMarkColumns> header{}; // the first kStoredMarkColumns columns
    bool hasNewest = false;                           // newest_slot is not NULL
    qint64 newestSlot = 0;
    QByteArray newestRecord; // the 18 bytes as the ring holds them: no column of the row holds their time
    qint64 newestMode = 0;
};

// The mark the row stands for, or none with `rejected` naming the column and its value out of range.
std::optional<RingMark> StoredMarkOf(const StoredMarkRow &row, QString &rejected);

// The message of a mark not taken: the store's name, the controller and loop, and what was out of range.
QString StoredMarkRejection(const QString &store, std::uint16_t serial, int loop, const QString &rejected);

// Puts a settings slot's row into the archive's image; false when the slot or its size is out of range
// (the image is left as it was).
bool PutStoredSettingsSlot(qint64 slot, const QByteArray &bytes, SettingsArchive &archive);

// What a failed settings slot row is called in the store's "damaged" message.
QString StoredSettingsSlotRejection(qint64 slot);
