#include "ArchiveStore.h"

#include "Archive.h"
#include "ComData.h"
#include "Numbers.h"
#include "SettingsArchive.h"
#include "StoredValues.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>
#include <sqlite3.h>

namespace {

// 1: keyed by serial number alone; 2: by serial number, line and address, with the records the centre
// confirmed, and beside each record's bytes its time as text and its values decoded; 3: each controller
// once, under a number its rows refer to, and of a record its packed time and the ring's bytes after it.
constexpr int kSchemaVersion = 3;
// Another harvest (a second line of the same site) may hold the database for a moment.
constexpr int kBusyWaitMs = 10000;

// `site` is the site's name where a store holds several sites; a site's own store leaves it empty.
const char *const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS controllers(
  id INTEGER PRIMARY KEY,
  site TEXT NOT NULL DEFAULT '',
  serial INTEGER NOT NULL,
  line TEXT NOT NULL,
  address INTEGER NOT NULL,
  version TEXT NOT NULL,
  comment TEXT NOT NULL,
  harvested TEXT NOT NULL,
  UNIQUE(site, serial, line, address));
CREATE TABLE IF NOT EXISTS rings(
  controller INTEGER NOT NULL,
  loop INTEGER NOT NULL,
  running INTEGER NOT NULL, loop_mode INTEGER NOT NULL, period INTEGER NOT NULL, fills INTEGER NOT NULL,
  start_time INTEGER NOT NULL, start_index INTEGER NOT NULL,
  free_slot INTEGER NOT NULL,
  newest_slot INTEGER, newest_record BLOB, newest_mode INTEGER,
  PRIMARY KEY(controller, loop));
CREATE TABLE IF NOT EXISTS records(
  controller INTEGER NOT NULL,
  loop INTEGER NOT NULL,
  time INTEGER NOT NULL,
  slot INTEGER NOT NULL,
  mode INTEGER NOT NULL,
  record BLOB NOT NULL, -- the ring's bytes after the time (a row whose bytes disagreed with its time: all 18)
  at_centre INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(controller, loop, time)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS settings_slots(
  controller INTEGER NOT NULL,
  loop INTEGER NOT NULL,
  time INTEGER NOT NULL,
  slot INTEGER NOT NULL,
  record BLOB NOT NULL,
  PRIMARY KEY(controller, loop, time, slot));
CREATE INDEX IF NOT EXISTS records_not_at_centre ON records(controller, loop, time) WHERE at_centre=0;
CREATE VIEW IF NOT EXISTS records_by_controller AS
  SELECT c.site, c.serial, c.line, c.address, r.loop,
    printf('%04d-%02d-%02d %02d:%02d:%02d', 2000 + r.time / 86400 / 32 / 13, r.time / 86400 / 32 % 13,
           r.time / 86400 % 32, r.time / 3600 % 24, r.time / 60 % 60, r.time % 60) AS at,
    r.time, r.slot, r.mode,
    CASE length(r.record) WHEN 14 THEN printf('%08X', r.time) || hex(r.record) ELSE hex(r.record) END AS record_hex,
    r.at_centre
  FROM records r JOIN controllers c ON c.id = r.controller;
)sql";

// The tables of every version, in the order their rows move to this one.
constexpr const char *kTables[] = {"controllers", "rings", "records", "settings_slots"};

// What an older version's row gives for the columns it lacks, as expressions over the old row `o`.
struct OlderVersion {
    int version;
    const char *line;
    const char *address;
    const char *atCentre;
};
constexpr OlderVersion kOlderVersions[] = {
    {1, "''", "0", "0"}, // no place, nothing confirmed by the centre
    {2, "o.line", "o.address", "o.at_centre"},
};

const OlderVersion *FindOlderVersion(qint64 version)
{
    for (const OlderVersion &older : kOlderVersions)
        if (older.version == version)
            return &older;
    return nullptr;
}

// The controller a place names, for statements that bind the place as ?1 serial, ?2 line, ?3 address.
#define HEATPILOT_PLACE_ID "(SELECT id FROM controllers WHERE site='' AND serial=?1 AND line=?2 AND address=?3)"

// A prepared statement that finalizes itself.
class Statement {
  public:
    Statement(sqlite3 *db, const char *sql) { sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr); }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool Ready() const { return statement_ != nullptr; }
    Statement &Bind(int index, qint64 value)
    {
        sqlite3_bind_int64(statement_, index, value);
        return *this;
    }
    Statement &Bind(int index, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(statement_, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // The bytes are read when the statement runs: they must stand until then.
    Statement &Bind(int index, const std::uint8_t *bytes, int size)
    {
        sqlite3_bind_blob(statement_, index, bytes, size, SQLITE_STATIC);
        return *this;
    }
    // Every query of a controller binds its place first: ?1 serial, ?2 line, ?3 address.
    Statement &BindPlace(const ControllerPlace &place)
    {
        return Bind(1, place.serial).Bind(2, place.line).Bind(3, place.address);
    }
    Statement &BindNull(int index)
    {
        sqlite3_bind_null(statement_, index);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return statement_ ? sqlite3_step(statement_) : SQLITE_MISUSE; }
    bool Run()
    {
        const int result = Step();
        sqlite3_reset(statement_);
        return result == SQLITE_DONE;
    }
    void Reset() { sqlite3_reset(statement_); }
    qint64 Integer(int column) const { return sqlite3_column_int64(statement_, column); }
    bool IsNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    QString Text(int column) const
    {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement_, column)));
    }
    QByteArray Blob(int column) const
    {
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(statement_, column)),
                          sqlite3_column_bytes(statement_, column));
    }

  private:
    sqlite3_stmt *statement_ = nullptr;
};

bool IsDamage(int code)
{
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

} // namespace

ArchiveStore::~ArchiveStore()
{
    sqlite3_close(db_);
}

QString ArchiveStore::DatabasePath(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("heatpilot-archive.sqlite"));
}

bool ArchiveStore::Fail(const QString &what)
{
    failedCode_ = db_ ? sqlite3_errcode(db_) : SQLITE_ERROR;
    const QString reason = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString();
    if (db_ && IsDamage(sqlite3_errcode(db_)))
        return Damaged(reason);
    error_ = QStringLiteral("%1 (%2): %3").arg(what, QDir::toNativeSeparators(path_), reason);
    return false;
}

bool ArchiveStore::Damaged(const QString &what)
{
    error_ = QStringLiteral("Хранилище повреждено: %1: %2").arg(QDir::toNativeSeparators(path_), what);
    return false;
}

bool ArchiveStore::Execute(const char *sql)
{
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool ArchiveStore::SetVersion()
{
    return Execute(QByteArray("PRAGMA user_version=").append(QByteArray::number(kSchemaVersion)).constData());
}

// What the database holds: nothing yet, an older version's tables, this program's tables at its version,
// or another program's (tables but no version of ours, or one of ours missing). Nothing when it cannot
// be read.
std::optional<ArchiveStore::StoredSchema> ArchiveStore::ReadSchema()
{
    Statement version(db_, "PRAGMA user_version");
    if (version.Step() != SQLITE_ROW)
        return std::nullopt;
    const qint64 stored = version.Integer(0);
    Statement tables(db_, "SELECT name FROM sqlite_master WHERE type='table'");
    QStringList names;
    int step = SQLITE_ROW;
    while ((step = tables.Step()) == SQLITE_ROW)
        names.append(tables.Text(0));
    if (step != SQLITE_DONE)
        return std::nullopt;
    if (stored == 0)
        return StoredSchema{names.isEmpty() ? Schema::Empty : Schema::Foreign, 0};
    const bool older = FindOlderVersion(stored) != nullptr;
    bool ours = older || stored == kSchemaVersion;
    for (const char *table : kTables)
        ours = ours && names.contains(QLatin1String(table));
    if (!ours)
        return StoredSchema{Schema::Foreign, stored};
    return StoredSchema{older ? Schema::Older : Schema::Ours, stored};
}

bool ArchiveStore::OpenDatabase(const QString &uri, int flags)
{
    sqlite3_close(db_);
    db_ = nullptr;
    const bool opened =
        sqlite3_open_v2(QFile::encodeName(uri).constData(), &db_, flags | SQLITE_OPEN_URI, nullptr) == SQLITE_OK;
    if (opened)
        sqlite3_busy_timeout(db_, kBusyWaitMs);
    return opened;
}

std::optional<ArchiveStore::StoredSchema> ArchiveStore::OpenAndReadSchema(const QString &uri, bool writing)
{
    const int flags = writing ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    if (!OpenDatabase(uri, flags))
        return std::nullopt;
    std::optional<StoredSchema> schema = ReadSchema();
    const int refused = sqlite3_errcode(db_);
    if (!schema && !writing && (refused == SQLITE_CANTOPEN || refused == SQLITE_READONLY) &&
        !QFileInfo::exists(path_ + QStringLiteral("-wal"))) {
        // A folder this user may not write (a read-only mount, the agent's own folder) holds no shared
        // memory file for the log; with no log left open, no harvest is writing and the file is read as
        // it stands.
        if (!OpenDatabase(uri + QStringLiteral("?immutable=1"), flags))
            return std::nullopt;
        schema = ReadSchema();
    }
    return schema;
}

bool ArchiveStore::Open(const QString &folder, StoreAccess access)
{
    path_ = DatabasePath(folder);
    readAsItStands_ = false;
    const bool writing = access == StoreAccess::ReadWrite;
    if (writing && !QDir().mkpath(folder)) {
        error_ = QStringLiteral("Папка хранилища не создается: %1").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    const QString failed = QStringLiteral("Хранилище не открывается");
    const QString uri = QStringLiteral("file:") + QString::fromLatin1(QUrl::toPercentEncoding(path_, "/"));
    std::optional<StoredSchema> schema = OpenAndReadSchema(uri, writing);
    if (!schema)
        return Fail(failed);
    if (schema->schema == Schema::Foreign) {
        error_ = QStringLiteral("%1 (%2): файл другой программы или другой версии, он оставлен как есть")
                     .arg(failed, QDir::toNativeSeparators(path_));
        return false;
    }
    if (!writing && schema->schema == Schema::Older) {
        // Brought up to date once, the one write a reader makes; where this user may not write the store,
        // it is read as it stands.
        if (Open(folder, StoreAccess::ReadWrite))
            return true;
        if (failedCode_ != SQLITE_READONLY && failedCode_ != SQLITE_CANTOPEN && failedCode_ != SQLITE_PERM)
            return false;
        error_.clear();
        schema = OpenAndReadSchema(uri, false);
        readAsItStands_ = schema && schema->schema == Schema::Older && ShowAsThisVersion(schema->version);
        return readAsItStands_ || Fail(failed);
    }
    if (!writing)
        return true;
    // Write-ahead logging lets the lines of a site harvest into one store side by side.
    if (!Execute("PRAGMA journal_mode=WAL"))
        return Fail(failed);
    return schema->schema == Schema::Ours || MakeTables(failed);
}

bool ArchiveStore::MakeTables(const QString &failed)
{
    if (!Execute("BEGIN IMMEDIATE"))
        return Fail(failed);
    // Looked at again inside the transaction: another harvest may have brought it up to date meanwhile.
    const std::optional<StoredSchema> schema = ReadSchema();
    const bool made = schema && (schema->schema == Schema::Ours ||
                                 ((schema->schema == Schema::Empty || MoveToThisVersion(schema->version)) &&
                                  Execute(kSchema) && SetVersion()));
    if (!made) {
        Fail(failed);
        Execute("ROLLBACK");
        return false;
    }
    if (!Execute("COMMIT"))
        return Fail(failed);
    // The rows moved leave the old tables' pages free: the file gives them back. Should that fail, the
    // store is whole and the next harvest takes the free pages.
    if (schema->schema == Schema::Older)
        Execute("VACUUM");
    return true;
}

bool ArchiveStore::Verify()
{
    error_.clear();
    // Every row of every table read through: a damaged page fails its step.
    for (const char *table : kTables) {
        const QByteArray sql = QByteArray("SELECT * FROM ") + table;
        Statement scan(db_, sql.constData());
        int step = SQLITE_ROW;
        while ((step = scan.Step()) == SQLITE_ROW) {
        }
        if (step != SQLITE_DONE)
            return Fail(QStringLiteral("Хранилище не читается"));
    }
    // Then the file's structure. SQLite 3.40 reports NULL values that are not there in tables keyed by
    // columns out of the table's order (an older version's, read as it stands): those lines are passed
    // over; the values are checked as they are read.
    Statement check(db_, "PRAGMA quick_check");
    int step = SQLITE_ROW;
    while ((step = check.Step()) == SQLITE_ROW) {
        const QString verdict = check.Text(0);
        if (verdict != QLatin1String("ok") && !verdict.startsWith(QLatin1String("NULL value in ")))
            return Damaged(verdict);
    }
    return step == SQLITE_DONE || Fail(QStringLiteral("Хранилище не читается"));
}

bool ArchiveStore::MoveToThisVersion(qint64 version)
{
    const OlderVersion *older = FindOlderVersion(version);
    if (!older)
        return false;
    // The old row's controller, found by its place.
    const QString controller = QStringLiteral("JOIN controllers c ON c.site='' AND c.serial=o.serial AND "
                                              "c.line=%1 AND c.address=%2")
                                   .arg(QLatin1String(older->line), QLatin1String(older->address));
    const auto run = [this](const QString &sql) { return Execute(sql.toUtf8().constData()); };
    const auto forEachTable = [&run](const char *sql) {
        for (const char *table : kTables)
            if (!run(QString::fromLatin1(sql).arg(QLatin1String(table))))
                return false;
        return true;
    };
    // The index moves with its table under the old name, which the new one takes.
    if (!forEachTable("ALTER TABLE %1 RENAME TO old_%1") || !Execute("DROP INDEX IF EXISTS records_not_at_centre") ||
        !Execute(kSchema))
        return false;
    const QString place = QStringLiteral("o.serial, %1, %2").arg(QLatin1String(older->line), QLatin1String(older->address));
    if (!run(QStringLiteral("INSERT INTO controllers(serial, line, address, version, comment, harvested) "
                            "SELECT %1, o.version, o.comment, o.harvested FROM old_controllers o ORDER BY 1, 2, 3")
                 .arg(place)))
        return false;
    // A place with rows but no controller's row still keeps its rows.
    for (const char *table : {"rings", "records", "settings_slots"})
        if (!run(QStringLiteral("INSERT OR IGNORE INTO controllers(serial, line, address, version, comment, "
                                "harvested) SELECT DISTINCT %1, '', '', '' FROM old_%2 o")
                     .arg(place, QLatin1String(table))))
            return false;
    const QString moves[] = {
        QStringLiteral("INSERT INTO rings SELECT c.id, o.loop, o.running, o.loop_mode, o.period, o.fills, "
                       "o.start_time, o.start_index, o.free_slot, o.newest_slot, o.newest_record, o.newest_mode "
                       "FROM old_rings o %1")
            .arg(controller),
        // Of a record whose first four bytes are its time, the bytes after them; any other row whole, as
        // it was (the reader takes it as it stands, or finds it damaged as before).
        QStringLiteral("INSERT INTO records(controller, loop, time, slot, mode, record, at_centre) "
                       "SELECT c.id, o.loop, o.time, o.slot, o.mode, "
                       "CASE WHEN length(o.record)=18 AND hex(substr(o.record, 1, 4))=printf('%08X', o.time) "
                       "THEN substr(o.record, 5) ELSE o.record END, %1 FROM old_records o %2 "
                       "ORDER BY c.id, o.loop, o.time")
            .arg(QLatin1String(older->atCentre), controller),
        QStringLiteral("INSERT INTO settings_slots SELECT c.id, o.loop, o.time, o.slot, o.record "
                       "FROM old_settings_slots o %1")
            .arg(controller),
    };
    for (const QString &move : moves)
        if (!run(move))
            return false;
    // Every row came over, or none does.
    for (const char *table : {"rings", "records", "settings_slots"}) {
        Statement count(db_, QStringLiteral("SELECT (SELECT count(*) FROM old_%1) = (SELECT count(*) FROM %1)")
                                 .arg(QLatin1String(table))
                                 .toUtf8()
                                 .constData());
        if (count.Step() != SQLITE_ROW || count.Integer(0) != 1)
            return false;
    }
    return forEachTable("DROP TABLE old_%1");
}

bool ArchiveStore::ShowAsThisVersion(qint64 version)
{
    const OlderVersion *older = FindOlderVersion(version);
    if (!older)
        return false;
    // Views of the connection alone, found before the file's tables of the same names. A controller is
    // numbered by its row.
    const QString controller = QStringLiteral("JOIN temp.controllers c ON c.serial=o.serial AND c.line=%1 AND "
                                              "c.address=%2")
                                   .arg(QLatin1String(older->line), QLatin1String(older->address));
    const QString views[] = {
        QStringLiteral("CREATE TEMP VIEW controllers AS SELECT o.rowid AS id, '' AS site, o.serial, %1 AS line, "
                       "%2 AS address, o.version, o.comment, o.harvested FROM main.controllers o")
            .arg(QLatin1String(older->line), QLatin1String(older->address)),
        QStringLiteral("CREATE TEMP VIEW rings AS SELECT c.id AS controller, o.loop, o.running, o.loop_mode, "
                       "o.period, o.fills, o.start_time, o.start_index, o.free_slot, o.newest_slot, "
                       "o.newest_record, o.newest_mode FROM main.rings o %1")
            .arg(controller),
        QStringLiteral("CREATE TEMP VIEW records AS SELECT c.id AS controller, o.loop, o.time, o.slot, o.mode, "
                       "o.record, %1 AS at_centre FROM main.records o %2")
            .arg(QLatin1String(older->atCentre), controller),
        QStringLiteral("CREATE TEMP VIEW settings_slots AS SELECT c.id AS controller, o.loop, o.time, o.slot, "
                       "o.record FROM main.settings_slots o %1")
            .arg(controller),
    };
    for (const QString &view : views)
        if (!Execute(view.toUtf8().constData()))
            return false;
    return true;
}

std::vector<ControllerPlace> ArchiveStore::Places(std::uint16_t serial)
{
    std::vector<ControllerPlace> places;
    Statement query(db_, "SELECT line, address FROM controllers WHERE site='' AND serial=?1 ORDER BY line, address");
    if (!query.Ready())
        return places;
    query.Bind(1, serial);
    while (query.Step() == SQLITE_ROW)
        places.emplace_back(serial, query.Text(0), static_cast<int>(query.Integer(1)));
    return places;
}

bool ArchiveStore::ClaimUnplaced(const ControllerPlace &place)
{
    if (place.line.isEmpty())
        return true;
    // Looked at inside the transaction: another line's harvest may claim them at the same moment.
    if (!Execute("BEGIN IMMEDIATE"))
        return Fail(QStringLiteral("Хранилище занято"));
    const std::vector<ControllerPlace> places = Places(place.serial);
    const bool unplacedOnly = places.size() == 1 && places.front().line.isEmpty();
    Statement claim(db_, "UPDATE controllers SET line=?2, address=?3 WHERE site='' AND serial=?1 AND line=''");
    const bool ok = !unplacedOnly || (claim.Ready() && claim.BindPlace(place).Run());
    if (ok && Execute("COMMIT"))
        return true;
    Fail(QStringLiteral("Запись в хранилище не удалась"));
    Execute("ROLLBACK");
    return false;
}

MarkLookup ArchiveStore::Mark(const ControllerPlace &place, int loop)
{
    error_.clear();
    MarkLookup lookup;
    Statement query(db_, "SELECT running, loop_mode, period, fills, start_time, start_index, free_slot, "
                         "newest_slot, newest_record, newest_mode FROM rings "
                         "WHERE controller=" HEATPILOT_PLACE_ID " AND loop=?4");
    query.BindPlace(place).Bind(4, loop);
    const int step = query.Step();
    if (step != SQLITE_ROW) {
        lookup.ok = step == SQLITE_DONE || Fail(QStringLiteral("Хранилище не читается"));
        return lookup;
    }
    lookup.ok = true;
    StoredMarkRow row;
    for (int column = 0; column < kStoredMarkColumns; ++column)
        row.header[static_cast<std::size_t>(column)] = query.Integer(column);
    row.hasNewest = !query.IsNull(7);
    if (row.hasNewest) {
        row.newestSlot = query.Integer(7);
        row.newestRecord = query.Blob(8);
        row.newestMode = query.Integer(9);
    }
    QString rejected;
    lookup.mark = StoredMarkOf(row, rejected);
    if (!lookup.mark)
        lookup.rejected = StoredMarkRejection(QDir::toNativeSeparators(path_), place.serial, loop, rejected);
    return lookup;
}

int ArchiveStore::Save(const ControllerHarvest &harvest)
{
    error_.clear();
    if (!Execute("BEGIN IMMEDIATE")) {
        Fail(QStringLiteral("Хранилище занято"));
        return -1;
    }
    Statement controller(
        db_, "INSERT INTO controllers(serial, line, address, version, comment, harvested) "
             "VALUES(?1, ?2, ?3, ?4, ?5, ?6) "
             "ON CONFLICT(site, serial, line, address) DO UPDATE SET version=?4, comment=?5, harvested=?6");
    Statement id(db_, "SELECT " HEATPILOT_PLACE_ID);
    // The controller's number takes ?1 of each statement below, the loop ?2.
    Statement ring(db_, "INSERT OR REPLACE INTO rings VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
    Statement record(db_, "INSERT OR IGNORE INTO records(controller, loop, time, slot, mode, record) "
                          "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    Statement slot(db_, "INSERT OR IGNORE INTO settings_slots VALUES(?1, ?2, ?3, ?4, ?5)");
    bool ok = controller.Ready() && id.Ready() && ring.Ready() && record.Ready() && slot.Ready();
    int added = 0;
    const ControllerPlace place = harvest.Place();
    ok = ok && controller.BindPlace(place)
                   .Bind(4, harvest.version)
                   .Bind(5, harvest.comment)
                   .Bind(6, QDateTime::currentDateTimeUtc().toString(Qt::ISODate))
                   .Run();
    ok = ok && id.BindPlace(place).Step() == SQLITE_ROW && !id.IsNull(0);
    const qint64 controllerId = ok ? id.Integer(0) : 0;
    id.Reset();
    for (const LoopHarvest &loop : harvest.loops) {
        if (!ok)
            break;
        record.Bind(1, controllerId).Bind(2, loop.loop);
        for (const StoredRecord &stored : loop.records) {
            record.Bind(3, stored.Time()).Bind(4, stored.slot).Bind(5, stored.mode);
            ok = record.Bind(6, StoredRecordTail(stored), kStoredRecordTail).Run();
            if (!ok)
                break;
            added += sqlite3_changes(db_);
        }
        const RingMark &mark = loop.mark;
        ring.Bind(1, controllerId).Bind(2, loop.loop).Bind(3, mark.header.running).Bind(4, mark.header.loopMode);
        ring.Bind(5, mark.header.period).Bind(6, mark.header.fills).Bind(7, mark.header.startTime);
        ring.Bind(8, mark.header.startIndex).Bind(9, mark.freeSlot);
        if (mark.newest)
            ring.Bind(10, mark.newest->slot)
                .Bind(11, mark.newest->bytes.data(), kArchRecordSize)
                .Bind(12, mark.newest->mode);
        else
            ring.BindNull(10).BindNull(11).BindNull(12);
        ok = ok && ring.Run();
        if (!loop.settings)
            continue;
        for (int s = 0; s < kSettingsSlots && ok; ++s) {
            if (loop.settings->slotType[static_cast<std::size_t>(s)] == 0)
                continue;
            slot.Bind(1, controllerId)
                .Bind(2, loop.loop)
                .Bind(3, PackTime(loop.settings->slotTime[static_cast<std::size_t>(s)]));
            slot.Bind(4, s).Bind(5, loop.settings->image.data() + s * kSettingsSlotSize, kSettingsSlotSize);
            ok = slot.Run();
        }
    }
    if (!ok || !Execute("COMMIT")) {
        Fail(QStringLiteral("Запись в хранилище не удалась"));
        Execute("ROLLBACK");
        return -1;
    }
    return added;
}

namespace {

// The rows of a query for time, slot, mode and record, in its order; nothing when a step fails or a row
// holds what no ring holds (then `bad` names it).
std::optional<std::vector<StoredRecord>> RecordRows(Statement &query, QString &bad)
{
    std::vector<StoredRecord> records;
    int step = SQLITE_ROW;
    while ((step = query.Step()) == SQLITE_ROW) {
        const qint64 slot = query.Integer(1);
        const qint64 mode = query.Integer(2);
        const std::optional<StoredRecord> record = StoredRecordOf(query.Integer(0), slot, mode, query.Blob(3));
        if (!record) {
            bad = StoredRecordRejection(slot, mode);
            return std::nullopt;
        }
        records.push_back(*record);
    }
    if (step != SQLITE_DONE)
        return std::nullopt;
    return records;
}

} // namespace

std::optional<std::vector<StoredRecord>> ArchiveStore::Records(const ControllerPlace &place, int loop,
                                                               PackedTime from, PackedTime to)
{
    error_.clear();
    Statement query(db_, "SELECT time, slot, mode, record FROM records WHERE controller=" HEATPILOT_PLACE_ID
                         " AND loop=?4 AND time BETWEEN ?5 AND ?6 ORDER BY time");
    query.BindPlace(place).Bind(4, loop).Bind(5, from).Bind(6, to);
    QString bad;
    std::optional<std::vector<StoredRecord>> records = RecordRows(query, bad);
    if (!records)
        bad.isEmpty() ? Fail(QStringLiteral("Хранилище не читается")) : Damaged(bad);
    return records;
}

std::optional<std::vector<StoredRecord>> ArchiveStore::NewestRecords(const ControllerPlace &place, int loop,
                                                                     int count)
{
    error_.clear();
    Statement query(db_,
                    "SELECT time, slot, mode, record FROM (SELECT time, slot, mode, record FROM records "
                    "WHERE controller=" HEATPILOT_PLACE_ID " AND loop=?4 ORDER BY time DESC LIMIT ?5) "
                    "ORDER BY time");
    query.BindPlace(place).Bind(4, loop).Bind(5, count);
    QString bad;
    std::optional<std::vector<StoredRecord>> records = RecordRows(query, bad);
    if (!records)
        bad.isEmpty() ? Fail(QStringLiteral("Хранилище не читается")) : Damaged(bad);
    return records;
}

std::optional<StoredIdentity> ArchiveStore::Identity(const ControllerPlace &place)
{
    error_.clear();
    Statement query(db_,
                    "SELECT version, comment FROM controllers WHERE site='' AND serial=?1 AND line=?2 AND address=?3");
    query.BindPlace(place);
    const int step = query.Step();
    if (step != SQLITE_ROW) {
        if (step != SQLITE_DONE)
            Fail(QStringLiteral("Хранилище не читается"));
        return std::nullopt;
    }
    return StoredIdentity{query.Text(0), query.Text(1)};
}

std::optional<SettingsArchive> ArchiveStore::Settings(const ControllerPlace &place, int loop, PackedTime to)
{
    error_.clear();
    SettingsArchive archive;
    archive.image.fill(0xFF);
    Statement query(db_, "SELECT slot, record FROM settings_slots WHERE controller=" HEATPILOT_PLACE_ID
                         " AND loop=?4 AND time<=?5 ORDER BY time");
    query.BindPlace(place).Bind(4, loop).Bind(5, to);
    // Oldest first: the newest record of each slot is the one left in it.
    int step = SQLITE_ROW;
    while ((step = query.Step()) == SQLITE_ROW) {
        if (!PutStoredSettingsSlot(query.Integer(0), query.Blob(1), archive)) {
            Damaged(StoredSettingsSlotRejection(query.Integer(0)));
            return std::nullopt;
        }
    }
    if (step != SQLITE_DONE) {
        Fail(QStringLiteral("Хранилище не читается"));
        return std::nullopt;
    }
    RebuildSlotTable(loop, archive);
    return archive;
}

std::vector<UnsentRecord> ArchiveStore::NotAtCentre(const std::optional<ControllerPlace> &place, int count)
{
    // Left to itself the planner walks every record of a controller, confirmed or not, in key order.
    // An older store read as it stands has no such index (nor need of it: it is only read).
    const QByteArray sql = QByteArray("SELECT c.serial, c.line, c.address, r.loop, r.time, r.slot, r.mode, r.record "
                                      "FROM controllers c JOIN records r ") +
                           (readAsItStands_ ? "" : "INDEXED BY records_not_at_centre ") +
                           "ON r.controller=c.id WHERE r.at_centre=0 AND c.site='' AND (?1 IS NULL OR "
                           "(c.serial=?1 AND c.line=?2 AND c.address=?3)) "
                           "ORDER BY c.serial, c.line, c.address, r.loop, r.time LIMIT ?4";
    Statement query(db_, sql.constData());
    std::vector<UnsentRecord> records;
    error_.clear();
    if (!query.Ready()) {
        Fail(QStringLiteral("Хранилище не читается"));
        return records;
    }
    if (place)
        query.BindPlace(*place);
    else
        query.BindNull(1);
    query.Bind(4, count);
    int step = SQLITE_ROW;
    while ((step = query.Step()) == SQLITE_ROW) {
        UnsentRecord unsent;
        unsent.place = {static_cast<std::uint16_t>(query.Integer(0)), query.Text(1), static_cast<int>(query.Integer(2))};
        unsent.loop = static_cast<int>(query.Integer(3));
        unsent.keyTime = static_cast<PackedTime>(query.Integer(4));
        const std::optional<StoredRecord> record =
            StoredRecordOf(query.Integer(4), query.Integer(5), query.Integer(6), query.Blob(7));
        if (!record) {
            Damaged(StoredRecordRejection(query.Integer(5), query.Integer(6)));
            return {};
        }
        unsent.record = *record;
        records.push_back(unsent);
    }
    if (step != SQLITE_DONE) {
        Fail(QStringLiteral("Хранилище не читается"));
        return {};
    }
    return records;
}

bool ArchiveStore::MarkAtCentre(const std::vector<UnsentRecord> &records)
{
    if (!Execute("BEGIN IMMEDIATE"))
        return Fail(QStringLiteral("Хранилище занято"));
    Statement mark(db_, "UPDATE records SET at_centre=1 WHERE controller=" HEATPILOT_PLACE_ID
                        " AND loop=?4 AND time=?5");
    bool ok = mark.Ready();
    for (const UnsentRecord &unsent : records) {
        if (!ok)
            break;
        ok = mark.BindPlace(unsent.place).Bind(4, unsent.loop).Bind(5, unsent.keyTime).Run();
    }
    if (ok && Execute("COMMIT"))
        return true;
    Fail(QStringLiteral("Отметка о переданных записях не записана"));
    Execute("ROLLBACK");
    return false;
}
