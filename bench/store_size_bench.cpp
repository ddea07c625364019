// The archive store's file and insert speed over a year of records: three controllers, three loops each,
// a record every 300 s, saved as hourly harvests would save them (a transaction per controller and day).
// `bytes_per_record` is the file's pages over the records with none confirmed by the centre (its index
// holds every record), `bytes_per_record_at_centre` once the centre confirmed all. `save_over_floor` is
// the time of ArchiveStore::Save over a bare prepared-statement loop inserting the same rows into the same
// table in the same transactions. HEATPILOT_BENCH_STORE_DAYS changes the 365 days.
#include "ArchiveStore.h"
#include "StoredValues.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <sqlite3.h>

namespace {

constexpr int kControllers = 3;
constexpr int kLoops = 3;
constexpr int kPeriodSeconds = 300;
constexpr int kRecordsADay = 24 * 3600 / kPeriodSeconds;

int Days()
{
    bool ok = false;
    const int days = qEnvironmentVariableIntValue("HEATPILOT_BENCH_STORE_DAYS", &ok);
    return ok && days > 0 ? days : 365;
}

// A controller's day: per loop its records, their values changing slowly as a ring's do.
ControllerHarvest Day(int controller, int day)
{
    ControllerHarvest harvest{static_cast<std::uint16_t>(3000 + controller), QStringLiteral("Котельная"), controller,
                              QStringLiteral("1.07"), QString(), {}};
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0));
    for (int loop = 0; loop < kLoops; ++loop) {
        LoopHarvest rows;
        rows.loop = loop;
        for (int k = 0; k < kRecordsADay; ++k) {
            const int index = day * kRecordsADay + k;
            StoredRecord record;
            record.slot = index % kArchSlots;
            const PackedTime time = PackTime(start.addSecs(static_cast<qint64>(index) * kPeriodSeconds));
            for (int i = 0; i < 4; ++i)
                record.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(time >> (24 - 8 * i));
            for (std::size_t i = 4; i < record.bytes.size(); ++i)
                record.bytes[i] = static_cast<std::uint8_t>((index / 12 + static_cast<int>(i) * 7) % 200);
            rows.records.push_back(record);
        }
        rows.mark.freeSlot = (day + 1) * kRecordsADay % kArchSlots;
        rows.mark.newest = rows.records.back();
        harvest.loops.push_back(std::move(rows));
    }
    return harvest;
}

// The pages in use, in bytes.
double UsedBytes(const QString &database)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    qint64 values[3] = {};
    const char *const pragmas[] = {"PRAGMA page_count", "PRAGMA freelist_count", "PRAGMA page_size"};
    for (int k = 0; k < 3; ++k) {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, pragmas[k], -1, &statement, nullptr);
        if (sqlite3_step(statement) == SQLITE_ROW)
            values[k] = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return static_cast<double>((values[0] - values[1]) * values[2]);
}

using Clock = std::chrono::steady_clock;

// The floor: the same rows into the records table of a new store, nothing else.
double BareInsertSeconds(const QString &folder, const std::vector<std::vector<ControllerHarvest>> &days)
{
    {
        ArchiveStore store;
        if (!store.Open(folder))
            return -1;
    }
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(ArchiveStore::DatabasePath(folder)).constData(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO records(controller, loop, time, slot, mode, record) VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
                       -1, &insert, nullptr);
    bool ok = insert != nullptr;
    const auto start = Clock::now();
    for (const std::vector<ControllerHarvest> &day : days)
        for (std::size_t controller = 0; controller < day.size() && ok; ++controller) {
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            for (const LoopHarvest &loop : day[controller].loops)
                for (const StoredRecord &record : loop.records) {
                    sqlite3_bind_int64(insert, 1, static_cast<qint64>(controller) + 1);
                    sqlite3_bind_int64(insert, 2, loop.loop);
                    sqlite3_bind_int64(insert, 3, record.Time());
                    sqlite3_bind_int64(insert, 4, record.slot);
                    sqlite3_bind_int64(insert, 5, record.mode);
                    sqlite3_bind_blob(insert, 6, StoredRecordTail(record), kStoredRecordTail, SQLITE_STATIC);
                    ok = ok && sqlite3_step(insert) == SQLITE_DONE;
                    sqlite3_reset(insert);
                }
            ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        }
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return ok ? elapsed.count() : -1;
}

void YearOfRecords(benchmark::State &state)
{
    std::vector<std::vector<ControllerHarvest>> days;
    for (int day = 0; day < Days(); ++day) {
        days.emplace_back();
        for (int controller = 0; controller < kControllers; ++controller)
            days.back().push_back(Day(controller, day));
    }
    const double records = static_cast<double>(days.size()) * kControllers * kLoops * kRecordsADay;
    for (auto _ : state) {
        QTemporaryDir folder;
        const QString saved = QDir(folder.path()).filePath(QStringLiteral("saved"));
        ArchiveStore store;
        if (!store.Open(saved)) {
            state.SkipWithError("the store did not open");
            break;
        }
        const auto start = Clock::now();
        bool ok = true;
        for (const std::vector<ControllerHarvest> &day : days)
            for (const ControllerHarvest &harvest : day)
                ok = ok && store.Save(harvest) > 0;
        const std::chrono::duration<double> save = Clock::now() - start;
        const double floor = BareInsertSeconds(QDir(folder.path()).filePath(QStringLiteral("floor")), days);
        if (!ok || floor < 0) {
            state.SkipWithError("an insert failed");
            break;
        }
        const double notConfirmed = UsedBytes(ArchiveStore::DatabasePath(saved));
        // The centre confirms everything, a batch at a time as the push does.
        for (std::vector<UnsentRecord> batch; !(batch = store.NotAtCentre(std::nullopt, 10000)).empty();)
            if (!store.MarkAtCentre(batch)) {
                state.SkipWithError("the confirmations were not noted");
                return;
            }
        state.SetIterationTime(save.count());
        state.counters["records"] = records;
        state.counters["bytes_per_record"] = notConfirmed / records;
        state.counters["bytes_per_record_at_centre"] = UsedBytes(ArchiveStore::DatabasePath(saved)) / records;
        state.counters["save_s"] = save.count();
        state.counters["floor_s"] = floor;
        state.counters["save_over_floor"] = save.count() / floor;
    }
}
BENCHMARK(YearOfRecords)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
