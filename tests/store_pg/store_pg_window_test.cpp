// "Читать архив" through the real window with a fleet's PostgreSQL store named in the settings file
// (StoreFolder), against the controller simulator on a pseudo-terminal: the store the site's harvest
// filled spares the read its blocks, and the table is the one a whole read shows.
#include "Archive.h"
#include "ArchiveHarvest.h"
#include "ArchiveStorage.h"
#include "ArchiveWindowSteps.h"
#include "PostgresCluster.h"
#include "SimulatedController.h"
#include "WakeCodes.h"
#include "WindowTest.h"
#include "shell/MainWindow.h"
#include "state/archive/ArchiveTableView.h"

#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kMinute = 60;
constexpr std::uint16_t kSerial = 3125; // the simulator's

class FleetStoreWindow : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (!PostgresCluster::Installed())
            GTEST_SKIP() << "PostgreSQL's server programs are not installed (postgresql-15)";
        QString failure;
        ASSERT_TRUE(cluster_.Start(failure)) << failure.toStdString();
        ASSERT_EQ(cluster_.Admin(QStringLiteral("CREATE ROLE fleet LOGIN PASSWORD 'window-Secret-3'")),
                  QString());
        ASSERT_EQ(cluster_.Admin(QStringLiteral("CREATE DATABASE fleet OWNER fleet")), QString());
        QFile passwords(folder_.filePath(QStringLiteral("pgpass")));
        ASSERT_TRUE(passwords.open(QIODevice::WriteOnly));
        passwords.write(
            QStringLiteral("127.0.0.1:%1:fleet:fleet:window-Secret-3\n").arg(cluster_.Port()).toUtf8());
        passwords.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        passwords.close();
        qputenv("PGPASSFILE", QFile::encodeName(passwords.fileName()));
        uri_ = QStringLiteral("postgresql://fleet@127.0.0.1:%1/fleet").arg(cluster_.Port());

        sim_.With([](km3040::State &s) {
            s.loops[0].params.t_arc = kMinute;
            s.loops[0].archive.header.period = kMinute;
        });
        sim_.Controller().Elapse(std::chrono::seconds(kMinute));
        sim_.Controller().Elapse(std::chrono::seconds(kMinute));
        settings_.Write(QStringLiteral("[General]\nCOM port=1\nStoreFolder=") + uri_ + QStringLiteral("\n") +
                        PortsSection(sim_.Device()));
        form_ = std::make_unique<MainWindow>(settings_.Path());
        form_->show();
        ASSERT_EQ(form_->OpenPortNumber(), 1);
    }
    void TearDown() override { form_.reset(); }

    // A site's harvest into the fleet's store, over the window's line while the window is idle.
    void Harvest(const QString &site)
    {
        OpenedStorage opened = OpenArchiveStorage(uri_, StoreAccess::ReadWrite, site);
        ASSERT_TRUE(opened.store) << opened.error.toStdString();
        const std::atomic<bool> never{false};
        const HarvestOutcome outcome = HarvestController(form_->Line(), *opened.store, never);
        ASSERT_TRUE(outcome.ok) << outcome.text.toStdString();
    }
    void ReadArchive() { ReadLoopOneArchive(*form_, sim_); }
    int RingBlocksAsked() const { return LoopOneRingBlocksAsked(sim_); }
    QStringList GridCells() { return LoopOneArchiveCells(*form_); }

    PostgresCluster cluster_;
    QTemporaryDir folder_;
    QString uri_;
    SimulatedController sim_;
    TempSettings settings_;
    MessageBoxWatcher boxes_;
    std::unique_ptr<MainWindow> form_;
};

TEST_F(FleetStoreWindow, ReadsThroughTheFleetsStoreOnlyWhatItLacks)
{
    ReadArchive();
    EXPECT_EQ(RingBlocksAsked(), kArchBlockCount);
    const QStringList whole = GridCells();
    const QString done = form_->Status();

    Harvest(QString::fromUtf8("Север"));
    ReadArchive();
    EXPECT_EQ(RingBlocksAsked(), 0);
    EXPECT_EQ(form_->Status(), done);
    EXPECT_TRUE(GridCells() == whole);

    // The serial number at a second site too: the window cannot tell which it speaks to, and reads whole.
    Harvest(QString::fromUtf8("Юг"));
    ReadArchive();
    EXPECT_EQ(RingBlocksAsked(), kArchBlockCount);
    EXPECT_TRUE(form_->Status().contains(QString::fromUtf8("на нескольких площадках («Север», «Юг»)")))
        << form_->Status().toStdString();
    EXPECT_TRUE(GridCells() == whole);
}

} // namespace
