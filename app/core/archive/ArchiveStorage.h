// What an archive store holds and the calls every store answers: the records of the controllers' data
// archives kept beyond their rings, the settings archive's slots, per loop the mark of where its ring
// stood at the last harvest, and per record whether the centre has confirmed it. A site's store is a
// SQLite database in a folder (ArchiveStore); a fleet's, a PostgreSQL database (PostgresArchiveStore),
// where each controller is known by its site too. OpenArchiveStorage opens either from the text of
// --store or the window's StoreFolder.
#pragma once

#include "LoopArchive.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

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
    int freeSlot = 0;                   // the free slot after the newest record
    std::optional<StoredRecord> newest; // the record before it; none in an empty ring
};

// What one harvest of a loop brings to the store.
struct LoopHarvest {
    int loop = 0;
    RingMark mark;
    std::vector<StoredRecord> records;       // new ones, oldest first; ones the store holds are passed over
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
    PackedTime keyTime = 0; // the row's time in the store: MarkAtCentre finds the row by it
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

// The calls of a store, each with the same contract in every backend. A failed call sets Error(),
// which names the store (never with a password); none leaves part of a write behind.
class ArchiveStorage {
  public:
    virtual ~ArchiveStorage() = default;

    virtual QString Error() const = 0;
    // Reads what the store holds through once; false with Error() set when any of it is damaged.
    virtual bool Verify() = 0;

    // Every place at which the store holds a controller with this serial number, in the order of their
    // lines and addresses.
    virtual std::vector<ControllerPlace> Places(std::uint16_t serial) = 0;
    // Gives the place's line and address to what the store holds of its serial number without a line,
    // when the serial number is known nowhere else. False (Error() set) when the store cannot be written.
    virtual bool ClaimUnplaced(const ControllerPlace &place) = 0;

    virtual MarkLookup Mark(const ControllerPlace &place, int loop) = 0;
    // Adds the harvest of a controller in one transaction: all of it or, on failure, nothing. Answers the
    // number of records that were new to the store; -1 on failure.
    virtual int Save(const ControllerHarvest &harvest) = 0;

    // Each read below answers nothing, with Error() set, when any step of it failed or any value read
    // is out of range: never a part of the rows.
    // Records of a loop from..to (packed times, inclusive), oldest first.
    virtual std::optional<std::vector<StoredRecord>> Records(const ControllerPlace &place, int loop,
                                                             PackedTime from, PackedTime to) = 0;
    // The loop's `count` newest records, oldest first.
    virtual std::optional<std::vector<StoredRecord>> NewestRecords(const ControllerPlace &place, int loop,
                                                                   int count) = 0;
    // Nothing with Error() empty when the store holds no such controller.
    virtual std::optional<StoredIdentity> Identity(const ControllerPlace &place) = 0;
    // The settings archive as the controller held it last at or before `to`: per slot the newest record.
    virtual std::optional<SettingsArchive> Settings(const ControllerPlace &place, int loop,
                                                    PackedTime to) = 0;

    // Up to `count` records the centre has not confirmed, of one controller or (none) of all, ordered by
    // controller, loop and time. Empty with Error() set when the store cannot be read or a row of them
    // is damaged (a row passed over would hold back every push behind it).
    virtual std::vector<UnsentRecord> NotAtCentre(const std::optional<ControllerPlace> &place, int count) = 0;
    // Notes that the centre confirmed the records, in one transaction; false (Error() set, nothing
    // noted) on failure.
    virtual bool MarkAtCentre(const std::vector<UnsentRecord> &records) = 0;

    // A store of many sites keeps each controller under its site; the calls above mean the site chosen
    // last (the one it was opened for). A store of one site keeps no names and answers none.
    virtual QStringList Sites(std::uint16_t /*serial*/) { return {}; }
    virtual void ChooseSite(const QString & /*site*/) {}
    // Whether the store keeps controllers per site: a harvest into it must name its site.
    virtual bool KeepsSites() const { return false; }
};

// An open store, or why none could be opened (naming the store, never with its password).
struct OpenedStorage {
    std::unique_ptr<ArchiveStorage> store;
    QString error;
};

// Whether the text of --store (or StoreFolder) names a PostgreSQL database: a postgresql:// or
// postgres:// URI. Anything else is a folder.
bool IsDatabaseUri(const QString &store);
// How a store is named in messages: a folder in the platform's spelling, a URI without any password.
QString StorageName(const QString &store);
// Whether a store exists to be read: the folder's database file, or any database URI (its server says).
bool StorageExists(const QString &store);

// Opens the store --store names: a folder's SQLite store, or a PostgreSQL database for the site (empty:
// chosen later with ChooseSite, for reading). A URI that carries a password is refused: the process
// list and the settings file would show it; it belongs in the password file (~/.pgpass or PGPASSFILE).
OpenedStorage OpenArchiveStorage(const QString &store, StoreAccess access, const QString &site = {});

// For a store of many sites opened without one: takes the one site at which the serial number is known.
// False, with `refusal` listing them, when it is known at several (or saying why the store could not
// be read); true otherwise.
bool ChooseSiteOf(ArchiveStorage &store, std::uint16_t serial, QString &refusal);
