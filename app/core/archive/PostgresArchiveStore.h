// The archive store of a fleet: the archives of many sites' controllers in one PostgreSQL database, the
// same tables as a site's SQLite store with each controller keyed by its site too (serial numbers are
// written by engineers and repeat from site to site). Many agents write at once: each controller's
// harvest is one transaction, taken in turn per site and serial number, its rows added only when new.
#pragma once

#include "ArchiveStorage.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

struct pg_conn;
struct pg_result;

class PostgresArchiveStore : public ArchiveStorage {
  public:
    PostgresArchiveStore() = default;
    ~PostgresArchiveStore() override;
    PostgresArchiveStore(const PostgresArchiveStore &) = delete;
    PostgresArchiveStore &operator=(const PostgresArchiveStore &) = delete;

    // Connects to the database the URI names (its password from the password file, ~/.pgpass or
    // PGPASSFILE); ReadWrite makes the tables when the database holds none. A database holding other
    // tables, or this store at another version, is refused and left as it was. False with Error() set
    // (naming the store without its password) when it cannot be opened.
    bool Open(const QString &uri, StoreAccess access, const QString &site);

    QString Error() const override { return error_; }
    // The server keeps its own pages whole (and a fleet's tables are large): this only reads from each
    // table, so that a store this role cannot read is said before a harvest asks any line.
    bool Verify() override;
    std::vector<ControllerPlace> Places(std::uint16_t serial) override;
    bool ClaimUnplaced(const ControllerPlace &place) override;
    MarkLookup Mark(const ControllerPlace &place, int loop) override;
    int Save(const ControllerHarvest &harvest) override;
    std::optional<std::vector<StoredRecord>> Records(const ControllerPlace &place, int loop, PackedTime from,
                                                     PackedTime to) override;
    std::optional<std::vector<StoredRecord>> NewestRecords(const ControllerPlace &place, int loop,
                                                           int count) override;
    std::optional<StoredIdentity> Identity(const ControllerPlace &place) override;
    std::optional<SettingsArchive> Settings(const ControllerPlace &place, int loop, PackedTime to) override;
    std::vector<UnsentRecord> NotAtCentre(const std::optional<ControllerPlace> &place, int count) override;
    bool MarkAtCentre(const std::vector<UnsentRecord> &records) override;

    QStringList Sites(std::uint16_t serial) override;
    void ChooseSite(const QString &site) override { site_ = site; }
    bool KeepsSites() const override { return true; }

  private:
    // A query's outcome; frees itself.
    class Result;
    using Parameters = std::vector<std::optional<QByteArray>>; // text values; none is NULL
    Result Run(const char *sql, const Parameters &parameters = {});
    // Runs `work` in one transaction; a serialization failure or a deadlock the server broke runs it
    // again (twice at most), a lost connection is made again first. False (Error() set, nothing kept)
    // on failure.
    bool InTransaction(const QString &what, const std::function<bool()> &work);
    bool Fail(const QString &what);
    bool Fail(const QString &what, const Result &result);
    bool MakeSchema(bool writing);
    Parameters PlaceParameters(const ControllerPlace &place) const;
    std::optional<std::vector<StoredRecord>> RecordRows(const Result &result);

    pg_conn *connection_ = nullptr;
    QString name_; // the URI as messages show it
    QString site_;
    QString error_;
    QByteArray failedState_; // the SQLSTATE of the statement that failed last
};
