// The archive store: the data archives of a site's controllers kept beyond their rings, in a SQLite
// database in a folder. One row per record keyed by the controller's place, loop and record time; the
// settings archive's slots beside them; per loop the mark of where its ring stood at the last harvest, so
// that the next one asks only for what is new; and per record whether the centre has confirmed it.
#pragma once

#include "ArchiveStorage.h"

#include <QString>
#include <optional>
#include <vector>

struct sqlite3;

class ArchiveStore : public ArchiveStorage {
  public:
    ArchiveStore() = default;
    ~ArchiveStore() override;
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
    QString Error() const override { return error_; }
    // Reads the whole database through once; false with Error() set when any page of it is damaged.
    bool Verify() override;

    // Every place at which the store holds a controller with this serial number, in the order of their
    // lines and addresses.
    std::vector<ControllerPlace> Places(std::uint16_t serial) override;
    // Gives the place's line and address to what the store holds of its serial number without a line,
    // when the serial number is known nowhere else: the first harvest that names the line goes on from
    // the marks kept without one. False (Error() set) when the store cannot be written.
    bool ClaimUnplaced(const ControllerPlace &place) override;

    MarkLookup Mark(const ControllerPlace &place, int loop) override;
    // Adds the harvest of a controller in one transaction: all of it or, on failure, nothing.
    // Answers the number of records that were new to the store; -1 on failure.
    int Save(const ControllerHarvest &harvest) override;

    // Each read below answers nothing, with Error() set, when any step of it failed or any value read
    // is out of range: never a part of the rows.
    // Records of a loop from..to (packed times, inclusive), oldest first.
    std::optional<std::vector<StoredRecord>> Records(const ControllerPlace &place, int loop, PackedTime from,
                                                     PackedTime to) override;
    // The loop's `count` newest records, oldest first.
    std::optional<std::vector<StoredRecord>> NewestRecords(const ControllerPlace &place, int loop, int count) override;
    // Nothing with Error() empty when the store holds no such controller.
    std::optional<StoredIdentity> Identity(const ControllerPlace &place) override;
    // The settings archive as the controller held it last at or before `to`: per slot the newest record.
    std::optional<SettingsArchive> Settings(const ControllerPlace &place, int loop, PackedTime to) override;

    // Up to `count` records the centre has not confirmed, of one controller or (none) of all, ordered by
    // controller, loop and time. Empty with Error() set when the store cannot be read or a row of them
    // is damaged.
    std::vector<UnsentRecord> NotAtCentre(const std::optional<ControllerPlace> &place, int count) override;
    // Notes that the centre confirmed the records, in one transaction; false (Error() set, nothing
    // noted) on failure.
    bool MarkAtCentre(const std::vector<UnsentRecord> &records) override;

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
