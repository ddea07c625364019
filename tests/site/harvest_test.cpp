// The harvest against the controller simulator on a pseudo-terminal: only what is new is read, and the
// store never holds a record twice, whatever happened to the ring between two harvests.
#include "Archive.h"
#include "ArchiveHarvest.h"
#include "ArchiveStore.h"
#include "SerialLine.h"
#include "TestLine.h"
#include "Wake.h"
#include "WakeCodes.h"

#include <km3040/Controller.h>
#include <km3040/Server.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <map>
#include <sqlite3.h>

namespace {

using namespace std::chrono_literals;

// Loop 1 records every minute, so an hour brings 60 records.
constexpr int kMinute = 60;

class Harvest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        controller_.With([](km3040::State &s) {
            s.simulate = false;
            s.loops[0].params.t_arc = kMinute;
            s.loops[0].archive.header.period = kMinute;
        });
        // The simulator takes up the new period at its next minute; a minute on, it has recorded with it.
        controller_.Elapse(std::chrono::seconds(kMinute));
        controller_.Elapse(std::chrono::seconds(kMinute));
        ASSERT_TRUE(TestLine().OpenDevice(QString::fromStdString(server_.SlavePath()), 115200));
        ASSERT_TRUE(store_.Open(folder_.path())) << store_.Error().toStdString();
    }
    void TearDown() override { TestLine().Close(); }

    // A harvest of the controller as the site file's line lineName (none: a harvest that names none).
    HarvestOutcome Run(const QString &lineName = {})
    {
        controller_.ClearRequests();
        const std::atomic<bool> never{false};
        const HarvestOutcome outcome = HarvestController(TestLine(), store_, never, lineName);
        EXPECT_TRUE(outcome.ok) << outcome.text.toStdString();
        return outcome;
    }
    // Data ring blocks asked for since the last Run.
    int RingBlocksAsked(int loop) const
    {
        int blocks = 0;
        for (const km3040::Request &request : controller_.Requests())
            if (request.command == CMD_ARCH_BLOCK_RD && request.data.size() == 5 && request.data[2] == loop &&
                (request.data[0] | request.data[1] << 8) >= kSettingsArchiveSize)
                ++blocks;
        return blocks;
    }
    // The records of the controller's ring now, in time order, by their time.
    std::map<PackedTime, StoredRecord> RingNow(int loop)
    {
        const auto [header, memory] = controller_.With([loop](km3040::State &s) {
            return std::pair{s.loops[static_cast<std::size_t>(loop)].archive.header,
                             s.loops[static_cast<std::size_t>(loop)].archive.memory};
        });
        const ArchImage image(memory.begin() + kSettingsArchiveSize, memory.end());
        const ArchHeader ours{header.running, header.loopMode, header.period, header.fills, header.startTime,
                              header.startIndex};
        std::map<PackedTime, StoredRecord> records;
        for (const ArchRecord &record : BuildArchiveTable(loop, ours, image).records) {
            StoredRecord stored;
            stored.slot = record.slot;
            std::copy_n(image.begin() + record.slot * kArchRecordSize, kArchRecordSize, stored.bytes.begin());
            records[stored.Time()] = stored;
        }
        return records;
    }
    std::map<PackedTime, StoredRecord> Stored(int loop, const ControllerPlace &place = {3125})
    {
        std::map<PackedTime, StoredRecord> records;
        const std::vector<StoredRecord> all = store_.Records(place, loop, 0, 0xFFFFFFFF).value();
        for (const StoredRecord &record : all)
            records[record.Time()] = record;
        return records;
    }
    // Every record of the ring is in the store with its bytes.
    void ExpectRingStored(int loop)
    {
        const std::map<PackedTime, StoredRecord> stored = Stored(loop);
        for (const auto &[time, record] : RingNow(loop)) {
            const auto found = stored.find(time);
            ASSERT_NE(found, stored.end()) << "loop " << loop << ", slot " << record.slot;
            EXPECT_EQ(found->second.bytes, record.bytes) << "slot " << record.slot;
        }
    }

    km3040::Controller controller_;
    km3040::PtyServer server_{controller_};
    QTemporaryDir folder_;
    ArchiveStore store_;
};

TEST_F(Harvest, FirstReadsTheRingsUpToTheirFreeSlotsAndASecondReadsNoBlock)
{
    Run();
    // Loop 1 has wrapped: all of it; loop 2 from its start index up to its free slot; loop 3 is empty.
    EXPECT_EQ(RingBlocksAsked(0), kArchBlockCount);
    EXPECT_LT(RingBlocksAsked(1), 40);
    EXPECT_EQ(RingBlocksAsked(2), 1);
    EXPECT_EQ(Stored(0).size(), static_cast<std::size_t>(kArchMaxRecords));
    EXPECT_EQ(Stored(1).size(), RingNow(1).size());
    EXPECT_TRUE(Stored(2).empty());
    for (int loop = 0; loop < 3; ++loop)
        ExpectRingStored(loop);
    EXPECT_EQ(store_.Settings(3125, 0, 0xFFFFFFFF)->recordCount, 4);

    const HarvestOutcome again = Run();
    EXPECT_EQ(again.added, 0) << again.text.toStdString();
    for (int loop = 0; loop < 3; ++loop)
        EXPECT_EQ(RingBlocksAsked(loop), 0) << "loop " << loop << ": " << again.text.toStdString();
    // Nothing of the archive memory at all: the settings archive did not move with the ring.
    for (const km3040::Request &request : controller_.Requests())
        EXPECT_NE(request.command, CMD_ARCH_BLOCK_RD);
}

TEST_F(Harvest, AnHourOfNewRecordsIsReadInAFewBlocksAndNothingTwice)
{
    Run();
    controller_.Elapse(1h);
    const HarvestOutcome hour = Run();
    EXPECT_EQ(hour.added, 60 + 12); // loop 1 every minute, loop 2 every five
    EXPECT_LE(RingBlocksAsked(0), 10);
    EXPECT_LE(RingBlocksAsked(1), 4);
    // The store keeps what the ring has overwritten since.
    EXPECT_EQ(Stored(0).size(), static_cast<std::size_t>(kArchMaxRecords + 60));
    ExpectRingStored(0);
    ExpectRingStored(1);

    // Up to the second before loop 1's next record: nothing is due.
    const auto clock = controller_.With([](km3040::State &s) { return s.clock; });
    controller_.Elapse(std::chrono::seconds(59 - clock.time_since_epoch().count() % kMinute));
    EXPECT_EQ(Run().added, 0);
    EXPECT_EQ(RingBlocksAsked(0), 0);
}

TEST_F(Harvest, ARingClearedWrappedPastOrAClockSetBackIsReadWholeWithoutDuplicates)
{
    const struct {
        const char *name;
        std::function<void(km3040::Controller &)> change;
    } cases[] = {
        {"cleared",
         [](km3040::Controller &c) {
             const std::uint8_t loop = 0;
             c.Respond(CMD_ARCH_CLEAR, std::span(&loop, 1));
             c.Elapse(10min);
         }},
        {"clock set back",
         [](km3040::Controller &c) {
             c.With([](km3040::State &s) { s.clock -= 3h; });
             c.Elapse(10min);
         }},
        {"wrapped past the last harvest",
         [](km3040::Controller &c) {
             // In two steps: the simulator starts its archive afresh after a longer jump of its clock.
             c.Elapse(std::chrono::minutes(kArchSlots / 2 + 5));
             c.Elapse(std::chrono::minutes(kArchSlots / 2 + 5));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Run();
        std::map<PackedTime, StoredRecord> expected = Stored(0);
        c.change(controller_);
        for (const auto &[time, record] : RingNow(0))
            expected.emplace(time, record);

        Run();
        EXPECT_GE(RingBlocksAsked(0), 1);
        const std::map<PackedTime, StoredRecord> stored = Stored(0);
        EXPECT_EQ(stored.size(), expected.size());
        for (const auto &[time, record] : expected)
            EXPECT_EQ(stored.count(time), 1u) << time;
        EXPECT_EQ(Run().added, 0); // and the next harvest finds the mark where it left it
    }
}

// Stops the harvest once so many archive blocks went on the line.
class StopAfterBlocks : public ExchangeObserver {
  public:
    explicit StopAfterBlocks(int blocks) : left_(blocks) {}
    void ExchangeMade(const ExchangeReport &report) override
    {
        if (report.command == CMD_ARCH_BLOCK_RD && --left_ == 0)
            stop = true;
    }
    std::atomic<bool> stop{false};

  private:
    int left_;
};

TEST_F(Harvest, AnInterruptedHarvestLeavesTheStoreAsItWas)
{
    StopAfterBlocks observer(kArchBlockCount + 10); // in the middle of loop 2
    TestLine().SetExchangeObserver(&observer);
    const HarvestOutcome stopped = HarvestController(TestLine(), store_, observer.stop);
    TestLine().SetExchangeObserver(nullptr);
    EXPECT_FALSE(stopped.ok);
    EXPECT_TRUE(Stored(0).empty());
    EXPECT_FALSE(store_.Mark(3125, 0).mark);
    EXPECT_FALSE(store_.Identity(3125));

    Run();
    EXPECT_EQ(Stored(0).size(), static_cast<std::size_t>(kArchMaxRecords));
    ExpectRingStored(1);
}

TEST_F(Harvest, ALineLostMidwayLeavesTheStoreAsItWas)
{
    Run();
    controller_.Elapse(1h);
    controller_.AddFault(CMD_ARCH_BLOCK_RD, km3040::Fault{km3040::FaultKind::NoAnswer, 0, km3040::kAlways});
    const std::atomic<bool> never{false};
    EXPECT_FALSE(HarvestController(TestLine(), store_, never).ok);
    EXPECT_EQ(Stored(0).size(), static_cast<std::size_t>(kArchMaxRecords));
    controller_.ClearFaults();

    EXPECT_EQ(Run().added, 72);
    ExpectRingStored(0);
}

// --- Controllers that share a serial number ---

TEST_F(Harvest, TwoControllersOfOneSerialNumberOnTwoLinesStayApartAndTheHarvestSaysSo)
{
    const HarvestOutcome first = Run(QStringLiteral("Котельная"));
    ASSERT_GT(first.added, 0);
    EXPECT_FALSE(first.text.contains(QStringLiteral("раздельно"))) << first.text.toStdString();

    // The same serial number on another line is another controller: its ring is read whole and kept
    // beside the first one's, and the harvest names the other place.
    const HarvestOutcome second = Run(QStringLiteral("ИТП"));
    EXPECT_EQ(second.added, first.added) << second.text.toStdString();
    EXPECT_EQ(RingBlocksAsked(0), kArchBlockCount);
    EXPECT_TRUE(second.text.contains(
        QStringLiteral("тот же номер 3125 у регулятора: линия «Котельная»: их записи хранятся раздельно")))
        << second.text.toStdString();
    const ControllerPlace boiler{3125, QStringLiteral("Котельная")};
    const ControllerPlace substation{3125, QStringLiteral("ИТП")};
    EXPECT_EQ(store_.Places(3125), (std::vector<ControllerPlace>{substation, boiler}));
    EXPECT_EQ(Stored(0, boiler).size(), static_cast<std::size_t>(kArchMaxRecords));
    EXPECT_EQ(Stored(0, substation).size(), static_cast<std::size_t>(kArchMaxRecords));
    EXPECT_TRUE(store_.Mark(substation, 0).mark.has_value());
    EXPECT_TRUE(store_.Identity(boiler).has_value());

    // Each goes on from its own mark.
    EXPECT_EQ(Run(QStringLiteral("Котельная")).added, 0);
    EXPECT_EQ(RingBlocksAsked(0), 0);
}

TEST_F(Harvest, WhatWasKeptWithoutALineGoesOnUnderTheFirstLineNamed)
{
    const HarvestOutcome unnamed = Run();
    ASSERT_GT(unnamed.added, 0);
    const HarvestOutcome named = Run(QStringLiteral("Котельная"));
    EXPECT_EQ(named.added, 0) << named.text.toStdString();
    EXPECT_EQ(RingBlocksAsked(0), 0);
    const ControllerPlace boiler{3125, QStringLiteral("Котельная")};
    EXPECT_EQ(store_.Places(3125), std::vector<ControllerPlace>{boiler});
    EXPECT_EQ(Stored(0, boiler).size(), static_cast<std::size_t>(kArchMaxRecords));
    EXPECT_TRUE(Stored(0).empty());
}

TEST(ArchiveStoreVersions, AFirstVersionStoreKeepsItsRowsWithoutALine)
{
    QTemporaryDir folder;
    const QByteArray path = ArchiveStore::DatabasePath(folder.path()).toUtf8();
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.constData(), &db), SQLITE_OK);
    // The first version's tables, keyed by serial number alone, with a controller and one record.
    const char *const firstVersion = R"sql(
CREATE TABLE controllers(serial INTEGER PRIMARY KEY, version TEXT NOT NULL, comment TEXT NOT NULL,
  harvested TEXT NOT NULL);
CREATE TABLE rings(serial INTEGER NOT NULL, loop INTEGER NOT NULL, running INTEGER NOT NULL,
  loop_mode INTEGER NOT NULL, period INTEGER NOT NULL, fills INTEGER NOT NULL, start_time INTEGER NOT NULL,
  start_index INTEGER NOT NULL, free_slot INTEGER NOT NULL, newest_slot INTEGER, newest_record BLOB,
  newest_mode INTEGER, PRIMARY KEY(serial, loop));
CREATE TABLE records(serial INTEGER NOT NULL, loop INTEGER NOT NULL, time INTEGER NOT NULL, at TEXT,
  slot INTEGER NOT NULL, mode INTEGER NOT NULL, record BLOB NOT NULL, t0 REAL, t1 REAL, t2 REAL, t3 REAL,
  t4 REAL, t5 REAL, t6 REAL, t7 REAL, t8 REAL, actuator_seconds REAL NOT NULL, flow_m3h REAL NOT NULL,
  status INTEGER NOT NULL, PRIMARY KEY(serial, loop, time)) WITHOUT ROWID;
CREATE TABLE settings_slots(serial INTEGER NOT NULL, loop INTEGER NOT NULL, time INTEGER NOT NULL,
  slot INTEGER NOT NULL, record BLOB NOT NULL, PRIMARY KEY(serial, loop, time, slot));
INSERT INTO controllers VALUES(3125, '1.07', 'Котельная', '2026-12-01T10:00:00Z');
INSERT INTO records VALUES(3125, 0, 1000, NULL, 7, 1, zeroblob(18), NULL, NULL, NULL, NULL, NULL, NULL,
  NULL, NULL, NULL, 0, 0, 0);
PRAGMA user_version=1;
)sql";
    ASSERT_EQ(kArchRecordSize, 18);
    ASSERT_EQ(sqlite3_exec(db, firstVersion, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);

    ArchiveStore store;
    ASSERT_TRUE(store.Open(folder.path())) << store.Error().toStdString();
    EXPECT_EQ(store.Places(3125), std::vector<ControllerPlace>{ControllerPlace{3125}});
    ASSERT_TRUE(store.Identity(3125).has_value());
    EXPECT_EQ(store.Identity(3125)->comment, QStringLiteral("Котельная"));
    const std::vector<StoredRecord> records = store.Records(3125, 0, 0, 0xFFFFFFFF).value();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().slot, 7);
    // The centre has confirmed none of its records: the first push sends them all.
    EXPECT_EQ(store.NotAtCentre(std::nullopt, 100).size(), 1u);
    // Opened again, it is a store of this version.
    ArchiveStore again;
    EXPECT_TRUE(again.Open(folder.path())) << again.Error().toStdString();
    EXPECT_EQ(again.Records(3125, 0, 0, 0xFFFFFFFF).value().size(), 1u);
}

} // namespace
