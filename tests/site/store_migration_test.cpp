// A store of the previous version, as that program left it, opened by this one: heatpilot-cli history
// writes the same files byte for byte, and marks, centre confirmations, settings slots and identities
// come through. A migration that cannot finish leaves the old store as it was.
#include "ArchiveStore.h"
#include "CliRun.h"
#include "XlsxReader.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <tuple>
#include <sqlite3.h>
#include <unistd.h>

namespace {

// Builds a store in the old table layout with plain SQLite, then opens it through heatpilot-cli
// and ArchiveStore and compares what comes out with what went in. The constant tables of places,
// loops and settings feed both the writer and the expectations, and the recorded digests depend on
// them too, so changing a row or a byte formula breaks the digests. A test writes the old store
// first, may then damage or lock it, and only after that lets the program open it, since the first
// open with write access performs the move. Byte comparisons of the database file rely on the
// writing connection having been closed.
QString Q(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// The previous version's tables, as its program made them.
const char *const kSecondVersion = R"sql(
PRAGMA journal_mode=WAL;
CREATE TABLE controllers(serial INTEGER NOT NULL, version TEXT NOT NULL, comment TEXT NOT NULL,
  harvested TEXT NOT NULL, line TEXT NOT NULL, address INTEGER NOT NULL, PRIMARY KEY(serial, line, address));
CREATE TABLE rings(serial INTEGER NOT NULL, loop INTEGER NOT NULL, running INTEGER NOT NULL,
  loop_mode INTEGER NOT NULL, period INTEGER NOT NULL, fills INTEGER NOT NULL, start_time INTEGER NOT NULL,
  start_index INTEGER NOT NULL, free_slot INTEGER NOT NULL, newest_slot INTEGER, newest_record BLOB,
  newest_mode INTEGER, line TEXT NOT NULL, address INTEGER NOT NULL, PRIMARY KEY(serial, line, address, loop));
CREATE TABLE records(serial INTEGER NOT NULL, loop INTEGER NOT NULL, time INTEGER NOT NULL, at TEXT,
  slot INTEGER NOT NULL, mode INTEGER NOT NULL, record BLOB NOT NULL, t0 REAL, t1 REAL, t2 REAL, t3 REAL,
  t4 REAL, t5 REAL, t6 REAL, t7 REAL, t8 REAL, actuator_seconds REAL NOT NULL, flow_m3h REAL NOT NULL,
  status INTEGER NOT NULL, line TEXT NOT NULL, address INTEGER NOT NULL, at_centre INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(serial, line, address, loop, time)) WITHOUT ROWID;
CREATE TABLE settings_slots(serial INTEGER NOT NULL, loop INTEGER NOT NULL, time INTEGER NOT NULL,
  slot INTEGER NOT NULL, record BLOB NOT NULL, line TEXT NOT NULL, address INTEGER NOT NULL,
  PRIMARY KEY(serial, line, address, loop, time, slot));
CREATE INDEX records_not_at_centre ON records(serial, line, address, loop, time) WHERE at_centre=0;
PRAGMA user_version=2;
)sql";

// Serial, line and address together identify a place, because serial 3125 appears twice. The
// literals are turned into a ControllerPlace where the tests query the store.
struct Place {
    int serial;
    const char *line;
    int address;
    const char *version;
    const char *comment;
};
// One serial number at two places, and a controller harvested before lines were named.
constexpr Place kPlaces[] = {
    {3125, "Котельная", 0, "1.07", "Котельная №1; \"север\""},
    {3125, "ИТП", 2, "1.05", "ИТП"},
    {7001, "", 0, "2.00", ""},
};

// The loops each place holds records of, how many, their mode, and how many the centre has confirmed.
struct LoopRows {
    // An index into kPlaces, not a serial number.
    int place;
    // Counted from 0, while the command line counts from 1: the row with loop 2 is asked for as
    // --loop 3.
    int loop;
    int count;
    int mode;
    // The oldest records are the confirmed ones. With 40 records and 25 confirmed, indexes 25 to
    // 39 are still to be sent.
    int confirmed;
};
// The tests refer to these rows by position: the first takes the extra records, the third is the
// loop with the shortened record and the fourth the loop of controller 7001. Reordering them
// changes what those tests check.
constexpr LoopRows kLoops[] = {
    {0, 0, 40, 1, 25},
    {0, 1, 12, 3, 0},
    {1, 0, 5, 2, 5},
    {2, 2, 3, 1, 1},
};

// An hour before midnight, so that the records cross into 1 December. In loop 1, index 5 falls at
// 23:51 and index 6 at 00:01, which gives the selection with --from 2026-12-01 records on both
// sides of its limit.
QDateTime FirstRecordTime()
{
    return QDateTime(QDate(2026, 11, 30), QTime(23, 0));
}

// A record of the ring: its time, then values that change from record to record.
StoredRecord Record(const LoopRows &rows, int index)
{
    StoredRecord record;
    // Slots begin at 3600, the same start index that Mark gives, and go back to 0 on reaching
    // kArchSlots.
    record.slot = (3600 + index) % kArchSlots;
    record.mode = rows.mode;
    // Ten minutes per record and one minute per loop: index 3 of loop 1 is at 23:31. Times grow
    // with the index, which keeps the primary key unique within a loop.
    const PackedTime time = PackTime(FirstRecordTime().addSecs(600LL * index + 60LL * rows.loop));
    // The time goes in high byte first: k=0 takes the top eight bits, k=3 the lowest. Settings
    // slots use the opposite order.
    for (int k = 0; k < 4; ++k)
        record.bytes[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(time >> (24 - 8 * k));
    // The remaining bytes depend on index, position and loop, so a record that is swapped or
    // shifted shows up. Index 1, byte 4, loop 0 gives 37 + 44 = 81.
    for (std::size_t k = 4; k < record.bytes.size(); ++k)
        record.bytes[k] = static_cast<std::uint8_t>((index * 37 + static_cast<int>(k) * 11 + rows.loop) % 181);
    return record;
}

// A settings slot: its little-endian time, the mode, then the parameter set.
QByteArray SettingsSlot(int slot, PackedTime time)
{
    QByteArray bytes(kSettingsSlotSize, '\0');
    for (int k = 0; k < 4; ++k)
        bytes[k] = static_cast<char>(time >> (8 * k));
    bytes[4] = 1;
    // The parameters depend on the slot but not on the time: byte 5 of slot 3 is 35 + 9 = 44. Two
    // images of the same slot therefore differ in their four time bytes alone.
    for (int k = 5; k < kSettingsSlotSize; ++k)
        bytes[k] = static_cast<char>((k * 7 + slot * 3) % 120);
    return bytes;
}

struct SettingsRow {
    int slot;
    int hours; // after the first record
};
// Slot 0 comes twice, at hours 1 and 5. Both rows fit because the time is part of the key, and a
// lookup has to choose between them.
constexpr SettingsRow kSettings[] = {{0, 1}, {1, 2}, {0, 5}, {3, 4}};

// Gives the ring mark of a loop, both for writing and for comparing afterwards. The mode and the
// free slot vary with the loop, so marks mixed up between loops are noticed. The newest record is
// not set here; the writer stores it from the loop's last record.
RingMark Mark(int loop)
{
    RingMark mark;
    mark.header.running = 1;
    mark.header.loopMode = static_cast<std::uint8_t>(loop + 1);
    mark.header.period = 600;
    mark.header.fills = 2;
    mark.header.startTime = PackTime(FirstRecordTime());
    mark.header.startIndex = 3600;
    mark.freeSlot = 14 + loop;
    return mark;
}

// A direct SQLite connection, which lets a test create the old tables and alter rows without going
// through ArchiveStore. Statements from Prepare belong to the caller and must be finalized before
// this object goes, since sqlite3_close refuses to close a connection that still has some.
class Sql {
  public:
    explicit Sql(const QString &path) { EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db_), SQLITE_OK); }
    // Closing the last connection to a WAL database writes the log back into the main file and
    // removes it. The tests that read the database file as bytes need this to have happened.
    ~Sql() { sqlite3_close(db_); }
    // Takes a whole script: sqlite3_exec runs the statements in turn and stops at the first that
    // fails. The message stays null on success, and sqlite3_free accepts null.
    void Run(const char *sql)
    {
        char *message = nullptr;
        EXPECT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
        sqlite3_free(message);
    }
    sqlite3_stmt *Prepare(const char *sql)
    {
        sqlite3_stmt *statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
        return statement;
    }
    // For statements that return no rows, as SQLITE_DONE is expected; the SELECTs below call
    // sqlite3_step themselves. The reset makes the statement ready for the next row but keeps its
    // bindings, so a parameter that is not bound again repeats its old value.
    void Step(sqlite3_stmt *statement)
    {
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sqlite3_errmsg(db_);
        sqlite3_reset(statement);
    }

  private:
    sqlite3 *db_ = nullptr;
};

// The length of -1 reads up to the terminating zero, and SQLITE_TRANSIENT makes SQLite take its
// own copy.
void BindText(sqlite3_stmt *statement, int index, const char *text)
{
    sqlite3_bind_text(statement, index, text, -1, SQLITE_TRANSIENT);
}

// Fills three parameters in a row. The callers pass 1, so in the INSERTs ?1, ?2 and ?3 are serial,
// line and address wherever those columns stand in the table, and the other values start at ?4.
void BindPlace(sqlite3_stmt *statement, const Place &place, int first)
{
    sqlite3_bind_int(statement, first, place.serial);
    BindText(statement, first + 1, place.line);
    sqlite3_bind_int(statement, first + 2, place.address);
}

// The previous version's store with the rows above, `extra` records more in the first loop.
void WriteSecondVersionStore(const QString &folder, int extra = 0)
{
    // A failed ASSERT leaves this function but not the calling test, which goes on with whatever
    // store there is.
    ASSERT_TRUE(QDir().mkpath(folder));
    Sql sql(ArchiveStore::DatabasePath(folder));
    // Runs before BEGIN because SQLite cannot switch to WAL inside a transaction.
    sql.Run(kSecondVersion);
    // One transaction for all the rows, so that 20000 extra records do not cost a commit apiece.
    sql.Run("BEGIN");
    sqlite3_stmt *controller = sql.Prepare("INSERT INTO controllers VALUES(?1, ?4, ?5, '2026-12-01T10:00:00Z', ?2, ?3)");
    for (const Place &place : kPlaces) {
        BindPlace(controller, place, 1);
        BindText(controller, 4, place.version);
        BindText(controller, 5, place.comment);
        sql.Step(controller);
    }
    sqlite3_finalize(controller);
    // The text and the measured values beside the bytes are the same constants in every row. What
    // tells rows apart is bound: place, loop, time, slot, mode, bytes and the confirmation flag.
    sqlite3_stmt *record = sql.Prepare(
        "INSERT INTO records VALUES(?1, ?4, ?5, 'some text', ?6, ?7, ?8, 1.5, NULL, 2, 3, 4, 5, 6, 7, 8, 9.5, "
        "0.5, 3, ?2, ?3, ?9)");
    sqlite3_stmt *ring = sql.Prepare(
        "INSERT INTO rings VALUES(?1, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?2, ?3)");
    for (const LoopRows &rows : kLoops) {
        const Place &place = kPlaces[rows.place];
        // The loop's first row is recognised by its address, so rows has to stay a reference; a
        // copy would never match. With 20000 extra, this loop holds 20040 records.
        const int count = rows.count + (&rows == &kLoops[0] ? extra : 0);
        for (int k = 0; k < count; ++k) {
            const StoredRecord stored = Record(rows, k);
            BindPlace(record, place, 1);
            sqlite3_bind_int(record, 4, rows.loop);
            sqlite3_bind_int64(record, 5, stored.Time());
            sqlite3_bind_int(record, 6, stored.slot);
            sqlite3_bind_int(record, 7, stored.mode);
            sqlite3_bind_blob(record, 8, stored.bytes.data(), kArchRecordSize, SQLITE_TRANSIENT);
            sqlite3_bind_int(record, 9, k < rows.confirmed ? 1 : 0);
            sql.Step(record);
        }
        const RingMark mark = Mark(rows.loop);
        // The mark's newest record is the last of the loop's own count, index 39 for the first
        // row, and the test expects the same record back after the move.
        const StoredRecord newest = Record(rows, rows.count - 1);
        BindPlace(ring, place, 1);
        // The order follows the columns from loop to newest_slot: nine values for ?4 to ?12. The
        // record's bytes and mode follow as ?13 and ?14, so a value added here shifts them.
        const qint64 values[] = {rows.loop,           mark.header.running,    mark.header.loopMode,
                                 mark.header.period,  mark.header.fills,      mark.header.startTime,
                                 mark.header.startIndex, mark.freeSlot,       newest.slot};
        for (int k = 0; k < static_cast<int>(std::size(values)); ++k)
            sqlite3_bind_int64(ring, 4 + k, values[k]);
        sqlite3_bind_blob(ring, 13, newest.bytes.data(), kArchRecordSize, SQLITE_TRANSIENT);
        sqlite3_bind_int(ring, 14, newest.mode);
        sql.Step(ring);
    }
    sqlite3_finalize(record);
    sqlite3_finalize(ring);
    // The loop is fixed at 0, and all the settings belong to the first place.
    sqlite3_stmt *slot = sql.Prepare("INSERT INTO settings_slots VALUES(?1, 0, ?4, ?5, ?6, ?2, ?3)");
    for (const SettingsRow &row : kSettings) {
        const PackedTime time = PackTime(FirstRecordTime().addSecs(3600LL * row.hours));
        const QByteArray bytes = SettingsSlot(row.slot, time);
        BindPlace(slot, kPlaces[0], 1);
        sqlite3_bind_int64(slot, 4, time);
        sqlite3_bind_int(slot, 5, row.slot);
        sqlite3_bind_blob(slot, 6, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        sql.Step(slot);
    }
    sqlite3_finalize(slot);
    sql.Run("COMMIT");
}

// The digests of the history exports of one selection: the CSV copy and the workbook's sheet (the rest
// of the workbook holds the moment it was written).
struct HistoryFiles {
    QByteArray csv;
    QByteArray sheet;
};

// Keeps the first 16 hex digits of the SHA-256, the length of the digests in kHistories; another
// length would invalidate that table.
QByteArray Digest(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16);
}

// As another user where the test runs as root, whom permissions do not stop.
CliRun History(const QString &store, const QStringList &selection, const QString &out, bool asUser = false)
{
    QProcess process;
    // Numbers and dates follow the locale: the digests are of one.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    const QStringList arguments =
        QStringList{QStringLiteral("history"), QStringLiteral("--store"), store, QStringLiteral("--out"), out} + selection;
    // Permission bits do not hold root back, so setpriv gives up the user, the group and the extra
    // groups before it starts the program. Any other user is already bound by the permissions and
    // runs it directly.
    if (asUser && ::geteuid() == 0)
        process.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                             QStringLiteral("--clear-groups"),
                                                             QStringLiteral(HEATPILOT_CLI_PATH)} +
                                                     arguments);
    else
        process.start(QStringLiteral(HEATPILOT_CLI_PATH), arguments);
    return FinishCli(process);
}

HistoryFiles HistoryDigests(const QString &store, const QStringList &selection, const QString &folder,
                            bool asUser = false)
{
    const QString out = QDir(folder).filePath(QStringLiteral("history.xlsx"));
    // Both files of the selection before are removed, so a run that writes nothing cannot pass on
    // old output. The CSV is not named in the arguments: it is expected beside the workbook under
    // the same base name.
    QFile::remove(out);
    QFile::remove(QDir(folder).filePath(QStringLiteral("history.csv")));
    const CliRun run = History(store, selection, out, asUser);
    EXPECT_EQ(run.code, 0) << run.Shown();
    QFile csv(QDir(folder).filePath(QStringLiteral("history.csv")));
    EXPECT_TRUE(csv.open(QIODevice::ReadOnly));
    return {Digest(csv.readAll()), Digest(ZipPart(out, QStringLiteral("xl/worksheets/sheet1.xml")).value_or(QByteArray()))};
}

// Each selection with the digests of what the previous version's program wrote for it.
const struct {
    // Split at single spaces without any quoting, so no value here may contain a space. The four
    // selections cover the four rows of kLoops; 7001 needs no line because it has one place.
    const char *arguments;
    const char *csv;
    const char *sheet;
} kHistories[] = {
    {"--serial 3125 --line Котельная --loop 1", "e8b830f4ab1d9edf", "65cde0c40ed6419f"},
    {"--serial 3125 --line Котельная --loop 2 --from 2026-12-01", "09695e1ea458d872", "e00fb77ad03b050b"},
    {"--serial 3125 --line ИТП --address 2 --loop 1", "88bfcd41cd66290b", "9b4d52c55c4e41b7"},
    {"--serial 7001 --loop 3", "58c51279423c176a", "812747e517c4764a"},
};

TEST(StoreMigration, HistoryOfAPreviousVersionStoreIsWrittenAsBeforeAndNothingIsLost)
{
    QTemporaryDir folder;
    const QString store = folder.filePath(QStringLiteral("store"));
    WriteSecondVersionStore(store);
    for (const auto &history : kHistories) {
        SCOPED_TRACE(history.arguments);
        const HistoryFiles files =
            HistoryDigests(store, Q(history.arguments).split(QLatin1Char(' ')), folder.path());
        EXPECT_EQ(files.csv.toStdString(), history.csv);
        EXPECT_EQ(files.sheet.toStdString(), history.sheet);
    }

    // The first history run above has already moved the store, so a read-only open is enough here
    // and sees the new tables.
    ArchiveStore opened;
    ASSERT_TRUE(opened.Open(store, StoreAccess::ReadOnly)) << opened.Error().toStdString();
    // The comparison includes the order: ИТП comes before Котельная although it was inserted after
    // it.
    EXPECT_EQ(opened.Places(3125), (std::vector<ControllerPlace>{{3125, Q("ИТП"), 2}, {3125, Q("Котельная"), 0}}));
    EXPECT_EQ(opened.Places(7001), std::vector<ControllerPlace>{ControllerPlace{7001}});
    std::vector<UnsentRecord> unsent;
    for (const LoopRows &rows : kLoops) {
        const Place &from = kPlaces[rows.place];
        const ControllerPlace place{static_cast<std::uint16_t>(from.serial), Q(from.line), from.address};
        SCOPED_TRACE(testing::Message() << from.serial << " " << from.line << " loop " << rows.loop);
        const std::optional<StoredIdentity> identity = opened.Identity(place);
        ASSERT_TRUE(identity.has_value());
        EXPECT_EQ(identity->version, Q(from.version));
        EXPECT_EQ(identity->comment, Q(from.comment));
        std::vector<StoredRecord> expected;
        for (int k = 0; k < rows.count; ++k) {
            expected.push_back(Record(rows, k));
            // Collects what the centre has not confirmed, in the order of kLoops; it is sorted
            // further down before the comparison.
            if (k >= rows.confirmed)
                unsent.push_back({place, rows.loop, expected.back().Time(), expected.back()});
        }
        // The limits span the whole range of a four-byte time, so a record too many is noticed as
        // well as one lost.
        EXPECT_EQ(opened.Records(place, rows.loop, 0, 0xFFFFFFFF), expected);
        const MarkLookup mark = opened.Mark(place, rows.loop);
        ASSERT_TRUE(mark.mark.has_value()) << mark.rejected.toStdString();
        EXPECT_EQ(mark.mark->freeSlot, Mark(rows.loop).freeSlot);
        EXPECT_EQ(mark.mark->header.loopMode, Mark(rows.loop).header.loopMode);
        EXPECT_EQ(mark.mark->header.startTime, Mark(rows.loop).header.startTime);
        EXPECT_EQ(mark.mark->newest, expected.back());
    }
    // Ordered by controller, loop and time as before.
    std::sort(unsent.begin(), unsent.end(), [](const UnsentRecord &a, const UnsentRecord &b) {
        // Line and address belong to the key because 3125 stands at two places, and kLoops lists
        // Котельная first.
        return std::tuple(a.place.serial, a.place.line, a.place.address, a.loop, a.record.Time()) <
               std::tuple(b.place.serial, b.place.line, b.place.address, b.loop, b.record.Time());
    });
    // 15 + 12 + 0 + 2 = 29 records are expected, far below the limit of 1000, so the limit cuts
    // nothing off.
    const std::vector<UnsentRecord> notAtCentre = opened.NotAtCentre(std::nullopt, 1000);
    // Stops the test on a different count, since the loop below indexes both vectors.
    ASSERT_EQ(notAtCentre.size(), unsent.size());
    for (std::size_t k = 0; k < unsent.size(); ++k) {
        EXPECT_EQ(notAtCentre[k].place, unsent[k].place);
        EXPECT_EQ(notAtCentre[k].loop, unsent[k].loop);
        EXPECT_EQ(notAtCentre[k].record, unsent[k].record);
    }
    // Per slot the newest at or before the time: slot 0 of hour 1 gives way to that of hour 5.
    const std::optional<SettingsArchive> settings = opened.Settings({3125, Q("Котельная"), 0}, 0, 0xFFFFFFFF);
    ASSERT_TRUE(settings.has_value());
    // The image begins with slot 0. Its two rows differ in the time bytes alone, so these bytes
    // show which one was chosen. Slots 0, 1 and 3 make the count of 3.
    const PackedTime hour5 = PackTime(FirstRecordTime().addSecs(5 * 3600));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(settings->image.data()), kSettingsSlotSize), SettingsSlot(0, hour5));
    EXPECT_EQ(settings->recordCount, 3);
}

// The move keeps of a record the bytes after its time; a row whose bytes disagree with its time (damaged,
// or written by another program) is not altered: it moves whole and is read as it stands.
TEST(StoreMigration, ARecordMovesAsItsTimeAndTheBytesAfterItUnlessItsBytesDisagree)
{
    QTemporaryDir folder;
    const QString store = folder.filePath(QStringLiteral("store"));
    WriteSecondVersionStore(store);
    const PackedTime oldest = Record(kLoops[3], 0).Time();
    {
        // The rows are altered before ArchiveStore first opens the store, so the move itself meets
        // them. The inner block closes this connection beforehand.
        Sql sql(ArchiveStore::DatabasePath(store));
        sqlite3_stmt *foreign = sql.Prepare("UPDATE records SET record=?1 WHERE serial=7001 AND time=?2");
        StoredRecord record = Record(kLoops[3], 0);
        // The bytes now say time 1 while the time column keeps the real time; the bytes after the
        // first four stay as they were.
        record.bytes[0] = record.bytes[1] = record.bytes[2] = 0;
        record.bytes[3] = 1;
        sqlite3_bind_blob(foreign, 1, record.bytes.data(), kArchRecordSize, SQLITE_TRANSIENT);
        sqlite3_bind_int64(foreign, 2, oldest);
        sql.Step(foreign);
        sqlite3_finalize(foreign);
        // Takes one byte off the oldest ИТП record, leaving 17 of 18. On a blob, substr counts
        // bytes, starting from 1.
        sql.Run("UPDATE records SET record=substr(record, 1, 17) WHERE line='ИТП' AND "
                "time=(SELECT min(time) FROM records WHERE line='ИТП')");
    }
    ArchiveStore opened;
    ASSERT_TRUE(opened.Open(store, StoreAccess::ReadWrite)) << opened.Error().toStdString();

    std::vector<StoredRecord> foreign;
    for (int k = 0; k < kLoops[3].count; ++k)
        foreign.push_back(Record(kLoops[3], k));
    // The same change as in the database: the record is expected with its own bytes, not with a
    // time rebuilt from the column.
    foreign[0].bytes[0] = foreign[0].bytes[1] = foreign[0].bytes[2] = 0;
    foreign[0].bytes[3] = 1;
    EXPECT_EQ(opened.Records(ControllerPlace{7001}, kLoops[3].loop, 0, 0xFFFFFFFF), foreign);
    // One short record fails the read of the whole loop, although its other four records are
    // intact.
    EXPECT_FALSE(opened.Records({3125, Q("ИТП"), 2}, kLoops[2].loop, 0, 0xFFFFFFFF));
    EXPECT_TRUE(opened.Error().startsWith(Q("Хранилище повреждено: "))) << opened.Error().toStdString();

    Sql sql(ArchiveStore::DatabasePath(store));
    sqlite3_stmt *lengths =
        sql.Prepare("SELECT length(record), count(*) FROM records GROUP BY length(record) ORDER BY 1");
    std::vector<std::pair<int, int>> counted;
    while (sqlite3_step(lengths) == SQLITE_ROW)
        counted.emplace_back(sqlite3_column_int(lengths, 0), sqlite3_column_int(lengths, 1));
    sqlite3_finalize(lengths);
    int records = 0;
    for (const LoopRows &rows : kLoops)
        records += rows.count;
    // Of 60 records, 58 are stored without their four time bytes, 18 - 4 = 14. The shortened one
    // stays at 17 bytes and the one with the differing time at 18.
    EXPECT_EQ(counted, (std::vector<std::pair<int, int>>{{14, records - 2}, {17, 1}, {18, 1}}));
    // Read by hand, the view shows each record whole.
    sqlite3_stmt *shown = sql.Prepare("SELECT record_hex FROM records_by_controller WHERE serial=7001 ORDER BY time");
    for (const StoredRecord &record : foreign) {
        ASSERT_EQ(sqlite3_step(shown), SQLITE_ROW);
        const QByteArray bytes(reinterpret_cast<const char *>(record.bytes.data()), kArchRecordSize);
        // The view gives 36 upper-case digits for each of the three records. The last two are
        // stored as 14 bytes, so it has to put their time back in front; the first shows its own
        // differing bytes.
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(shown, 0))), bytes.toHex().toUpper());
    }
    sqlite3_finalize(shown);
}

// A store this user may only read is read as it stands: the same files, and the store left as it was.
TEST(StoreMigration, APreviousVersionStoreThatMayOnlyBeReadIsReadAsItStands)
{
    // Run as root, the test asks another user, who must reach the program.
    if (::geteuid() == 0 && QProcess::execute(QStringLiteral("setpriv"),
                                              {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                               QStringLiteral("--clear-groups"), QStringLiteral(HEATPILOT_CLI_PATH),
                                               QStringLiteral("--version")}) != 0)
        GTEST_SKIP() << "the program's folder is out of reach of the user the test runs history as";
    QTemporaryDir folder;
    const QString store = folder.filePath(QStringLiteral("store"));
    WriteSecondVersionStore(store);
    QFile database(ArchiveStore::DatabasePath(store));
    ASSERT_TRUE(database.open(QIODevice::ReadOnly));
    // Taken after the writer closed its connection, so the file holds all the rows and no log
    // remains beside it.
    const QByteArray before = database.readAll();
    database.close();
    const auto readable = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const auto enterable = QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    const auto writable = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    QFile::setPermissions(database.fileName(), readable);
    // Without write permission on the folder the program cannot create files next to the database
    // either.
    QFile::setPermissions(store, readable | enterable);
    const QString out = folder.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    // The other user writes the exports here, so this folder has to be open to everyone.
    QFile::setPermissions(out, readable | enterable | writable);
    // QTemporaryDir creates its folder for the owner alone; the other user has to be able to pass
    // through it to reach the store and the output.
    QFile::setPermissions(folder.path(), readable | enterable | QFileDevice::WriteOwner);

    for (const auto &history : kHistories) {
        SCOPED_TRACE(history.arguments);
        const HistoryFiles files = HistoryDigests(store, Q(history.arguments).split(QLatin1Char(' ')), out, true);
        EXPECT_EQ(files.csv.toStdString(), history.csv);
        EXPECT_EQ(files.sheet.toStdString(), history.sheet);
    }
    // The owner gets write permission back, without which the temporary folder could not be
    // removed at the end.
    QFile::setPermissions(store, readable | enterable | QFileDevice::WriteOwner);
    // Hidden files are listed too, so a log or journal left beside the database fails the test.
    EXPECT_EQ(QDir(store).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(database).fileName()});
    ASSERT_TRUE(database.open(QIODevice::ReadOnly));
    EXPECT_TRUE(database.readAll() == before) << "the store was changed";
}

// A full disk stops the move: the old store stays as it was and moves whole once there is room.
TEST(StoreMigration, AMoveThatCannotFinishLeavesThePreviousStoreAsItWas)
{
    QTemporaryDir folder;
    const QString store = folder.filePath(QStringLiteral("store"));
    WriteSecondVersionStore(store, 20000);
    QFile database(ArchiveStore::DatabasePath(store));
    ASSERT_TRUE(database.open(QIODevice::ReadOnly));
    const QByteArray before = database.readAll();
    database.close();
    // The store has to be well above the 256 kB limit below, or the move might finish within it.
    ASSERT_GT(before.size(), 1024 * 1024);

    const QString out = folder.filePath(QStringLiteral("history.xlsx"));
    const QStringList selection{QStringLiteral("--serial"), QStringLiteral("3125"), QStringLiteral("--line"),
                                Q("Котельная"), QStringLiteral("--loop"), QStringLiteral("1")};
    // Every file the process writes is held to 256 kB (ulimit counts 512-byte blocks here).
    QProcess process;
    // An ignored signal stays ignored across exec, so a write past the limit returns an error to
    // the program instead of killing it. After -c and the script, the first argument becomes $0,
    // the program, and the rest become $@.
    process.start(QStringLiteral("/bin/sh"),
                  QStringList{QStringLiteral("-c"), QStringLiteral("trap '' XFSZ; ulimit -f 512; exec \"$0\" \"$@\""),
                              QStringLiteral(HEATPILOT_CLI_PATH), QStringLiteral("history"), QStringLiteral("--store"),
                              store, QStringLiteral("--out"), out} +
                      selection);
    const CliRun full = FinishCli(process);
    // The program has to end by itself with its error code and name the database, not crash
    // halfway.
    EXPECT_EQ(full.code, 4) << full.Shown();
    EXPECT_TRUE(full.err.contains(QDir::toNativeSeparators(ArchiveStore::DatabasePath(store)))) << full.Shown();
    ASSERT_TRUE(database.open(QIODevice::ReadOnly));
    EXPECT_TRUE(database.readAll() == before) << "the previous store was changed";
    database.close();

    // The same selection without the limit: the move starts again from the untouched store.
    const CliRun run = History(store, selection, out);
    ASSERT_EQ(run.code, 0) << run.Shown();
    // 40 records of the loop plus the 20000 extra, so none was lost to the attempt that failed.
    EXPECT_TRUE(run.err.contains(Q("Записей за период: 20040"))) << run.Shown();
    // The old tables' pages went back to the disk.
    EXPECT_LT(QFileInfo(database).size(), before.size() / 2);
}

} // namespace
