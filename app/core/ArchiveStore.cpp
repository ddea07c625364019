/*
 * Keeps the harvested archives of controllers in one SQLite database and reads them back. Open has
 * to succeed before anything else: it creates the tables, or moves a first-version store to the
 * current layout. A harvest is then written as one transaction, and the readers return the raw
 * record bytes, with the decoded values standing beside them in columns of their own. Rows are
 * found by serial number, line and address, and rows with an empty line wait until a place claims
 * them. The methods share one connection and one error text, and each writer opens its transaction
 * with BEGIN IMMEDIATE, so that it holds the write lock before it reads or changes rows.
 */
#include "ArchiveStore.h"

#include "Archive.h"
#include "ComData.h"
#include "Numbers.h"
#include "SettingsArchive.h"

#include <QDir>
#include <limits>
#include <sqlite3.h>

namespace {

// 1: keyed by serial number alone; 2: by serial number, line and address (the last two columns of each
// table but records', so that a first version's rows move over whole), and records the centre confirmed.
constexpr int kSchemaVersion = 2;
// Another harvest (a second line of the same site) may hold the database for a moment.
constexpr int kBusyWaitMs = 10000;

// Column order matters here: Save fills rings, records and settings_slots by position, and
// AddPlaces copies whole rows by position. IF NOT EXISTS lets the script run at each opening, but
// it leaves a table that already exists as it is, so a changed column needs a new schema version
// and a step that moves the rows. In records, time is the packed number that sorts and keys the
// row, while at is the same moment as text, or NULL when the number does not decode.
const char *const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS controllers(
  serial INTEGER NOT NULL,
  version TEXT NOT NULL,
  comment TEXT NOT NULL,
  harvested TEXT NOT NULL,
  line TEXT NOT NULL, address INTEGER NOT NULL,
  PRIMARY KEY(serial, line, address));
CREATE TABLE IF NOT EXISTS rings(
  serial INTEGER NOT NULL,
  loop INTEGER NOT NULL,
  running INTEGER NOT NULL, loop_mode INTEGER NOT NULL, period INTEGER NOT NULL, fills INTEGER NOT NULL,
  start_time INTEGER NOT NULL, start_index INTEGER NOT NULL,
  free_slot INTEGER NOT NULL,
  newest_slot INTEGER, newest_record BLOB, newest_mode INTEGER,
  line TEXT NOT NULL, address INTEGER NOT NULL,
  PRIMARY KEY(serial, line, address, loop));
CREATE TABLE IF NOT EXISTS records(
  serial INTEGER NOT NULL,
  loop INTEGER NOT NULL,
  time INTEGER NOT NULL,
  at TEXT,
  slot INTEGER NOT NULL,
  mode INTEGER NOT NULL,
  record BLOB NOT NULL,
  t0 REAL, t1 REAL, t2 REAL, t3 REAL, t4 REAL, t5 REAL, t6 REAL, t7 REAL, t8 REAL,
  actuator_seconds REAL NOT NULL,
  flow_m3h REAL NOT NULL,
  status INTEGER NOT NULL,
  line TEXT NOT NULL, address INTEGER NOT NULL,
  at_centre INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(serial, line, address, loop, time)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS settings_slots(
  serial INTEGER NOT NULL,
  loop INTEGER NOT NULL,
  time INTEGER NOT NULL,
  slot INTEGER NOT NULL,
  record BLOB NOT NULL,
  line TEXT NOT NULL, address INTEGER NOT NULL,
  PRIMARY KEY(serial, line, address, loop, time, slot));
)sql";

// The tables of a first-version store, in the order their rows move, with what each row gains: its
// place, and for a record that the centre has not confirmed it.
constexpr std::pair<const char *, const char *> kPlacedTables[] = {
    {"controllers", "'', 0"}, {"rings", "'', 0"}, {"records", "'', 0, 0"}, {"settings_slots", "'', 0"}};
// What the centre has not confirmed is found without reading the whole archive.
const char *const kIndexes =
    "CREATE INDEX IF NOT EXISTS records_not_at_centre ON records(serial, line, address, loop, time) "
    "WHERE at_centre=0";

// A prepared statement that finalizes itself.
class Statement {
  public:
    // A failed prepare leaves the pointer null, so callers test Ready before they bind or step.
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
    // SQLITE_TRANSIENT makes SQLite take its own copy of the text. The UTF-8 buffer is a local
    // that is gone when Bind returns, long before the statement is stepped.
    Statement &Bind(int index, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(statement_, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement &Bind(int index, const std::uint8_t *bytes, int size)
    {
        sqlite3_bind_blob(statement_, index, bytes, size, SQLITE_TRANSIENT);
        return *this;
    }
    // An empty value is stored as NULL, so a missing reading stays distinct from a reading of 0.
    Statement &Bind(int index, std::optional<double> value)
    {
        if (value)
            sqlite3_bind_double(statement_, index, *value);
        else
            sqlite3_bind_null(statement_, index);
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
    int Step() { return sqlite3_step(statement_); }
    // For statements that return no rows. The reset makes the statement ready to be bound and run
    // again, which SQLite refuses while it is still in progress. Bindings survive the reset, so a
    // loop that reuses the statement must bind each index anew, NULLs included, or the previous
    // row's value is written again.
    bool Run()
    {
        const int result = Step();
        sqlite3_reset(statement_);
        return result == SQLITE_DONE;
    }
    qint64 Integer(int column) const { return sqlite3_column_int64(statement_, column); }
    // Integer gives 0 for NULL, so a column where 0 is a real value, such as a slot number, has to
    // be tested here first.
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

// The size is checked before copying because the target is a fixed array: a longer blob would run
// past its end, and a shorter one would leave part of the record unset. On false the record's
// bytes are untouched.
bool RecordFromBlob(const QByteArray &blob, StoredRecord &record)
{
    if (blob.size() != kArchRecordSize)
        return false;
    std::copy(blob.begin(), blob.end(), record.bytes.begin());
    return true;
}

} // namespace

// Two codes among the raw values stand for no temperature and give an empty result, which Save
// stores as NULL. Other values are tenths: 215 gives 21.5 and -5 gives -0.5.
std::optional<double> StoredDegrees(std::int16_t tenths)
{
    if (tenths == kThermoError || tenths == kThermoNoValue)
        return std::nullopt;
    return tenths / 10.0;
}

// DecodeRecord works on a whole archive image, so the single record is laid at the start of a
// scratch image and decoded as slot 0. Its real slot number is put back afterwards. The scratch
// image is kept between calls to spare an allocation for each record, and it is per thread, so
// harvests running side by side do not overwrite each other's bytes.
ArchRecord DecodeStoredRecord(const StoredRecord &stored, const QDateTime &now)
{
    thread_local ArchImage image(kArchImageSize, 0);
    std::copy(stored.bytes.begin(), stored.bytes.end(), image.begin());
    ArchRecord record = DecodeRecord(image, 0, now);
    record.slot = stored.slot;
    return record;
}

// Packs a time into one number that grows with the time, so SQL can compare and sort it as an
// integer. Months count in steps of 13 to the year and days in steps of 32 to the month, which
// leaves gaps but no overlaps. For 2024-03-15 10:20:30 the day number is (24 * 13 + 3) * 32 + 15 =
// 10095, and the result is (10095 * 24 + 10) * 3600 + 20 * 60 + 30 = 872245230. An invalid date
// has year 0 and so packs to 0.
PackedTime PackTime(const QDateTime &time)
{
    const QDate date = time.date();
    const QTime clock = time.time();
    // Before 2000 no packed value stands; after 2119 none fits in 32 bits.
    if (date.year() < 2000)
        return 0;
    if (date.year() > 2119)
        return std::numeric_limits<PackedTime>::max();
    // The year is widened to 64 bits first, so the products below are computed without overflowing
    // an int.
    const qint64 days = ((static_cast<qint64>(date.year()) - 2000) * 13 + date.month()) * 32 + date.day();
    return static_cast<PackedTime>((days * 24 + clock.hour()) * 3600 + clock.minute() * 60 + clock.second());
}

// Closing a null handle does nothing, so a store that was never opened may be destroyed. SQLite
// refuses to close while a statement is unfinalized; the statements here are locals of the methods
// and are gone by then.
ArchiveStore::~ArchiveStore()
{
    sqlite3_close(db_);
}

QString ArchiveStore::DatabasePath(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("heatpilot-archive.sqlite"));
}

// Returns false in every case, so that a caller can report and leave in one statement. The detail
// is the connection's latest error, which a later SQLite call may replace.
bool ArchiveStore::Fail(const QString &what)
{
    error_ = QStringLiteral("%1: %2").arg(what, db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString());
    return false;
}

// Runs all the statements of the text, separated by semicolons, and stops at the first that fails.
// The schema script and the copy-and-drop pair in AddPlaces rely on this.
bool ArchiveStore::Execute(const char *sql)
{
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool ArchiveStore::Open(const QString &folder)
{
    if (!QDir().mkpath(folder)) {
        error_ = QStringLiteral("Папка хранилища не создается: %1").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    const QString path = DatabasePath(folder);
    const QString failed = QStringLiteral("Хранилище не открывается (%1)").arg(QDir::toNativeSeparators(path));
    // SQLite normally hands back a handle even when opening fails. It supplies the error text for
    // Fail and is closed by the destructor.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK)
        return Fail(failed);
    sqlite3_busy_timeout(db_, kBusyWaitMs);
    // The inner block finalizes the version query before the journal mode is changed: SQLite does
    // not switch to write-ahead logging while a statement is still reading on the connection.
    qint64 stored = 0;
    {
        Statement version(db_, "PRAGMA user_version");
        if (!version.Ready() || version.Step() != SQLITE_ROW)
            return Fail(failed);
        stored = version.Integer(0);
    }
    // A new database reports version 0 and gets its tables below, 1 is moved to the current
    // layout, and 2 is already there. Any other number is refused before anything is written to
    // the tables.
    if (stored != 0 && stored != 1 && stored != kSchemaVersion) {
        error_ = QStringLiteral("%1: хранилище другой версии программы").arg(failed);
        return false;
    }
    // Write-ahead logging lets the lines of a site harvest into one store side by side.
    if (!Execute("PRAGMA journal_mode=WAL") || !Execute("BEGIN IMMEDIATE"))
        return Fail(failed);
    // AddPlaces runs for version 1 alone; the other steps change nothing where the tables and the
    // index already exist. The version number is part of the same transaction, so a failure leaves
    // the old number together with the old tables.
    const bool made = (stored != 1 || AddPlaces()) && Execute(kSchema) && Execute(kIndexes) &&
                      Execute("PRAGMA user_version=2");
    if (!made) {
        Execute("ROLLBACK");
        return Fail(failed);
    }
    return Execute("COMMIT") || Fail(failed);
}

// Moves a first-version store to the current tables. It opens no transaction of its own: Open has
// begun one and rolls it back if any step fails, so the tables are never left half moved.
bool ArchiveStore::AddPlaces()
{
    const auto forEachTable = [this](const char *sql) {
        for (const auto &[table, gained] : kPlacedTables)
            if (!Execute(QString::fromLatin1(sql).arg(QLatin1String(table), QLatin1String(gained)).toUtf8().constData()))
                return false;
        return true;
    };
    // The old tables must be renamed first, or IF NOT EXISTS would find them and create nothing.
    // Each row is then copied with its gained values at the end: for records the select reads
    // "SELECT *, '', 0, 0 FROM records_v1", that is, empty line, address 0 and not confirmed by
    // the centre.
    return forEachTable("ALTER TABLE %1 RENAME TO %1_v1") && Execute(kSchema) &&
           forEachTable("INSERT INTO %1 SELECT *, %2 FROM %1_v1; DROP TABLE %1_v1");
}

// The places under which this serial number is stored, with an empty line sorted first. The list
// is also empty when the query cannot be prepared, and no error is recorded then.
std::vector<ControllerPlace> ArchiveStore::Places(std::uint16_t serial)
{
    std::vector<ControllerPlace> places;
    Statement query(db_, "SELECT line, address FROM controllers WHERE serial=?1 ORDER BY line, address");
    if (!query.Ready())
        return places;
    query.Bind(1, serial);
    while (query.Step() == SQLITE_ROW)
        places.emplace_back(serial, query.Text(0), static_cast<int>(query.Integer(1)));
    return places;
}

// Gives the rows moved from a first-version store, which have an empty line, to the place where
// the controller is now found. This happens only while the unplaced entry is the single one known
// for the serial number. With places ('', 0) alone, a claim for line A, address 5 rewrites the
// rows in all four tables to (A, 5); a later claim from line B finds A there and moves nothing.
// Having nothing to claim counts as success.
bool ArchiveStore::ClaimUnplaced(const ControllerPlace &place)
{
    if (place.line.isEmpty())
        return true;
    // Looked at inside the transaction: another line's harvest may claim them at the same moment.
    if (!Execute("BEGIN IMMEDIATE"))
        return Fail(QStringLiteral("Хранилище занято"));
    const std::vector<ControllerPlace> places = Places(place.serial);
    const bool unplacedOnly = places.size() == 1 && places.front().line.isEmpty();
    bool ok = true;
    for (const auto &[table, gained] : kPlacedTables) {
        const QByteArray sql = QStringLiteral("UPDATE %1 SET line=?2, address=?3 WHERE serial=?1 AND line=''")
                                   .arg(QLatin1String(table))
                                   .toUtf8();
        Statement update(db_, sql.constData());
        ok = ok && (!unplacedOnly || (update.Ready() && update.BindPlace(place).Run()));
    }
    if (ok && Execute("COMMIT"))
        return true;
    Fail(QStringLiteral("Запись в хранилище не удалась"));
    Execute("ROLLBACK");
    return false;
}

// An empty result has two meanings: a ring not stored yet, which leaves the error text as it was,
// and a failed read, which sets it.
std::optional<RingMark> ArchiveStore::Mark(const ControllerPlace &place, int loop)
{
    Statement query(db_, "SELECT running, loop_mode, period, fills, start_time, start_index, free_slot, "
                         "newest_slot, newest_record, newest_mode FROM rings "
                         "WHERE serial=?1 AND line=?2 AND address=?3 AND loop=?4");
    const QString unreadable = QStringLiteral("Хранилище не читается");
    if (!query.Ready()) {
        Fail(unreadable);
        return std::nullopt;
    }
    query.BindPlace(place).Bind(4, loop);
    if (const int step = query.Step(); step != SQLITE_ROW) {
        if (step != SQLITE_DONE)
            Fail(unreadable);
        return std::nullopt;
    }
    RingMark mark;
    mark.header.running = static_cast<std::uint8_t>(query.Integer(0));
    mark.header.loopMode = static_cast<std::uint8_t>(query.Integer(1));
    mark.header.period = static_cast<std::int16_t>(query.Integer(2));
    mark.header.fills = static_cast<std::uint8_t>(query.Integer(3));
    mark.header.startTime = static_cast<PackedTime>(query.Integer(4));
    mark.header.startIndex = static_cast<std::uint16_t>(query.Integer(5));
    mark.freeSlot = static_cast<int>(query.Integer(6));
    // The newest record is optional: its columns are NULL when the ring had none. A blob of the
    // wrong size also leaves it empty, while the rest of the mark is still returned.
    if (!query.IsNull(7)) {
        StoredRecord newest;
        newest.slot = static_cast<int>(query.Integer(7));
        newest.mode = static_cast<int>(query.Integer(9));
        if (RecordFromBlob(query.Blob(8), newest))
            mark.newest = newest;
    }
    return mark;
}

// Writes a whole harvest or nothing and returns how many archive records were new, or -1 on
// failure. Records and ring marks are committed together, so a mark is never stored without the
// records saved with it. Saving the same harvest twice adds 0 the second time.
int ArchiveStore::Save(const ControllerHarvest &harvest)
{
    if (!Execute("BEGIN IMMEDIATE")) {
        Fail(QStringLiteral("Хранилище занято"));
        return -1;
    }
    // The place takes ?1 to ?3 of each statement, the columns that follow it the indices from 4 on.
    Statement controller(
        db_, "INSERT INTO controllers(serial, line, address, version, comment, harvested) "
             "VALUES(?1, ?2, ?3, ?4, ?5, ?6) "
             "ON CONFLICT(serial, line, address) DO UPDATE SET version=?4, comment=?5, harvested=?6");
    // These inserts name no columns, so the values follow the table's order, where line and
    // address come last. That is why ?2 and ?3 stand at the end although BindPlace fills them
    // first.
    Statement ring(db_,
                   "INSERT OR REPLACE INTO rings VALUES(?1, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
                   "?2, ?3)");
    // OR IGNORE keeps a record already stored for that time, along with its at_centre mark.
    // Replacing it would set the mark back to 0 and the record would be handed out for sending
    // again.
    Statement record(
        db_, "INSERT OR IGNORE INTO records VALUES(?1, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
             "?15, ?16, ?17, ?18, ?19, ?20, ?21, ?2, ?3, 0)");
    Statement slot(db_, "INSERT OR IGNORE INTO settings_slots VALUES(?1, ?4, ?5, ?6, ?7, ?2, ?3)");
    bool ok = controller.Ready() && ring.Ready() && record.Ready() && slot.Ready();
    int added = 0;
    const ControllerPlace place = harvest.Place();
    ok = ok && controller.BindPlace(place)
                   .Bind(4, harvest.version)
                   .Bind(5, harvest.comment)
                   .Bind(6, QDateTime::currentDateTimeUtc().toString(Qt::ISODate))
                   .Run();
    for (const LoopHarvest &loop : harvest.loops) {
        for (const StoredRecord &stored : loop.records) {
            if (!ok)
                break;
            const ArchRecord decoded = DecodeStoredRecord(stored, QDateTime());
            const PackedTime packed = stored.Time();
            record.BindPlace(place).Bind(4, loop.loop).Bind(5, packed);
            // A packed time that does not decode still keys the record; just the readable text is
            // missing. The NULL must be bound explicitly, or the text of the previous record would
            // remain.
            if (const std::optional<QDateTime> time = DecodePackedTime(packed))
                record.Bind(6, time->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            else
                record.BindNull(6);
            record.Bind(7, stored.slot).Bind(8, stored.mode).Bind(9, stored.bytes.data(), kArchRecordSize);
            // Indices 10 to 18 are the columns t0 to t8, so the channel count has to agree with
            // those nine columns: the next index, 19, is the actuator time.
            for (int k = 0; k < kArchChannels; ++k)
                record.Bind(10 + k, StoredDegrees(decoded.channels[static_cast<std::size_t>(k)]));
            // The values are wrapped in optional to pick the overload for real numbers. A bare
            // double would convert to the integer overload and lose its fraction: 125 tenths would
            // be stored as 12 instead of 12.5.
            record.Bind(19, std::optional<double>(decoded.actuatorTime / 10.0))
                .Bind(20, std::optional<double>(decoded.flow / 10.0))
                .Bind(21, decoded.status);
            ok = record.Run();
            // The count is 1 for an inserted record and 0 for one that was ignored as already
            // stored.
            added += sqlite3_changes(db_);
        }
        // The loop's row in rings is replaced as a whole, even when the harvest brought no records
        // for it.
        const RingMark &mark = loop.mark;
        ring.BindPlace(place).Bind(4, loop.loop).Bind(5, mark.header.running).Bind(6, mark.header.loopMode);
        ring.Bind(7, mark.header.period).Bind(8, mark.header.fills).Bind(9, mark.header.startTime);
        ring.Bind(10, mark.header.startIndex).Bind(11, mark.freeSlot);
        if (mark.newest)
            ring.Bind(12, mark.newest->slot)
                .Bind(13, mark.newest->bytes.data(), kArchRecordSize)
                .Bind(14, mark.newest->mode);
        else
            ring.BindNull(12).BindNull(13).BindNull(14);
        ok = ok && ring.Run();
        if (!loop.settings)
            continue;
        // Slots whose type is 0 are left out. The time is part of the key along with the slot, so
        // a slot rewritten later in the controller adds a row and the earlier contents stay, which
        // lets Settings rebuild the archive as of a past moment.
        for (int s = 0; s < kSettingsSlots && ok; ++s) {
            if (loop.settings->slotType[static_cast<std::size_t>(s)] == 0)
                continue;
            slot.BindPlace(place)
                .Bind(4, loop.loop)
                .Bind(5, PackTime(loop.settings->slotTime[static_cast<std::size_t>(s)]));
            slot.Bind(6, s).Bind(7, loop.settings->image.data() + s * kSettingsSlotSize, kSettingsSlotSize);
            ok = slot.Run();
        }
    }
    // The error is recorded before the rollback, which would otherwise replace the connection's
    // error text.
    if (!ok) {
        Fail(QStringLiteral("Запись в хранилище не удалась"));
        Execute("ROLLBACK");
        return -1;
    }
    // A failed commit can leave the transaction open, so it is rolled back here too; the next
    // BEGIN on this connection would fail otherwise.
    if (!Execute("COMMIT")) {
        Fail(QStringLiteral("Запись в хранилище не удалась"));
        Execute("ROLLBACK");
        return -1;
    }
    return added;
}

namespace {

// The rows of a query for slot, mode and record, in its order.
std::vector<StoredRecord> RecordRows(Statement &query)
{
    std::vector<StoredRecord> records;
    // A read error ends the loop just as the last row does, so the caller gets the rows read up to
    // then. Rows whose blob has the wrong size are skipped.
    while (query.Step() == SQLITE_ROW) {
        StoredRecord record;
        record.slot = static_cast<int>(query.Integer(0));
        record.mode = static_cast<int>(query.Integer(1));
        if (RecordFromBlob(query.Blob(2), record))
            records.push_back(record);
    }
    return records;
}

} // namespace

// Both bounds are included, and the records come oldest first. The bounds are packed times as made
// by PackTime, whose results for dates out of range, 0 and the largest value, work as open ends.
std::vector<StoredRecord> ArchiveStore::Records(const ControllerPlace &place, int loop, PackedTime from,
                                                PackedTime to)
{
    Statement query(db_, "SELECT slot, mode, record FROM records WHERE serial=?1 AND line=?2 AND address=?3 "
                         "AND loop=?4 AND time BETWEEN ?5 AND ?6 ORDER BY time");
    if (!query.Ready())
        return {};
    query.BindPlace(place).Bind(4, loop).Bind(5, from).Bind(6, to);
    return RecordRows(query);
}

// The inner query takes the newest records by sorting downwards, and the outer one turns them back
// to oldest first. With times 10, 20, 30, 40 and a count of 2, the inner query finds 40 and 30 and
// the result is 30, 40.
std::vector<StoredRecord> ArchiveStore::NewestRecords(const ControllerPlace &place, int loop, int count)
{
    Statement query(db_,
                    "SELECT slot, mode, record FROM (SELECT time, slot, mode, record FROM records "
                    "WHERE serial=?1 AND line=?2 AND address=?3 AND loop=?4 ORDER BY time DESC LIMIT ?5) "
                    "ORDER BY time");
    if (!query.Ready())
        return {};
    query.BindPlace(place).Bind(4, loop).Bind(5, count);
    return RecordRows(query);
}

// Empty both for a place that is not stored and for a failed query; the error text is not set in
// either case.
std::optional<StoredIdentity> ArchiveStore::Identity(const ControllerPlace &place)
{
    Statement query(db_,
                    "SELECT version, comment FROM controllers WHERE serial=?1 AND line=?2 AND address=?3");
    if (!query.Ready())
        return std::nullopt;
    query.BindPlace(place);
    if (query.Step() != SQLITE_ROW)
        return std::nullopt;
    return StoredIdentity{query.Text(0), query.Text(1)};
}

// Rebuilds the settings archive image as it stood at the given time, that time included. If slot 3
// was stored at times 100 and 200, asking for 150 gives the first contents and asking for 200
// gives the second. Slots without a stored row stay filled with 0xFF, and so does the whole image
// if the query cannot be prepared.
SettingsArchive ArchiveStore::Settings(const ControllerPlace &place, int loop, PackedTime to)
{
    SettingsArchive archive;
    archive.image.fill(0xFF);
    Statement query(db_, "SELECT slot, record FROM settings_slots WHERE serial=?1 AND line=?2 AND address=?3 "
                         "AND loop=?4 AND time<=?5 ORDER BY time");
    if (query.Ready()) {
        query.BindPlace(place).Bind(4, loop).Bind(5, to);
        // Oldest first: the newest record of each slot is the one left in it.
        while (query.Step() == SQLITE_ROW) {
            const qint64 slot = query.Integer(0);
            const QByteArray bytes = query.Blob(1);
            // The slot number becomes an offset into the image, so both it and the size are
            // checked before the copy; a row that does not fit is passed over.
            if (slot >= 0 && slot < kSettingsSlots && bytes.size() == kSettingsSlotSize)
                std::copy(bytes.begin(), bytes.end(), archive.image.begin() + slot * kSettingsSlotSize);
        }
    }
    // The slot table is derived from the image, so this has to follow the last copy.
    RebuildSlotTable(loop, archive);
    return archive;
}

// Lists up to count records that the centre has not confirmed, of one place or, without a place,
// of the whole store. The error text is cleared first, so that afterwards an empty list with no
// error means nothing is waiting.
std::vector<UnsentRecord> ArchiveStore::NotAtCentre(const std::optional<ControllerPlace> &place, int count)
{
    Statement query(db_, "SELECT serial, line, address, loop, slot, mode, record FROM records WHERE at_centre=0 "
                         "AND (?1 IS NULL OR (serial=?1 AND line=?2 AND address=?3)) "
                         "ORDER BY serial, line, address, loop, time LIMIT ?4");
    std::vector<UnsentRecord> records;
    error_.clear();
    if (!query.Ready()) {
        Fail(QStringLiteral("Хранилище не читается"));
        return records;
    }
    // A NULL in ?1 makes the place condition true for every row; ?2 and ?3 then stay unbound and
    // do not matter.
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
        unsent.record.slot = static_cast<int>(query.Integer(4));
        unsent.record.mode = static_cast<int>(query.Integer(5));
        if (RecordFromBlob(query.Blob(6), unsent.record))
            records.push_back(unsent);
    }
    // Anything but SQLITE_DONE means that reading broke off. The records read before that are
    // still returned, with the error text set.
    if (step != SQLITE_DONE)
        Fail(QStringLiteral("Хранилище не читается"));
    return records;
}

// Marks all the given records or none. Each is found by its place, loop and the time held in its
// own bytes, the same value Save used as the key. A record no longer in the store updates no row
// and is not an error, and an empty list succeeds.
bool ArchiveStore::MarkAtCentre(const std::vector<UnsentRecord> &records)
{
    if (!Execute("BEGIN IMMEDIATE"))
        return Fail(QStringLiteral("Хранилище занято"));
    Statement mark(db_, "UPDATE records SET at_centre=1 WHERE serial=?1 AND line=?2 AND address=?3 AND loop=?4 "
                        "AND time=?5");
    bool ok = mark.Ready();
    for (const UnsentRecord &unsent : records) {
        if (!ok)
            break;
        ok = mark.BindPlace(unsent.place).Bind(4, unsent.loop).Bind(5, unsent.record.Time()).Run();
    }
    if (ok && Execute("COMMIT"))
        return true;
    Fail(QStringLiteral("Отметка о переданных записях не записана"));
    Execute("ROLLBACK");
    return false;
}
