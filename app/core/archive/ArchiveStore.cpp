#include "ArchiveStore.h"

#include "Archive.h"
#include "ComData.h"
#include "Numbers.h"
#include "SettingsArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>
#include <iterator>
#include <limits>
#include <sqlite3.h>

namespace {

// 1: keyed by serial number alone; 2: by serial number, line and address (the last two columns of each
// table but records', so that a first version's rows move over whole), and records the centre confirmed.
constexpr int kSchemaVersion = 2;
// Another harvest (a second line of the same site) may hold the database for a moment.
constexpr int kBusyWaitMs = 10000;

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
    Statement &Bind(int index, const std::uint8_t *bytes, int size)
    {
        sqlite3_bind_blob(statement_, index, bytes, size, SQLITE_TRANSIENT);
        return *this;
    }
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
    int Step() { return statement_ ? sqlite3_step(statement_) : SQLITE_MISUSE; }
    bool Run()
    {
        const int result = Step();
        sqlite3_reset(statement_);
        return result == SQLITE_DONE;
    }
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

bool RecordFromBlob(const QByteArray &blob, StoredRecord &record)
{
    if (blob.size() != kArchRecordSize)
        return false;
    std::copy(blob.begin(), blob.end(), record.bytes.begin());
    return true;
}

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
    return InRange(mode, 1, 3);
}

bool IsDamage(int code)
{
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

} // namespace

std::optional<double> StoredDegrees(std::int16_t tenths)
{
    if (tenths == kThermoError || tenths == kThermoNoValue)
        return std::nullopt;
    return tenths / 10.0;
}

ArchRecord DecodeStoredRecord(const StoredRecord &stored, const QDateTime &now)
{
    thread_local ArchImage image(kArchImageSize, 0);
    std::copy(stored.bytes.begin(), stored.bytes.end(), image.begin());
    ArchRecord record = DecodeRecord(image, 0, now);
    record.slot = stored.slot;
    return record;
}

PackedTime PackTime(const QDateTime &time)
{
    const QDate date = time.date();
    const QTime clock = time.time();
    // Before 2000 no packed value stands; after 2119 none fits in 32 bits.
    if (date.year() < 2000)
        return 0;
    if (date.year() > 2119)
        return std::numeric_limits<PackedTime>::max();
    const qint64 days = ((static_cast<qint64>(date.year()) - 2000) * 13 + date.month()) * 32 + date.day();
    return static_cast<PackedTime>((days * 24 + clock.hour()) * 3600 + clock.minute() * 60 + clock.second());
}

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

// What the database holds: nothing yet, a first version's tables, this program's tables at its version,
// or another program's (tables but no version of ours, or one of ours missing). Nothing when it cannot
// be read.
std::optional<ArchiveStore::Schema> ArchiveStore::StoredSchema()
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
        return names.isEmpty() ? Schema::Empty : Schema::Foreign;
    bool ours = stored == 1 || stored == kSchemaVersion;
    for (const auto &[table, gained] : kPlacedTables)
        ours = ours && names.contains(QLatin1String(table));
    if (!ours)
        return Schema::Foreign;
    return stored == 1 ? Schema::FirstVersion : Schema::Ours;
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

bool ArchiveStore::Open(const QString &folder, StoreAccess access)
{
    path_ = DatabasePath(folder);
    const bool writing = access == StoreAccess::ReadWrite;
    if (writing && !QDir().mkpath(folder)) {
        error_ = QStringLiteral("Папка хранилища не создается: %1").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    const QString failed = QStringLiteral("Хранилище не открывается");
    const QString uri = QStringLiteral("file:") + QString::fromLatin1(QUrl::toPercentEncoding(path_, "/"));
    const int flags = writing ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    if (!OpenDatabase(uri, flags))
        return Fail(failed);
    std::optional<Schema> schema = StoredSchema();
    const int refused = sqlite3_errcode(db_);
    if (!schema && !writing && (refused == SQLITE_CANTOPEN || refused == SQLITE_READONLY) &&
        !QFileInfo::exists(path_ + QStringLiteral("-wal"))) {
        // A folder this user may not write (a read-only mount, the agent's own folder) holds no shared
        // memory file for the log; with no log left open, no harvest is writing and the file is read as
        // it stands.
        if (!OpenDatabase(uri + QStringLiteral("?immutable=1"), flags))
            return Fail(failed);
        schema = StoredSchema();
    }
    if (!schema)
        return Fail(failed);
    if (*schema == Schema::Foreign) {
        error_ = QStringLiteral("%1 (%2): файл другой программы или другой версии, он оставлен как есть")
                     .arg(failed, QDir::toNativeSeparators(path_));
        return false;
    }
    if (!writing) // a first version's store is brought up to date once, the one write a reader makes
        return *schema != Schema::FirstVersion || Open(folder, StoreAccess::ReadWrite);
    // Write-ahead logging lets the lines of a site harvest into one store side by side.
    if (!Execute("PRAGMA journal_mode=WAL"))
        return Fail(failed);
    if (*schema == Schema::Ours)
        return true;
    if (!Execute("BEGIN IMMEDIATE"))
        return Fail(failed);
    const bool made = (*schema != Schema::FirstVersion || AddPlaces()) && Execute(kSchema) && Execute(kIndexes) &&
                      Execute("PRAGMA user_version=2");
    if (!made) {
        Fail(failed);
        Execute("ROLLBACK");
        return false;
    }
    return Execute("COMMIT") || Fail(failed);
}

bool ArchiveStore::Verify()
{
    error_.clear();
    // Every row of every table read through: a damaged page fails its step.
    for (const auto &[table, gained] : kPlacedTables) {
        const QByteArray sql = QByteArray("SELECT * FROM ") + table;
        Statement scan(db_, sql.constData());
        int step = SQLITE_ROW;
        while ((step = scan.Step()) == SQLITE_ROW) {
        }
        if (step != SQLITE_DONE)
            return Fail(QStringLiteral("Хранилище не читается"));
    }
    // Then the file's structure. SQLite 3.40 reports NULL values that are not there in tables keyed by
    // columns out of the table's order (ours): those lines are passed over; the values are checked as
    // they are read.
    Statement check(db_, "PRAGMA quick_check");
    int step = SQLITE_ROW;
    while ((step = check.Step()) == SQLITE_ROW) {
        const QString verdict = check.Text(0);
        if (verdict != QLatin1String("ok") && !verdict.startsWith(QLatin1String("NULL value in ")))
            return Damaged(verdict);
    }
    return step == SQLITE_DONE || Fail(QStringLiteral("Хранилище не читается"));
}

bool ArchiveStore::AddPlaces()
{
    const auto forEachTable = [this](const char *sql) {
        for (const auto &[table, gained] : kPlacedTables)
            if (!Execute(QString::fromLatin1(sql).arg(QLatin1String(table), QLatin1String(gained)).toUtf8().constData()))
                return false;
        return true;
    };
    return forEachTable("ALTER TABLE %1 RENAME TO %1_v1") && Execute(kSchema) &&
           forEachTable("INSERT INTO %1 SELECT *, %2 FROM %1_v1; DROP TABLE %1_v1");
}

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

MarkLookup ArchiveStore::Mark(const ControllerPlace &place, int loop)
{
    error_.clear();
    MarkLookup lookup;
    Statement query(db_, "SELECT running, loop_mode, period, fills, start_time, start_index, free_slot, "
                         "newest_slot, newest_record, newest_mode FROM rings "
                         "WHERE serial=?1 AND line=?2 AND address=?3 AND loop=?4");
    query.BindPlace(place).Bind(4, loop);
    const int step = query.Step();
    if (step != SQLITE_ROW) {
        lookup.ok = step == SQLITE_DONE || Fail(QStringLiteral("Хранилище не читается"));
        return lookup;
    }
    lookup.ok = true;
    // Each value as the controller gives it, or the mark is not taken.
    const struct {
        const char *name;
        qint64 lowest, highest;
    } ranges[] = {{"running", 0, 0xFF},     {"loop_mode", 0, 0xFF},        {"period", -32768, 32767},
                  {"fills", 0, 0xFF},       {"start_time", 0, 0xFFFFFFFF}, {"start_index", 0, kArchSlots - 1},
                  {"free_slot", 0, kArchSlots - 1}};
    for (int column = 0; column < static_cast<int>(std::size(ranges)); ++column) {
        const qint64 value = query.Integer(column);
        if (!InRange(value, ranges[column].lowest, ranges[column].highest)) {
            lookup.rejected = QStringLiteral("%1 %2").arg(QLatin1String(ranges[column].name)).arg(value);
            break;
        }
    }
    std::optional<StoredRecord> newest;
    if (lookup.rejected.isEmpty() && !query.IsNull(7)) {
        StoredRecord record;
        const qint64 slot = query.Integer(7);
        const qint64 mode = query.Integer(9);
        if (!SlotInRange(slot))
            lookup.rejected = QStringLiteral("newest_slot %1").arg(slot);
        else if (!ModeInRange(mode))
            lookup.rejected = QStringLiteral("newest_mode %1").arg(mode);
        else if (!RecordFromBlob(query.Blob(8), record))
            lookup.rejected = QStringLiteral("newest_record");
        record.slot = static_cast<int>(slot);
        record.mode = static_cast<int>(mode);
        newest = record;
    }
    if (!lookup.rejected.isEmpty()) {
        lookup.rejected = QStringLiteral("Хранилище %1: отметка кольца регулятора %2, контура %3 вне допустимого "
                                         "(%4), кольцо читается целиком")
                              .arg(QDir::toNativeSeparators(path_))
                              .arg(place.serial)
                              .arg(loop + 1)
                              .arg(lookup.rejected);
        return lookup;
    }
    RingMark mark;
    mark.header.running = static_cast<std::uint8_t>(query.Integer(0));
    mark.header.loopMode = static_cast<std::uint8_t>(query.Integer(1));
    mark.header.period = static_cast<std::int16_t>(query.Integer(2));
    mark.header.fills = static_cast<std::uint8_t>(query.Integer(3));
    mark.header.startTime = static_cast<PackedTime>(query.Integer(4));
    mark.header.startIndex = static_cast<std::uint16_t>(query.Integer(5));
    mark.freeSlot = static_cast<int>(query.Integer(6));
    mark.newest = newest;
    lookup.mark = mark;
    return lookup;
}

int ArchiveStore::Save(const ControllerHarvest &harvest)
{
    error_.clear();
    if (!Execute("BEGIN IMMEDIATE")) {
        Fail(QStringLiteral("Хранилище занято"));
        return -1;
    }
    // The place takes ?1 to ?3 of each statement, the columns that follow it the indices from 4 on.
    Statement controller(
        db_, "INSERT INTO controllers(serial, line, address, version, comment, harvested) "
             "VALUES(?1, ?2, ?3, ?4, ?5, ?6) "
             "ON CONFLICT(serial, line, address) DO UPDATE SET version=?4, comment=?5, harvested=?6");
    Statement ring(db_,
                   "INSERT OR REPLACE INTO rings VALUES(?1, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
                   "?2, ?3)");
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
            if (const std::optional<QDateTime> time = DecodePackedTime(packed))
                record.Bind(6, time->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            else
                record.BindNull(6);
            record.Bind(7, stored.slot).Bind(8, stored.mode).Bind(9, stored.bytes.data(), kArchRecordSize);
            for (int k = 0; k < kArchChannels; ++k)
                record.Bind(10 + k, StoredDegrees(decoded.channels[static_cast<std::size_t>(k)]));
            record.Bind(19, std::optional<double>(decoded.actuatorTime / 10.0))
                .Bind(20, std::optional<double>(decoded.flow / 10.0))
                .Bind(21, decoded.status);
            ok = record.Run();
            added += sqlite3_changes(db_);
        }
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
    if (!ok || !Execute("COMMIT")) {
        Fail(QStringLiteral("Запись в хранилище не удалась"));
        Execute("ROLLBACK");
        return -1;
    }
    return added;
}

namespace {

// The rows of a query for slot, mode and record, in its order; nothing when a step fails or a row
// holds what no ring holds (then `bad` names it).
std::optional<std::vector<StoredRecord>> RecordRows(Statement &query, QString &bad)
{
    std::vector<StoredRecord> records;
    int step = SQLITE_ROW;
    while ((step = query.Step()) == SQLITE_ROW) {
        StoredRecord record;
        const qint64 slot = query.Integer(0);
        const qint64 mode = query.Integer(1);
        if (!SlotInRange(slot) || !ModeInRange(mode) || !RecordFromBlob(query.Blob(2), record)) {
            bad = QStringLiteral("запись со слотом %1, режимом %2 вне допустимого").arg(slot).arg(mode);
            return std::nullopt;
        }
        record.slot = static_cast<int>(slot);
        record.mode = static_cast<int>(mode);
        records.push_back(record);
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
    Statement query(db_, "SELECT slot, mode, record FROM records WHERE serial=?1 AND line=?2 AND address=?3 "
                         "AND loop=?4 AND time BETWEEN ?5 AND ?6 ORDER BY time");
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
                    "SELECT slot, mode, record FROM (SELECT time, slot, mode, record FROM records "
                    "WHERE serial=?1 AND line=?2 AND address=?3 AND loop=?4 ORDER BY time DESC LIMIT ?5) "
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
                    "SELECT version, comment FROM controllers WHERE serial=?1 AND line=?2 AND address=?3");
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
    Statement query(db_, "SELECT slot, record FROM settings_slots WHERE serial=?1 AND line=?2 AND address=?3 "
                         "AND loop=?4 AND time<=?5 ORDER BY time");
    query.BindPlace(place).Bind(4, loop).Bind(5, to);
    // Oldest first: the newest record of each slot is the one left in it.
    int step = SQLITE_ROW;
    while ((step = query.Step()) == SQLITE_ROW) {
        const qint64 slot = query.Integer(0);
        const QByteArray bytes = query.Blob(1);
        if (!InRange(slot, 0, kSettingsSlots - 1) || bytes.size() != kSettingsSlotSize) {
            Damaged(QStringLiteral("слот архива настроек %1 вне допустимого").arg(slot));
            return std::nullopt;
        }
        std::copy(bytes.begin(), bytes.end(), archive.image.begin() + slot * kSettingsSlotSize);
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
    Statement query(db_, "SELECT serial, line, address, loop, slot, mode, record FROM records WHERE at_centre=0 "
                         "AND (?1 IS NULL OR (serial=?1 AND line=?2 AND address=?3)) "
                         "ORDER BY serial, line, address, loop, time LIMIT ?4");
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
        unsent.record.slot = static_cast<int>(query.Integer(4));
        unsent.record.mode = static_cast<int>(query.Integer(5));
        if (RecordFromBlob(query.Blob(6), unsent.record))
            records.push_back(unsent);
    }
    if (step != SQLITE_DONE)
        Fail(QStringLiteral("Хранилище не читается"));
    return records;
}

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
