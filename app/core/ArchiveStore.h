// The archive store: the data archives of a site's controllers kept beyond their rings, in a SQLite
// database in a folder. One row per record keyed by the controller's place, loop and record time; the
// settings archive's slots beside them; per loop the mark of where its ring stood at the last harvest, so
// that the next one asks only for what is new; and per record whether the centre has confirmed it.
#pragma once

#include "LoopArchive.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

struct sqlite3;

// The packed value of a wall-clock time (the inverse of DecodePackedTime). Packed values order as
// the times they stand for; a time before 2000 packs as 0, one beyond 2119 as the highest value.
PackedTime PackTime(const QDateTime &time);

// One ring slot as the controller wrote it.
struct StoredRecord {
    int slot = 0;
    std::array<std::uint8_t, kArchRecordSize> bytes{};
    int mode = 1; // the archive mode it was recorded in: 1 heating, 2 ventilation, 3 hot water

    PackedTime Time() const // big-endian in the record
    {
        return PackedTime{bytes[0]} << 24 | PackedTime{bytes[1]} << 16 | PackedTime{bytes[2]} << 8 | bytes[3];
    }
    bool operator==(const StoredRecord &) const = default;
};

// A temperature in tenths as degrees; none for a sensor fault or no value.
std::optional<double> StoredDegrees(std::int16_t tenths);

// The record as the ring's decoding gives it; `now` stands in for a time that is no date.
ArchRecord DecodeStoredRecord(const StoredRecord &stored, const QDateTime &now);

// Where a loop's ring stood when it was last harvested.
struct RingMark {
    ArchHeader header;
    int freeSlot = 0;                                 // the free slot after the newest record
    std::optional<StoredRecord> newest;               // the record before it; none in an empty ring
};

// What one harvest of a loop brings to the store.
struct LoopHarvest {
    int loop = 0;
    RingMark mark;
    std::vector<StoredRecord> records;      // new ones, oldest first; ones the store holds are passed over
    std::optional<SettingsArchive> settings; // when it was read
};

// Which controller of a site the store means: its serial number, and the site's line and the network
// address it answers at. Two controllers that share a serial number on two lines (or addresses) are two
// to the store. No line: records of a harvest that named none (and those kept before the store knew
// lines), which the first harvest that names one takes over.
struct ControllerPlace {
    ControllerPlace(std::uint16_t serialNumber = 0, QString lineName = {}, int lineAddress = 0)
        : serial(serialNumber), line(std::move(lineName)), address(lineAddress)
    {
    }
    std::uint16_t serial;
    QString line;    // the site file's name of the line; empty when none was named
    int address = 0; // 0: the line sends no address
    bool operator==(const ControllerPlace &) const = default;
};

struct ControllerHarvest {
    std::uint16_t serial = 0;
    QString line; // where the controller was harvested (ControllerPlace)
    int address = 0;
    QString version;
    QString comment;
    std::vector<LoopHarvest> loops;

    ControllerPlace Place() const { return {serial, line, address}; }
};

// A stored record that the centre has not confirmed yet.
struct UnsentRecord {
    ControllerPlace place;
    int loop = 0;
    StoredRecord record;
};

// What the store holds of a controller for an export.
struct StoredIdentity {
    QString version;
    QString comment;
};

// A loop's mark as the store holds it.
struct MarkLookup {
    bool ok = false;              // false: the store could not be read (Error() says why)
    std::optional<RingMark> mark; // none when the store holds none, or holds one out of range
    QString rejected;             // why a held mark was not taken (naming the store): read the ring whole
};

// Opening for a harvest makes what is missing; opening for reading changes nothing on the disk.
enum class StoreAccess { ReadWrite, ReadOnly };

class ArchiveStore {
  public:
    ArchiveStore() = default;
    ~ArchiveStore();
    ArchiveStore(const ArchiveStore &) = delete;
    ArchiveStore &operator=(const ArchiveStore &) = delete;

    // The database's file in the store's folder.
    static QString DatabasePath(const QString &folder);

    // Opens the store in the folder; ReadWrite makes folder and database when missing. An older version's
    // store is brought up to date either way, in one transaction: wholly or, on failure, not at all;
    // ReadOnly reads one that this user may not write as it stands. A file that is neither an empty
    // database nor a store of this program is refused and left as it was. False with Error() set
    // (naming the database) when it cannot be opened.
    bool Open(const QString &folder, StoreAccess access = StoreAccess::ReadWrite);
    // Every message names the database; a damaged one reads "Хранилище повреждено: …".
    QString Error() const { return error_; }
    // Reads the whole database through once; false with Error() set when any page of it is damaged.
    bool Verify();

    // Every place at which the store holds a controller with this serial number, in the order of their
    // lines and addresses.
    std::vector<ControllerPlace> Places(std::uint16_t serial);
    // Gives the place's line and address to what the store holds of its serial number without a line,
    // when the serial number is known nowhere else: the first harvest that names the line goes on from
    // the marks kept without one. False (Error() set) when the store cannot be written.
    bool ClaimUnplaced(const ControllerPlace &place);

    MarkLookup Mark(const ControllerPlace &place, int loop);
    // Adds the harvest of a controller in one transaction: all of it or, on failure, nothing.
    // Answers the number of records that were new to the store; -1 on failure.
    int Save(const ControllerHarvest &harvest);

    // Each read below answers nothing, with Error() set, when any step of it failed or any value read
    // is out of range: never a part of the rows.
    // Records of a loop from..to (packed times, inclusive), oldest first.
    std::optional<std::vector<StoredRecord>> Records(const ControllerPlace &place, int loop, PackedTime from,
                                                     PackedTime to);
    // The loop's `count` newest records, oldest first.
    std::optional<std::vector<StoredRecord>> NewestRecords(const ControllerPlace &place, int loop, int count);
    // Nothing with Error() empty when the store holds no such controller.
    std::optional<StoredIdentity> Identity(const ControllerPlace &place);
    // The settings archive as the controller held it last at or before `to`: per slot the newest record.
    std::optional<SettingsArchive> Settings(const ControllerPlace &place, int loop, PackedTime to);

    // Up to `count` records the centre has not confirmed, of one controller or (none) of all, ordered by
    // controller, loop and time. Empty with Error() set when the store cannot be read.
    std::vector<UnsentRecord> NotAtCentre(const std::optional<ControllerPlace> &place, int count);
    // Notes that the centre confirmed the records, in one transaction; false (Error() set, nothing
    // noted) on failure.
    bool MarkAtCentre(const std::vector<UnsentRecord> &records);

  private:
    // This version's tables made in an empty database, or an older version's rows moved into them, in
    // one transaction; false (Error() set) with the database as it was.
    bool MakeTables(const QString &failed);
    // An older version's rows move to this version's tables, in the transaction the caller holds.
    bool MoveToThisVersion(qint64 version);
    // An older version's store that this user may not write, read through views of this version's shape.
    bool ShowAsThisVersion(qint64 version);
    bool SetVersion();
    bool Execute(const char *sql);
    bool Fail(const QString &what);
    bool Damaged(const QString &what);
    enum class Schema { Empty, Older, Ours, Foreign };
    struct StoredSchema {
        Schema schema;
        qint64 version; // PRAGMA user_version
    };
    std::optional<StoredSchema> ReadSchema();
    std::optional<StoredSchema> OpenAndReadSchema(const QString &uri, bool writing);
    bool OpenDatabase(const QString &uri, int flags);

    sqlite3 *db_ = nullptr;
    QString path_;
    QString error_;
    int failedCode_ = 0;          // the SQLite result code of the last failure
    bool readAsItStands_ = false; // an older version's store, through ShowAsThisVersion's views
};
