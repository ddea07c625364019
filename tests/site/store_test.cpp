// The store trusts nothing it reads: marks out of range, a damaged database, another program's file and
// a store that may only be read, in the harvest against the simulator and in heatpilot-cli's harvest
// and history.
#include "Archive.h"
#include "ArchiveHarvest.h"
#include "ArchiveStore.h"
#include "CliRun.h"
#include "SerialLine.h"
#include "TestLine.h"

#include <km3040/Controller.h>
#include <km3040/Server.h>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <map>
#include <string>
#include <sqlite3.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kSerial = 3125;

QString Q(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Runs the statements on the database file, as another program or a damaged disk would leave it.
void ExecuteOn(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char *message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

// Every file of the folder with a digest of its bytes.
std::map<QString, QByteArray> FolderContents(const QString &folder)
{
    std::map<QString, QByteArray> contents;
    for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        QFile file(entry.filePath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        contents[entry.fileName()] = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    }
    return contents;
}

class Store : public ::testing::Test {
  protected:
    void SetUp() override
    {
        controller_.With([](km3040::State &s) { s.simulate = false; });
        ASSERT_TRUE(TestLine().OpenDevice(QString::fromStdString(server_.SlavePath()), 115200));
    }
    void TearDown() override { TestLine().Close(); }

    QString Folder() const { return folder_.filePath(QStringLiteral("store")); }
    QString Database() const { return ArchiveStore::DatabasePath(Folder()); }

    HarvestOutcome Harvest()
    {
        ArchiveStore store;
        EXPECT_TRUE(store.Open(Folder())) << store.Error().toStdString();
        const std::atomic<bool> never{false};
        return HarvestController(TestLine(), store, never);
    }
    std::size_t Stored(int loop)
    {
        ArchiveStore store;
        EXPECT_TRUE(store.Open(Folder(), StoreAccess::ReadOnly)) << store.Error().toStdString();
        return store.Records(kSerial, loop, 0, 0xFFFFFFFF).value_or(std::vector<StoredRecord>{}).size();
    }

    // heatpilot-cli with the line released to it: harvest over the simulator's terminal, or history.
    // As another user where the test runs as root, whom permissions do not stop.
    CliRun Cli(const QStringList &arguments, bool asUser = false)
    {
        TestLine().Close();
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), folder_.path());
        process.setProcessEnvironment(environment);
        if (asUser && ::geteuid() == 0)
            process.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                                 QStringLiteral("--clear-groups"), QStringLiteral(HEATPILOT_CLI_PATH)} +
                                                         arguments);
        else
            process.start(QStringLiteral(HEATPILOT_CLI_PATH), arguments);
        return FinishCli(process);
    }
    // harvest as CliHarvest gives it, with every file it writes held to `kilobytes` (a full disk, as the
    // store sees it: the write fails, the process lives on).
    CliRun CliHarvestOnAFullDisk(int kilobytes)
    {
        const QString site = WriteSiteFile();
        TestLine().Close();
        QProcess process;
        process.start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"), QStringLiteral("trap '' XFSZ; ulimit -f %1; exec \"$0\" \"$@\"").arg(kilobytes * 2),
                       QStringLiteral(HEATPILOT_CLI_PATH), QStringLiteral("harvest"), QStringLiteral("--site"), site,
                       QStringLiteral("--store"), Folder()});
        return FinishCli(process);
    }
    // The site file of one line on the simulator's terminal.
    QString WriteSiteFile()
    {
        const QString site = folder_.filePath(QStringLiteral("site.ini"));
        QFile file(site);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[Котельная]\nPort=%1\nAddresses=0\n")
                       .arg(QString::fromStdString(server_.SlavePath()))
                       .toUtf8());
        return site;
    }
    CliRun CliHarvest()
    {
        const QString site = WriteSiteFile();
        controller_.ClearRequests();
        return Cli({QStringLiteral("harvest"), QStringLiteral("--site"), site, QStringLiteral("--store"), Folder()});
    }
    CliRun CliHistory(bool asUser = false)
    {
        return Cli({QStringLiteral("history"), QStringLiteral("--store"), Folder(), QStringLiteral("--serial"),
                    QString::number(kSerial), QStringLiteral("--loop"), QStringLiteral("1"), QStringLiteral("--out"),
                    Exported()},
                   asUser);
    }
    QString Exported() const { return folder_.filePath(QStringLiteral("out/history.xlsx")); }

    km3040::Controller controller_;
    km3040::PtyServer server_{controller_};
    QTemporaryDir folder_;
};

TEST_F(Store, AMarkOutOfRangeIsSaidWithTheStoreAndItsRingIsReadWhole)
{
    const struct {
        const char *sql;
        const char *named;
    } cases[] = {
        {"UPDATE rings SET free_slot=999999 WHERE loop=0", "free_slot 999999"},
        {"UPDATE rings SET newest_slot=-5 WHERE loop=0", "newest_slot -5"},
        {"UPDATE rings SET newest_mode=7 WHERE loop=0", "newest_mode 7"},
        {"UPDATE rings SET start_index=70000 WHERE loop=0", "start_index 70000"},
        {"UPDATE rings SET newest_record=x'00' WHERE loop=0", "newest_record"},
    };
    ASSERT_TRUE(Harvest().ok);
    const std::size_t whole = Stored(0);
    ASSERT_EQ(whole, static_cast<std::size_t>(kArchMaxRecords));
    for (const auto &bad : cases) {
        SCOPED_TRACE(bad.sql);
        ExecuteOn(Database(), bad.sql);
        controller_.Elapse(10min);
        const HarvestOutcome outcome = Harvest();
        ASSERT_TRUE(outcome.ok) << outcome.text.toStdString();
        ASSERT_EQ(outcome.notes.size(), 1);
        EXPECT_TRUE(outcome.notes[0].contains(QDir::toNativeSeparators(Database()))) << outcome.notes[0].toStdString();
        EXPECT_TRUE(outcome.notes[0].contains(Q(bad.named))) << outcome.notes[0].toStdString();
        const QString loop1 = outcome.text.section(QStringLiteral("; "), 1, 1);
        EXPECT_TRUE(loop1.startsWith(Q("контур 1: 3625 записей")) && loop1.endsWith(Q("(весь архив)")))
            << outcome.text.toStdString();
        // The next harvest finds a sound mark again.
        controller_.Elapse(10min);
        const HarvestOutcome next = Harvest();
        EXPECT_TRUE(next.notes.isEmpty());
        EXPECT_FALSE(next.text.contains(Q("контур 1: 3625"))) << next.text.toStdString();
    }
}

TEST_F(Store, ARecordOutOfRangeFailsTheReadNamingTheStore)
{
    // Each fault put into the oldest record, which is then put back as it was.
    const char *const faults[] = {
        "slot=999999",
        "mode=0",
        // A row holds the 14 bytes after the time or the whole record, nothing else.
        "record=substr(record, 1, 13)",
        "record=zeroblob(15)",
        "record=zeroblob(0)",
    };
    ASSERT_TRUE(Harvest().ok);
    const std::string oldest = " WHERE time=(SELECT min(time) FROM records)";
    for (const char *fault : faults) {
        SCOPED_TRACE(fault);
        ExecuteOn(Database(), ("CREATE TABLE kept AS SELECT * FROM records" + oldest + "; UPDATE records SET " +
                               fault + oldest)
                                  .c_str());
        {
            ArchiveStore store;
            ASSERT_TRUE(store.Open(Folder(), StoreAccess::ReadOnly));
            EXPECT_FALSE(store.Records(kSerial, 0, 0, 0xFFFFFFFF));
            EXPECT_TRUE(store.Error().startsWith(Q("Хранилище повреждено: ") + QDir::toNativeSeparators(Database())))
                << store.Error().toStdString();
            EXPECT_FALSE(store.NewestRecords(kSerial, 0, kArchMaxRecords));
            // Passed over, the row would hold back every push behind it: the centre's read fails too.
            EXPECT_TRUE(store.NotAtCentre(std::nullopt, 10).empty());
            EXPECT_TRUE(store.Error().startsWith(Q("Хранилище повреждено: "))) << store.Error().toStdString();
        }
        ExecuteOn(Database(), "DELETE FROM records WHERE time=(SELECT time FROM kept); "
                              "INSERT INTO records SELECT * FROM kept; DROP TABLE kept");
        ArchiveStore store;
        ASSERT_TRUE(store.Open(Folder(), StoreAccess::ReadOnly));
        EXPECT_TRUE(store.Records(kSerial, 0, 0, 0xFFFFFFFF)) << store.Error().toStdString();
    }
}

TEST_F(Store, AWholeRecordWhoseBytesDisagreeWithItsTimeIsMarkedAtTheCentreByItsRow)
{
    // Such a row (moved over whole from an older store) is sent with its own bytes; the centre's
    // confirmation must still find it, or it would go again with every push.
    ASSERT_TRUE(Harvest().ok);
    ExecuteOn(Database(), "UPDATE records SET record=zeroblob(18) WHERE time=(SELECT min(time) FROM records)");
    ArchiveStore store;
    ASSERT_TRUE(store.Open(Folder()));
    const std::vector<UnsentRecord> first = store.NotAtCentre(std::nullopt, 1);
    ASSERT_EQ(first.size(), 1u) << store.Error().toStdString();
    EXPECT_NE(first[0].record.Time(), first[0].keyTime);
    ASSERT_TRUE(store.MarkAtCentre(first)) << store.Error().toStdString();
    const std::vector<UnsentRecord> next = store.NotAtCentre(std::nullopt, 1);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_GT(next[0].keyTime, first[0].keyTime);
}

TEST_F(Store, ADamagedStoreFailsHarvestAndHistoryBeforeTheyWriteOrAsk)
{
    ASSERT_TRUE(Harvest().ok);
    {
        QFile file(Database());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_GT(file.size(), 64 * 1024);
        QByteArray noise(4096, '\0');
        QRandomGenerator generator(40);
        for (char &byte : noise)
            byte = static_cast<char>(generator.bounded(256));
        file.seek(file.size() / 2 + 1000);
        file.write(noise);
    }
    const std::map<QString, QByteArray> damaged = FolderContents(Folder());

    const CliRun history = CliHistory();
    EXPECT_EQ(history.code, 4) << history.Shown();
    EXPECT_TRUE(history.err.contains(Q("Хранилище повреждено: ") + QDir::toNativeSeparators(Database())))
        << history.Shown();
    EXPECT_FALSE(QFileInfo::exists(Exported()));
    EXPECT_TRUE(QDir(QFileInfo(Exported()).path()).isEmpty());

    const CliRun harvest = CliHarvest();
    EXPECT_EQ(harvest.code, 4) << harvest.Shown();
    EXPECT_TRUE(harvest.err.contains(Q("Хранилище повреждено: "))) << harvest.Shown();
    EXPECT_TRUE(controller_.Requests().empty());
    EXPECT_EQ(FolderContents(Folder()), damaged);
}

TEST_F(Store, AnotherProgramsDatabaseIsRefusedBeforeAnyExchangeAndLeftAsItWas)
{
    const char *const foreign[] = {
        "CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT)",
        "PRAGMA user_version=1; CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT)",
        "PRAGMA user_version=7; CREATE TABLE rings(x)",
    };
    for (const char *sql : foreign) {
        SCOPED_TRACE(sql);
        QDir(Folder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Folder()));
        ExecuteOn(Database(), sql);
        const std::map<QString, QByteArray> before = FolderContents(Folder());

        const CliRun harvest = CliHarvest();
        EXPECT_EQ(harvest.code, 4) << harvest.Shown();
        EXPECT_TRUE(harvest.err.contains(QDir::toNativeSeparators(Database()))) << harvest.Shown();
        EXPECT_TRUE(harvest.err.contains(Q("файл другой программы"))) << harvest.Shown();
        EXPECT_TRUE(controller_.Requests().empty());
        EXPECT_EQ(CliHistory().code, 4);
        EXPECT_EQ(FolderContents(Folder()), before);
    }
}

TEST_F(Store, HistoryReadsAStoreItMayNotWriteAndChangesNothingInIt)
{
    // Run as root, the test asks another user, who must reach the program (a build under a folder only
    // root may enter is out of that user's reach).
    if (::geteuid() == 0 && QProcess::execute(QStringLiteral("setpriv"),
                                              {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                               QStringLiteral("--clear-groups"), QStringLiteral(HEATPILOT_CLI_PATH),
                                               QStringLiteral("--version")}) != 0)
        GTEST_SKIP() << "the program's folder is out of reach of the user the test runs history as";
    ASSERT_TRUE(Harvest().ok);
    const std::map<QString, QByteArray> before = FolderContents(Folder());
    ASSERT_EQ(before.size(), 1u) << "a closed store is one file";
    // Readable by all, writable by none; the export goes to a folder the reader may write.
    const auto readable = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const auto enterable = QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    QFile::setPermissions(Database(), readable);
    QFile::setPermissions(Folder(), readable | enterable);
    QFile::setPermissions(folder_.path(), readable | enterable | QFileDevice::WriteOwner);
    const QString out = QFileInfo(Exported()).path();
    ASSERT_TRUE(QDir().mkpath(out));
    QFile::setPermissions(out, readable | enterable | QFileDevice::WriteOwner | QFileDevice::WriteGroup |
                                   QFileDevice::WriteOther);

    const CliRun history = CliHistory(true);
    QFile::setPermissions(Folder(), readable | enterable | QFileDevice::WriteOwner);
    EXPECT_EQ(history.code, 0) << history.Shown();
    EXPECT_TRUE(QFileInfo::exists(Exported())) << history.Shown();
    EXPECT_EQ(FolderContents(Folder()), before);
}

TEST_F(Store, AStoreTheDiskCannotTakeIsExitFourNamingItAndHoldsNothingHalf)
{
    // The first harvest brings the whole ring, some 500 kB: more than the disk has room for.
    const CliRun harvest = CliHarvestOnAFullDisk(64);
    EXPECT_EQ(harvest.code, 4) << harvest.Shown();
    EXPECT_TRUE(harvest.err.contains(QDir::toNativeSeparators(Database()))) << harvest.Shown();
    ASSERT_TRUE(TestLine().OpenDevice(QString::fromStdString(server_.SlavePath()), 115200));
    EXPECT_EQ(Stored(0), 0u);
}

TEST_F(Store, AFolderNameThatIsNotUtf8IsRefusedRatherThanRenamed)
{
    const QString site = folder_.filePath(QStringLiteral("site.ini"));
    QFile file(site);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[A]\nPort=/dev/null\n");
    file.close();
    // The shell gives the program the byte 0xFF as it stands, as a user's shell would.
    QProcess process;
    process.setWorkingDirectory(folder_.path());
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec \"$0\" harvest --site \"$1\" --store \"$(printf 'st\\377')\""),
                                              QStringLiteral(HEATPILOT_CLI_PATH), site});
    const CliRun run = FinishCli(process);
    EXPECT_EQ(run.code, 2) << run.Shown();
    EXPECT_TRUE(run.err.contains(Q("не в кодировке UTF-8"))) << run.Shown();
    EXPECT_TRUE(QDir(folder_.path()).entryList({QStringLiteral("st*")}, QDir::AllEntries).isEmpty());
}

} // namespace
