// "Читать архив" through the real window with the archive store named in the settings file, against the
// controller simulator on a pseudo-terminal: a store that holds the loop spares the blocks it has, the
// new records go into it once, and the table is always the one a whole read shows; a store that cannot
// be used, or holds another controller, leaves the whole read.
#include "Archive.h"
#include "ArchiveHarvest.h"
#include "ArchiveStore.h"
#include "ArchiveReader.h"
#include "ArchiveWindowSteps.h"
#include "SimulatedController.h"
#include "Utf8.h"
#include "WakeCodes.h"
#include "WindowTest.h"
#include "shell/MainWindow.h"
#include "state/archive/ArchiveTableView.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <functional>

namespace {

using namespace std::chrono_literals;

// Loop 1 records every minute, so an hour brings 60 records.
constexpr int kMinute = 60;
constexpr std::uint16_t kSerial = 3125; // the simulator's

class StoredArchiveWindow : public ::testing::Test {
  protected:
    void SetUp() override
    {
        sim_.With([](km3040::State &s) {
            s.loops[0].params.t_arc = kMinute;
            s.loops[0].archive.header.period = kMinute;
        });
        // The simulator takes up the new period at its next minute; a minute on, it has recorded with it.
        sim_.Controller().Elapse(std::chrono::seconds(kMinute));
        sim_.Controller().Elapse(std::chrono::seconds(kMinute));
        settings_.Write(QStringLiteral("[General]\nCOM port=1\nStoreFolder=") + store_.path() +
                        QStringLiteral("\n") + PortsSection(sim_.Device()));
        form_ = std::make_unique<MainWindow>(settings_.Path());
        form_->show();
        ASSERT_EQ(form_->OpenPortNumber(), 1);
    }
    void TearDown() override { form_.reset(); }

    // The site agent's harvest into the store, over the window's line while the window is idle.
    void Harvest(const QString &lineName = {})
    {
        ArchiveStore store;
        ASSERT_TRUE(store.Open(store_.path())) << store.Error().toStdString();
        const std::atomic<bool> never{false};
        const HarvestOutcome outcome = HarvestController(form_->Line(), store, never, lineName);
        ASSERT_TRUE(outcome.ok) << outcome.text.toStdString();
    }
    std::size_t StoredRecords(int loop)
    {
        ArchiveStore store;
        EXPECT_TRUE(store.Open(store_.path()));
        return store.Records(kSerial, loop, 0, 0xFFFFFFFF).value_or(std::vector<StoredRecord>{}).size();
    }
    void ReadArchive() { ReadLoopOneArchive(*form_, sim_); }
    int RingBlocksAsked() const { return LoopOneRingBlocksAsked(sim_); }
    // The table a whole read of the simulator's ring shows now.
    ArchTable WholeReadTable()
    {
        const auto [header, memory] = sim_.With([](km3040::State &s) {
            return std::pair{s.loops[0].archive.header, s.loops[0].archive.memory};
        });
        const ArchHeader ours{header.running, header.loopMode, header.period, header.fills, header.startTime,
                              header.startIndex};
        return BuildArchiveTable(0, ours, ArchImage(memory.begin() + kSettingsArchiveSize, memory.end()));
    }
    QStringList GridCells() { return LoopOneArchiveCells(*form_); }
    static QStringList TableCells(const ArchTable &table)
    {
        QStringList cells;
        for (int row = 0; row < ArchRowCount(table); ++row)
            for (int column = 0; column < ArchColumnCount(table); ++column)
                cells << ArchCellText(table, column, row);
        return cells;
    }
    void ExpectTheWholeReadsTable()
    {
        const ArchTable whole = WholeReadTable();
        EXPECT_EQ(form_->Status(), ArchReadDoneText(0, whole.archCount));
        EXPECT_TRUE(GridCells() == TableCells(whole)) << "the grid differs from a whole read's";
        EXPECT_TRUE(Control<QPushButton>(form_.get(), "btnExportArch1")->isEnabled());
    }

    SimulatedController sim_;
    TempSettings settings_;
    QTemporaryDir store_;
    MessageBoxWatcher boxes_;
    std::unique_ptr<MainWindow> form_;
};

TEST_F(StoredArchiveWindow, ReadsOnlyWhatTheStoreLacksAndShowsTheWholeArchive)
{
    // A folder without a store: the whole read, and no store made there.
    ReadArchive();
    EXPECT_EQ(RingBlocksAsked(), kArchBlockCount);
    ExpectTheWholeReadsTable();
    const QStringList first = GridCells();
    EXPECT_FALSE(QFile::exists(ArchiveStore::DatabasePath(store_.path())));

    Harvest();
    ReadArchive();
    EXPECT_EQ(RingBlocksAsked(), 0);
    EXPECT_TRUE(GridCells() == first);
    ExpectTheWholeReadsTable();

    // An hour on: the new records' few blocks, each record once in the store.
    sim_.Controller().Elapse(1h);
    ReadArchive();
    EXPECT_GE(RingBlocksAsked(), 1);
    EXPECT_LE(RingBlocksAsked(), 10);
    ExpectTheWholeReadsTable();
    EXPECT_EQ(StoredRecords(0), static_cast<std::size_t>(kArchMaxRecords + 60));
    ReadArchive();
    EXPECT_EQ(RingBlocksAsked(), 0);
    EXPECT_EQ(StoredRecords(0), static_cast<std::size_t>(kArchMaxRecords + 60));

    // A cleared ring is read whole, as far as its free slot; the store keeps what it had.
    const std::uint8_t loop = 0;
    sim_.Controller().Respond(CMD_ARCH_CLEAR, std::span(&loop, 1));
    sim_.Controller().Elapse(10min);
    ReadArchive();
    EXPECT_GE(RingBlocksAsked(), 1);
    EXPECT_LE(RingBlocksAsked(), 3);
    ExpectTheWholeReadsTable();
    EXPECT_EQ(Control<ArchiveTableView>(form_.get(), "sgArch1")->RowCount(), 11);
    EXPECT_EQ(StoredRecords(0), static_cast<std::size_t>(kArchMaxRecords + 60 + 10));
}

TEST_F(StoredArchiveWindow, AStoreThatCannotStandInLeavesTheWholeRead)
{
    const struct {
        const char *name;
        std::function<void()> spoil;
        QString note; // what the status bar adds
    } cases[] = {
        {"not a store",
         [this] {
             QFile file(ArchiveStore::DatabasePath(store_.path()));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(QByteArray(4096, 'x'));
         },
         Q(". Хранилище архивов не использовано: Хранилище повреждено: ") +
             QDir::toNativeSeparators(ArchiveStore::DatabasePath(store_.path())) +
             QStringLiteral(": file is not a database")},
        {"another controller on the line",
         [this] {
             Harvest();
             sim_.With([](km3040::State &s) { s.serial = kSerial + 1; });
         },
         QString()},
        {"two controllers of the serial number on two lines of the site",
         [this] {
             sim_.With([](km3040::State &s) { s.serial = kSerial; });
             Harvest(QStringLiteral("Котельная"));
             Harvest(QStringLiteral("ИТП"));
         },
         Q(". Хранилище архивов не использовано: в хранилище несколько регуляторов с номером ") +
             QString::number(kSerial)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        ReadArchive();
        EXPECT_EQ(RingBlocksAsked(), kArchBlockCount);
        const ArchTable whole = WholeReadTable();
        EXPECT_EQ(form_->Status(), ArchReadDoneText(0, whole.archCount) + c.note)
            << form_->Status().toStdString();
        EXPECT_TRUE(GridCells() == TableCells(whole));
        QFile::remove(ArchiveStore::DatabasePath(store_.path()));
    }
}

} // namespace
