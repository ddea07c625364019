// A fleet's archive store in a real PostgreSQL server: heatpilot-cli harvest of two sites at once into one
// database, their controllers of one serial number kept apart; two writers of one controller at once;
// a harvest killed inside its transaction; history equal to the SQLite store's; and what the server
// refuses, said with the store's name and never its password.
#include "ArchiveHarvest.h"
#include "ArchiveStorage.h"
#include "CliRun.h"
#include "PostgresCluster.h"

#include <km3040/Controller.h>
#include <km3040/Server.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <thread>

namespace {

constexpr std::uint16_t kSerial = 3125; // the simulator's
const QString kRole = QStringLiteral("fleet");
const QString kSecret = QStringLiteral("fleet-Secret-7");

QString Q(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// The controller simulator behind a pseudo-terminal, holding still (no simulated time).
class SimulatedController {
  public:
    SimulatedController()
    {
        controller_.With([](km3040::State &s) { s.simulate = false; });
    }
    km3040::Controller &Controller() { return controller_; }
    QString Device() const { return QString::fromStdString(server_.SlavePath()); }

  private:
    km3040::Controller controller_;
    km3040::PtyServer server_{controller_};
};

// What unzip prints of a workbook: its parts' names (-Z1) or one part (-p).
QString Unzipped(const QStringList &arguments)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), arguments);
    unzip.waitForFinished(30000);
    return QString::fromUtf8(unzip.readAllStandardOutput());
}

QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

class FleetStore : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        if (!PostgresCluster::Installed())
            return;
        cluster_ = new PostgresCluster;
        QString failure;
        if (!cluster_->Start(failure)) {
            startFailure_ = new QString(failure);
            return;
        }
        cluster_->Admin(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(kRole, kSecret));
        cluster_->Admin(QStringLiteral("CREATE ROLE visitor LOGIN PASSWORD '%1'").arg(kSecret));
    }
    static void TearDownTestSuite()
    {
        delete cluster_;
        cluster_ = nullptr;
    }
    void SetUp() override
    {
        if (!PostgresCluster::Installed())
            GTEST_SKIP() << "PostgreSQL's server programs are not installed (postgresql-15)";
        ASSERT_TRUE(startFailure_ == nullptr) << startFailure_->toStdString();
        database_ = QStringLiteral("fleet_%1").arg(++databases_);
        ASSERT_EQ(cluster_->Admin(QStringLiteral("CREATE DATABASE %1 OWNER %2").arg(database_, kRole)),
                  QString());
        WritePasswordFile(kSecret);
        qputenv("PGPASSFILE", QFile::encodeName(PasswordFile()));
    }

    QString PasswordFile() const { return folder_.filePath(QStringLiteral("pgpass")); }
    void WritePasswordFile(const QString &secret) const
    {
        QFile file(PasswordFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("127.0.0.1:%1:*:%2:%3\n127.0.0.1:%1:*:visitor:%3\n")
                       .arg(cluster_->Port())
                       .arg(kRole, secret)
                       .toUtf8());
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    QString Uri(const QString &role = kRole, const QString &database = {}) const
    {
        return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3")
            .arg(role)
            .arg(cluster_->Port())
            .arg(database.isEmpty() ? database_ : database);
    }
    QString Value(const QString &sql) const { return cluster_->Value(sql, database_); }

    // A site file of one line on the simulator, under the site's name (none: no [Site] section).
    QString SiteFile(const QString &name, SimulatedController &sim)
    {
        const QString path = folder_.filePath(QStringLiteral("site-%1.ini").arg(++siteFiles_));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        if (!name.isEmpty())
            file.write(QStringLiteral("[Site]\nName=%1\n").arg(name).toUtf8());
        file.write(QStringLiteral("[Котельная]\nPort=%1\nAddresses=0\n").arg(sim.Device()).toUtf8());
        return path;
    }
    void StartCli(QProcess &process, const QStringList &arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), folder_.path());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(HEATPILOT_CLI_PATH), arguments);
    }
    CliRun Cli(const QStringList &arguments)
    {
        QProcess process;
        StartCli(process, arguments);
        return FinishCli(process, 120000);
    }
    QStringList Harvest(const QString &site, const QString &store)
    {
        return {QStringLiteral("harvest"), QStringLiteral("--site"), site, QStringLiteral("--store"), store};
    }
    // The harvest of the simulator's site, started while another session holds the records table against
    // writers, once it waits inside its transaction (its controller's row already written). Answers the
    // holding session: commit and finish it once done.
    PGconn *StartHarvestHeldInItsTransaction(QProcess &harvest, SimulatedController &sim)
    {
        PGconn *holder = cluster_->Connect(database_);
        PQclear(PQexec(holder, "BEGIN; LOCK TABLE records IN SHARE MODE"));
        StartCli(harvest, Harvest(SiteFile(Q("Север"), sim), Uri()));
        QElapsedTimer waited;
        waited.start();
        while (Value(kHarvestWaiting).startsWith(QStringLiteral("ERROR")) && waited.elapsed() < 60000)
            QThread::msleep(100);
        EXPECT_LT(waited.elapsed(), 60000) << "the harvest never reached its transaction";
        return holder;
    }
    // The server process of the harvest that waits for a lock; an error text while there is none.
    static inline const QString kHarvestWaiting = QStringLiteral(
        "SELECT pid FROM pg_stat_activity WHERE application_name='heatpilot' AND wait_event_type='Lock'");
    CliRun History(const QString &store, const QString &out, const QStringList &more = {})
    {
        return Cli(QStringList{QStringLiteral("history"), QStringLiteral("--store"), store,
                               QStringLiteral("--serial"), QString::number(kSerial), QStringLiteral("--loop"),
                               QStringLiteral("1"), QStringLiteral("--out"), folder_.filePath(out)} +
                   more);
    }

    static inline PostgresCluster *cluster_ = nullptr;
    static inline QString *startFailure_ = nullptr;
    static inline int databases_ = 0;
    QString database_;
    int siteFiles_ = 0;
    QTemporaryDir folder_;
};

TEST_F(FleetStore, TwoSitesHarvestAtOnceAndTheirControllersOfOneSerialNumberStayApart)
{
    SimulatedController north;
    SimulatedController south;
    const QStringList sites = {SiteFile(Q("Север"), north), SiteFile(Q("Юг"), south)};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QProcess first;
        QProcess second;
        StartCli(first, Harvest(sites[0], Uri()));
        StartCli(second, Harvest(sites[1], Uri()));
        const CliRun one = FinishCli(first, 120000);
        const CliRun two = FinishCli(second, 120000);
        EXPECT_EQ(one.code, 0) << one.Shown();
        EXPECT_EQ(two.code, 0) << two.Shown();
        north.Controller().Elapse(std::chrono::minutes(30));
        south.Controller().Elapse(std::chrono::minutes(30));
    }
    EXPECT_EQ(
        Value(QStringLiteral("SELECT string_agg(site || ':' || serial, ',' ORDER BY site COLLATE \"C\") "
                             "FROM controllers")),
        Q("Север:3125,Юг:3125"));
    // Each site's records under its own controller, as many as the other's (the simulators run alike).
    const QString perController = Value(QStringLiteral(
        "SELECT string_agg(n::text, ',') FROM (SELECT count(*) AS n FROM records GROUP BY controller) AS c"));
    const QStringList counts = perController.split(QLatin1Char(','));
    ASSERT_EQ(counts.size(), 2) << perController.toStdString();
    EXPECT_EQ(counts[0], counts[1]);
    EXPECT_GT(counts[0].toInt(), kArchMaxRecords);
    EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM rings")), QStringLiteral("6"));
}

// Two writers of one controller at once (two agents of one site, a window beside an agent): every record
// is added once, by one of them, and neither waits for ever.
TEST_F(FleetStore, TwoWritersOfOneControllerAtOnceAddEachRecordOnce)
{
    ControllerHarvest harvest{kSerial, Q("Котельная"), 0, QStringLiteral("3.1"), Q("ИТП"), {}};
    for (int loop = 0; loop < 3; ++loop) {
        LoopHarvest &added = harvest.loops.emplace_back();
        added.loop = loop;
        added.mark.freeSlot = 1000;
        for (int slot = 0; slot < 1000; ++slot) {
            StoredRecord record;
            record.slot = slot;
            const PackedTime time = 0x20000000u + static_cast<PackedTime>(slot) * 60;
            record.bytes = {static_cast<std::uint8_t>(time >> 24), static_cast<std::uint8_t>(time >> 16),
                            static_cast<std::uint8_t>(time >> 8), static_cast<std::uint8_t>(time)};
            added.records.push_back(record);
        }
    }
    int saved[2] = {-1, -1};
    std::thread writers[2];
    for (int k = 0; k < 2; ++k)
        writers[k] = std::thread([&, k] {
            OpenedStorage opened = OpenArchiveStorage(Uri(), StoreAccess::ReadWrite, Q("Север"));
            if (opened.store)
                saved[k] = opened.store->Save(harvest);
        });
    for (std::thread &writer : writers)
        writer.join();
    ASSERT_GE(saved[0], 0);
    ASSERT_GE(saved[1], 0);
    EXPECT_EQ(saved[0] + saved[1], 3000);
    EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM records")), QStringLiteral("3000"));
    EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM controllers")), QStringLiteral("1"));
}

TEST_F(FleetStore, AHarvestKilledInsideItsTransactionLeavesNothingOfIt)
{
    SimulatedController sim;
    ASSERT_TRUE(OpenArchiveStorage(Uri(), StoreAccess::ReadWrite, Q("Север")).store);
    QProcess harvest;
    PGconn *holder = StartHarvestHeldInItsTransaction(harvest, sim);
    ::kill(static_cast<pid_t>(harvest.processId()), SIGKILL);
    harvest.waitForFinished(10000);
    PQclear(PQexec(holder, "COMMIT"));
    PQfinish(holder);
    // The server ends the dead client's transaction as it next hears from its socket.
    QElapsedTimer waited;
    waited.start();
    while (
        Value(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE application_name='heatpilot'")) !=
            QStringLiteral("0") &&
        waited.elapsed() < 30000)
        QThread::msleep(100);
    EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM controllers")), QStringLiteral("0"));
    EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM records")), QStringLiteral("0"));
    EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM rings")), QStringLiteral("0"));
}

// The connection cut while the harvest is inside its transaction (the server's administrator ends it):
// code 4, said with the store's name, and nothing kept.
TEST_F(FleetStore, AConnectionCutMidHarvestFailsItWithCode4AndKeepsNothing)
{
    SimulatedController sim;
    ASSERT_TRUE(OpenArchiveStorage(Uri(), StoreAccess::ReadWrite, Q("Север")).store);
    QProcess harvest;
    PGconn *holder = StartHarvestHeldInItsTransaction(harvest, sim);
    EXPECT_EQ(Value(QStringLiteral("SELECT pg_terminate_backend(pid) FROM (%1) AS w").arg(kHarvestWaiting)),
              QStringLiteral("t"));
    const CliRun run = FinishCli(harvest, 60000);
    PQclear(PQexec(holder, "COMMIT"));
    PQfinish(holder);
    EXPECT_EQ(run.code, 4) << run.Shown();
    EXPECT_TRUE(run.err.contains(Q("Запись в хранилище не удалась (") + Uri() + QStringLiteral("): ")))
        << run.Shown();
    EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM controllers")), QStringLiteral("0"));
    EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM records")), QStringLiteral("0"));
}

TEST_F(FleetStore, HistoryFromTheDatabaseIsTheSQLiteStoresByteForByte)
{
    SimulatedController sim;
    const QString folder = folder_.filePath(QStringLiteral("sqlite"));
    const CliRun intoFolder = Cli(Harvest(SiteFile(Q("Север"), sim), folder));
    ASSERT_EQ(intoFolder.code, 0) << intoFolder.Shown();
    const CliRun intoDatabase = Cli(Harvest(SiteFile(Q("Север"), sim), Uri()));
    ASSERT_EQ(intoDatabase.code, 0) << intoDatabase.Shown();
    // Of each record the bytes after its time, which the time column holds.
    EXPECT_GT(Value(QStringLiteral("SELECT count(*) FROM records")).toInt(), 1000);
    EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM records WHERE length(record) <> 14")), QStringLiteral("0"));

    const CliRun fromFolder = History(folder, QStringLiteral("folder/week.xlsx"));
    ASSERT_EQ(fromFolder.code, 0) << fromFolder.Shown();
    const CliRun fromDatabase = History(Uri(), QStringLiteral("database/week.xlsx"));
    ASSERT_EQ(fromDatabase.code, 0) << fromDatabase.Shown();
    EXPECT_EQ(fromDatabase.err, fromFolder.err);
    const QByteArray csv = FileBytes(folder_.filePath(QStringLiteral("folder/week.csv")));
    EXPECT_GT(csv.size(), 1000);
    EXPECT_TRUE(FileBytes(folder_.filePath(QStringLiteral("database/week.csv"))) == csv);
    // The workbook's every part, but the time it was made at.
    const QString workbook = folder_.filePath(QStringLiteral("folder/week.xlsx"));
    const QStringList parts =
        Unzipped({QStringLiteral("-Z1"), workbook}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_GT(parts.size(), 5);
    for (const QString &part : parts) {
        if (part == QLatin1String("docProps/core.xml"))
            continue;
        SCOPED_TRACE(part.toStdString());
        EXPECT_EQ(
            Unzipped({QStringLiteral("-p"), folder_.filePath(QStringLiteral("database/week.xlsx")), part}),
            Unzipped({QStringLiteral("-p"), workbook, part}));
    }

    // A second site with the serial number: history asks which, naming both, and takes --site.
    const CliRun south = Cli(Harvest(SiteFile(Q("Юг"), sim), Uri()));
    ASSERT_EQ(south.code, 0) << south.Shown();
    const CliRun ambiguous = History(Uri(), QStringLiteral("either/week.xlsx"));
    EXPECT_EQ(ambiguous.code, 4) << ambiguous.Shown();
    EXPECT_TRUE(ambiguous.err.contains(Q("на нескольких площадках («Север», «Юг»): укажите --site ИМЯ")))
        << ambiguous.Shown();
    EXPECT_FALSE(QFile::exists(folder_.filePath(QStringLiteral("either/week.xlsx"))));
    const CliRun chosen =
        History(Uri(), QStringLiteral("north/week.xlsx"), {QStringLiteral("--site"), Q("Север")});
    ASSERT_EQ(chosen.code, 0) << chosen.Shown();
    EXPECT_TRUE(FileBytes(folder_.filePath(QStringLiteral("north/week.csv"))) ==
                FileBytes(folder_.filePath(QStringLiteral("folder/week.csv"))));
}

// What the server or the command line refuses ends the harvest with code 4 before the line is asked,
// naming the store without a password; nothing is written.
TEST_F(FleetStore, RefusalsNameTheStoreWithoutItsPassword)
{
    SimulatedController sim;
    cluster_->Admin(QStringLiteral("CREATE DATABASE foreign_owner"));
    cluster_->Admin(QStringLiteral("CREATE DATABASE foreign_tables OWNER %1").arg(kRole));
    cluster_->Admin(QStringLiteral("CREATE TABLE records(x integer)"), QStringLiteral("foreign_tables"));
    const QString withPassword = QStringLiteral("postgresql://%1:%2@127.0.0.1:%3/%4")
                                     .arg(kRole, kSecret)
                                     .arg(cluster_->Port())
                                     .arg(database_);
    const struct {
        const char *name;
        QString site;     // the site's name in the site file
        QString store;    // --store
        QString secret;   // the password file's
        QString shown;    // the store as the message names it
        const char *said; // what the message says
    } cases[] = {
        {"a password in the URI", Q("Север"), withPassword, kSecret, Uri(), "пароль в адресе виден"},
        {"a password as a parameter", Q("Север"), Uri() + QStringLiteral("?password=") + kSecret, kSecret,
         Uri(), "пароль в адресе виден"},
        {"a wrong password", Q("Север"), Uri(), QStringLiteral("wrong"), Uri(),
         "password authentication failed"},
        {"no such database", Q("Север"), Uri(kRole, QStringLiteral("missing")), kSecret,
         Uri(kRole, QStringLiteral("missing")), "does not exist"},
        {"no right to make the tables", Q("Север"),
         Uri(QStringLiteral("visitor"), QStringLiteral("foreign_owner")), kSecret,
         Uri(QStringLiteral("visitor"), QStringLiteral("foreign_owner")), "permission denied"},
        {"no site name", QString(), Uri(), kSecret, Uri(), "[Site] Name="},
        {"another program's tables", Q("Север"), Uri(kRole, QStringLiteral("foreign_tables")), kSecret,
         Uri(kRole, QStringLiteral("foreign_tables")), "в базе таблицы другой программы или другой версии"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WritePasswordFile(c.secret);
        sim.Controller().ClearRequests();
        const CliRun run = Cli(Harvest(SiteFile(c.site, sim), c.store));
        EXPECT_EQ(run.code, 4) << run.Shown();
        EXPECT_TRUE(run.err.contains(c.shown)) << run.Shown();
        EXPECT_TRUE(run.err.contains(Q(c.said))) << run.Shown();
        EXPECT_FALSE((run.err + run.out).contains(kSecret)) << run.Shown();
        EXPECT_TRUE(sim.Controller().Requests().empty());
    }
    WritePasswordFile(kSecret);
    EXPECT_EQ(Value(QStringLiteral("SELECT to_regclass('records') IS NULL")), QStringLiteral("t"));
}

// How a store is named in messages: never with a password, whichever way the URI carries it.
TEST(FleetStoreName, AURIIsShownWithoutItsPasswordAndAFolderAsItStands)
{
    const struct {
        const char *store;
        bool database;
        const char *shown;
    } cases[] = {
        {"postgresql://fleet:s3cret@db.example/heatpilot", true, "postgresql://fleet@db.example/heatpilot"},
        {"postgres://fleet:s3cret@h1:5432,h2:5433/"
         "heatpilot?sslmode=require&password=s3cret&sslpassword=s3cret",
         true, "postgres://fleet@h1:5432,h2:5433/heatpilot?sslmode=require"},
        {"POSTGRESQL://fleet@db.example", true, "POSTGRESQL://fleet@db.example"},
        {"postgresql://fleet:s3/cr@et@db.example/heatpilot", true, "postgresql://fleet@db.example/heatpilot"},
        {"postgresql:///heatpilot?host=/run/postgresql", true,
         "postgresql:///heatpilot?host=/run/postgresql"},
        {"/srv/heatpilot/store", false, "/srv/heatpilot/store"},
        {"postgresql-archive", false, "postgresql-archive"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.store);
        EXPECT_EQ(IsDatabaseUri(Q(c.store)), c.database);
        EXPECT_EQ(StorageName(Q(c.store)), QDir::toNativeSeparators(Q(c.shown)));
        EXPECT_FALSE(StorageName(Q(c.store)).contains(QStringLiteral("s3cret")));
    }
    // Refused before any server is asked.
    const OpenedStorage opened = OpenArchiveStorage(Q(cases[1].store), StoreAccess::ReadOnly);
    EXPECT_FALSE(opened.store);
    EXPECT_TRUE(opened.error.contains(Q(cases[1].shown))) << opened.error.toStdString();
    EXPECT_FALSE(opened.error.contains(QStringLiteral("s3cret")));
}

} // namespace
