// heatpilot-cli serve, harvest and history in front of three simulated controllers behind Debian's
// ser2net, as an operator runs them: a real Prometheus scraping the agent while the gateway goes away
// and comes back, harvests that read only what is new, an interrupted harvest, the history export
// against the archive export, and the site files and addresses that are refused.
#include "CliRun.h"
#include "GatewaySite.h"
#include "HttpProbe.h"
#include "WakeCodes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <functional>

namespace {

using gateway::FreeLoopbackPort;
using gateway::Ser2Net;

// Decodes the literal as UTF-8, so the Russian phrases below can be searched for in the text a
// CliRun holds.
QString Q(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Each test gets its own folder, store and simulated site, so the tests share no records. The
// controllers at addresses 1, 2 and 3 answer with the serial numbers 3125, 3126 and 3127, which is
// how the history runs name them.
class Agent : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Controllers 2 and 3 start with empty rings: a whole read of three full rings through a paced
        // line takes longer than the test needs.
        for (int address : {2, 3}) {
            // The controller counts loops from 0 and the command line from 1, so this clears loop
            // 1 of each. Loop 2 of controller 2 keeps its records, and the tests below count them.
            const std::uint8_t loop = 0;
            site_.At(address).Respond(CMD_ARCH_CLEAR, std::span(&loop, 1));
        }
    }
    // Every call rewrites the same site.ini, so a test has one site file at a time.
    QString WriteSite(int pollSeconds, int harvestSeconds = 0) const
    {
        const QString path = folder_.filePath(QStringLiteral("site.ini"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The local QFile flushes and closes when the function returns, so the agent started with
        // this path finds the whole file. The section's name comes back as the line label in the
        // metrics.
        file.write(QStringLiteral("[Котельная]\r\nPort=%1\r\nAddresses=1,2,3\r\nPoll=%2\r\nHarvest=%3\r\n")
                       .arg(site_.Url())
                       .arg(pollSeconds)
                       .arg(harvestSeconds)
                       .toUtf8());
        return path;
    }
    // Returns without waiting for the process: a caller either polls for an effect of it or calls
    // Finish. The environment has to be set before the start to reach the child.
    void Start(QProcess &process, const QStringList &arguments) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The tests look for Russian messages, so the locale must not depend on the machine that
        // runs them.
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("ru_RU.UTF-8"));
        // Keeps the child out of the home folder of whoever runs the tests.
        environment.insert(QStringLiteral("HOME"), folder_.path());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(HEATPILOT_CLI_PATH), arguments);
    }
    static CliRun Finish(QProcess &process) { return FinishCli(process, 120000); }
    CliRun Run(const QStringList &arguments) const
    {
        QProcess process;
        Start(process, arguments);
        return Finish(process);
    }
    // One path for every harvest and history run of a test, so a later run finds what an earlier
    // one stored.
    QString Store() const { return folder_.filePath(QStringLiteral("store")); }
    // The path is cut from a line of printed output, hence the trimming. A file that can't be
    // opened reads as empty, so a caller that compares two contents must also check that there are
    // any.
    static QByteArray Contents(const QString &path)
    {
        QFile file(path.trimmed());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The records of the loop (1..3) that history exports from the store.
    int HistoryRows(int serial, int loop) const
    {
        const CliRun history = Run({QStringLiteral("history"), QStringLiteral("--store"), Store(),
                                    QStringLiteral("--serial"), QString::number(serial), QStringLiteral("--loop"),
                                    QString::number(loop), QStringLiteral("--out"),
                                    folder_.filePath(QStringLiteral("history-%1-%2.xlsx").arg(serial).arg(loop))});
        EXPECT_EQ(history.code, 0) << history.Shown();
        // The CSV's path is the second line the command prints. If that line is missing, value(1)
        // is empty and the count ends at 0.
        const QByteArray csv = Contents(history.out.split(QLatin1Char('\n')).value(1));
        // With 226 records and a final newline there are 227 newlines, less one for the titles.
        // Without a final newline there are 226 already, and nothing is taken off.
        return static_cast<int>(csv.count('\n')) - (csv.endsWith('\n') ? 1 : 0); // the titles' row
    }
    // Counts over all three controllers since the last ClearRequests. The block number is two
    // bytes, low byte first: 0x00 0x01 is 256 and counts, 0xFF 0x00 is 255 and does not. A count
    // of 0 therefore still allows block reads below 256.
    int RingBlocksAsked()
    {
        int blocks = 0;
        for (int address = 1; address <= 3; ++address)
            for (const km3040::Request &request : site_.At(address).Requests())
                if (request.command == CMD_ARCH_BLOCK_RD && (request.data[0] | request.data[1] << 8) >= 256)
                    ++blocks;
        return blocks;
    }
    // Call it just before the run to be measured, or the blocks of earlier runs are counted too.
    void ClearRequests()
    {
        for (int address = 1; address <= 3; ++address)
            site_.At(address).ClearRequests();
    }

    QTemporaryDir folder_;
    GatewaySite site_{Ser2Net::Mode::Raw};
};

// The value of a one-sample PromQL query, or nothing while Prometheus has none.
std::optional<double> PrometheusValue(int port, const QByteArray &query)
{
    // The query goes into the URL unescaped, so one with characters such as + or & would have to
    // be encoded first. An answer that is not JSON becomes an empty object and ends as no value.
    const QJsonObject answer = QJsonDocument::fromJson(HttpGet(port, "/api/v1/query?query=" + query)).object();
    const QJsonArray result = answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("result")).toArray();
    if (result.size() != 1)
        return std::nullopt;
    // Prometheus gives a sample as a pair of timestamp and value, the value as a string.
    return result[0].toObject().value(QStringLiteral("value")).toArray().at(1).toString().toDouble();
}

class Prometheus {
  public:
    // Does not wait until Prometheus is ready; the test finds that out by polling SeesAllUp.
    Prometheus(const QString &folder, int target) : port_(FreeLoopbackPort())
    {
        const QString config = QDir(folder).filePath(QStringLiteral("prometheus.yml"));
        QFile file(config);
        if (file.open(QIODevice::WriteOnly))
            file.write(QStringLiteral("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                                      "scrape_configs:\n  - job_name: heatpilot\n    static_configs:\n"
                                      "      - targets: ['127.0.0.1:%1']\n")
                           .arg(target)
                           .toUtf8());
        // The configuration must be on disk before the process starts and reads it.
        file.close();
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QStringLiteral(HEATPILOT_PROMETHEUS_PATH),
                       {QStringLiteral("--config.file=") + config,
                        QStringLiteral("--storage.tsdb.path=") + QDir(folder).filePath(QStringLiteral("tsdb")),
                        QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(port_)});
    }
    // The test's local object goes before the fixture's folder, so Prometheus is stopped before
    // its data folder is removed.
    ~Prometheus()
    {
        process_.terminate();
        if (!process_.waitForFinished(10000))
            process_.kill();
    }
    int Port() const { return port_; }
    // Whether Prometheus has the three controllers' heatpilot_up, each at the value.
    bool SeesAllUp(double value) const
    {
        // The sum alone could not tell three controllers from fewer, so the count must be 3 as
        // well. All up gives 3 and 3, all down 3 and 0; one down gives a sum of 2 and matches
        // neither. While a query has no value, the comparison is false.
        return PrometheusValue(port_, "count(heatpilot_up)") == 3.0 &&
               PrometheusValue(port_, "sum(heatpilot_up)") == 3.0 * value;
    }

  private:
    int port_;
    QProcess process_;
};

// The values of heatpilot_up in a /metrics text, one per controller.
std::vector<int> UpValues(const QByteArray &metrics)
{
    std::vector<int> values;
    // An unanswered request gives an empty vector, which equals neither three ones nor three
    // zeros, so a silent agent passes for neither up nor down. A value other than 0 or 1 becomes
    // -1 and fails both comparisons.
    for (const QByteArray &line : metrics.split('\n'))
        if (line.startsWith("heatpilot_up{"))
            values.push_back(line.endsWith(" 1") ? 1 : line.endsWith(" 0") ? 0 : -1);
    return values;
}

TEST_F(Agent, PrometheusSeesEveryControllerGoDownWithTheGatewayAndComeBack)
{
    constexpr int kPollSeconds = 2;
    // Chosen here because the agent listens on it and Prometheus must be told to scrape it.
    const int port = FreeLoopbackPort();
    QProcess serve;
    Start(serve, {QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
                  QStringLiteral("--site"), WriteSite(kPollSeconds)});
    const auto metrics = [port] { return HttpGet(port, "/metrics"); };
    ASSERT_TRUE(WaitFor([&] { return UpValues(metrics()) == std::vector<int>{1, 1, 1}; }, 30000))
        << metrics().toStdString() << serve.readAllStandardError().toStdString();
    EXPECT_EQ(HttpGet(port, "/healthz"), "ok\n");
    // Kept once, so both checks look at the same scrape.
    const QByteArray live = metrics();
    EXPECT_TRUE(live.contains("heatpilot_up{line=\"Котельная\",address=\"2\",serial=\"3126\"} 1\n")) << live.toStdString();
    EXPECT_TRUE(live.contains("heatpilot_loop_temperature_celsius{line=\"Котельная\",address=\"3\",serial=\"3127\",loop=\"1\","))
        << live.toStdString();

    // Where Prometheus is not installed the pointer stays empty, and the test still checks the
    // agent's own /metrics.
    std::unique_ptr<Prometheus> prometheus;
    if (QFile::exists(QStringLiteral(HEATPILOT_PROMETHEUS_PATH))) {
        prometheus = std::make_unique<Prometheus>(folder_.path(), port);
        EXPECT_TRUE(WaitFor([&] { return prometheus->SeesAllUp(1); }, 60000));
    }

    QElapsedTimer down;
    down.start();
    // The wait that follows is 2 * 2 * 1000 + 3000 = 7000 ms.
    site_.StopGateway();
    // Within two poll intervals; the rest is room for a loaded machine.
    ASSERT_TRUE(WaitFor([&] { return UpValues(metrics()) == std::vector<int>{0, 0, 0}; }, 2 * kPollSeconds * 1000 + 3000))
        << metrics().toStdString();
    // A controller that is down keeps its heatpilot_up series at 0, but its last temperatures must
    // not linger as if they were live.
    EXPECT_FALSE(metrics().contains("heatpilot_loop_temperature_celsius{")) << "values of controllers that are down";
    if (prometheus) {
        EXPECT_TRUE(WaitFor([&] { return prometheus->SeesAllUp(0); }, 30000));
    }

    // The same serve process has to find the gateway again by itself; it is not restarted.
    site_.RestartGateway();
    EXPECT_TRUE(WaitFor([&] { return UpValues(metrics()) == std::vector<int>{1, 1, 1}; }, 30000)) << metrics().toStdString();
    if (prometheus) {
        EXPECT_TRUE(WaitFor([&] { return prometheus->SeesAllUp(1); }, 30000));
    }

    ::kill(static_cast<pid_t>(serve.processId()), SIGTERM);
    // Serve ends with 0 on SIGTERM, unlike an interrupted harvest. Its error output must not be
    // read before this on the passing path, or the messages counted below would be missing.
    const CliRun ended = Finish(serve);
    EXPECT_EQ(ended.code, 0) << ended.Shown();
    // The gateway's absence is said once, and so is its return.
    EXPECT_EQ(ended.err.count(Q("повторяю с нарастающей паузой")), 1) << ended.Shown();
    EXPECT_EQ(ended.err.count(Q("связь восстановлена")), 1) << ended.Shown();
}

TEST_F(Agent, HarvestsReadOnlyWhatIsNewAndHistoryExportsAsTheArchiveExport)
{
    const QString site = WriteSite(30, 3600);
    const CliRun first = Run({QStringLiteral("harvest"), QStringLiteral("--site"), site, QStringLiteral("--store"), Store()});
    ASSERT_EQ(first.code, 0) << first.Shown();

    // The archive export of controller 1, loop 1, and the history of the same records.
    const QString exported = folder_.filePath(QStringLiteral("export"));
    // Reads the controller itself through the gateway, while history reads only the store, so
    // equal files show that storing changed nothing.
    const CliRun archive = Run({QStringLiteral("--port"), site_.Url(), QStringLiteral("--address"), QStringLiteral("1"),
                                QStringLiteral("archive"), QStringLiteral("--loop"), QStringLiteral("1"),
                                QStringLiteral("--out"), exported});
    ASSERT_EQ(archive.code, 0) << archive.Shown();
    const CliRun history = Run({QStringLiteral("history"), QStringLiteral("--store"), Store(), QStringLiteral("--serial"),
                                QStringLiteral("3125"), QStringLiteral("--loop"), QStringLiteral("1"),
                                QStringLiteral("--out"), folder_.filePath(QStringLiteral("history.xlsx"))});
    ASSERT_EQ(history.code, 0) << history.Shown();
    const QByteArray fromArchive = Contents(archive.out.split(QLatin1Char('\n')).value(1));
    // Guards the comparison below, which two unreadable files would pass as equal.
    EXPECT_GT(fromArchive.count('\n'), 3000);
    EXPECT_EQ(Contents(history.out.split(QLatin1Char('\n')).value(1)), fromArchive);

    ClearRequests();
    const CliRun unchanged = Run({QStringLiteral("harvest"), QStringLiteral("--site"), site, QStringLiteral("--store"), Store()});
    ASSERT_EQ(unchanged.code, 0) << unchanged.Shown();
    EXPECT_EQ(RingBlocksAsked(), 0) << unchanged.Shown();

    // An hour adds twelve records to a loop, one every five minutes.
    for (int address = 1; address <= 3; ++address)
        site_.At(address).Elapse(std::chrono::hours(1));
    ClearRequests();
    const CliRun hour = Run({QStringLiteral("harvest"), QStringLiteral("--site"), site, QStringLiteral("--store"), Store()});
    ASSERT_EQ(hour.code, 0) << hour.Shown();
    EXPECT_GT(RingBlocksAsked(), 0);
    // At most 24 blocks for the three controllers together, far fewer than the first read of the
    // rings takes.
    EXPECT_LE(RingBlocksAsked(), 3 * 8) << hour.Shown();

    // Nothing twice: controller 2's second loop holds its ring and the hour's twelve records, each once.
    EXPECT_EQ(HistoryRows(3126, 2), 226 + 12);
}

TEST_F(Agent, AnInterruptedHarvestLeavesEachControllerWholeOrAbsent)
{
    const QString site = WriteSite(30, 3600);
    QProcess harvest;
    Start(harvest, {QStringLiteral("harvest"), QStringLiteral("--site"), site, QStringLiteral("--store"), Store()});
    // Over 100 ring blocks means the harvest is well into reading when the signal comes.
    ASSERT_TRUE(WaitFor([&] { return RingBlocksAsked() > 100; }, 30000));
    ::kill(static_cast<pid_t>(harvest.processId()), SIGTERM);
    const CliRun stopped = Finish(harvest);
    EXPECT_NE(stopped.code, 0) << stopped.Shown();

    // Runs over the store the interrupted harvest left. The exact counts below would be too low if
    // a partly read controller passed for complete, and too high if records were stored twice.
    const CliRun again = Run({QStringLiteral("harvest"), QStringLiteral("--site"), site, QStringLiteral("--store"), Store()});
    ASSERT_EQ(again.code, 0) << again.Shown();
    EXPECT_EQ(HistoryRows(3125, 1), 3625);
    EXPECT_EQ(HistoryRows(3126, 2), 226);
}

TEST_F(Agent, RefusesABadSiteFileAndAnAddressInUse)
{
    QFile bad(folder_.filePath(QStringLiteral("bad.ini")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // Address 1 is good and 200 is not, so the message must name the one at fault.
    bad.write("[Line 1]\nPort=tcp://127.0.0.1:1\nAddresses=1,200\n");
    bad.close();
    for (const char *command : {"serve", "harvest"}) {
        const CliRun refused = Run({Q(command), QStringLiteral("--site"), bad.fileName(), QStringLiteral("--store"), Store()});
        EXPECT_EQ(refused.code, 4) << refused.Shown();
        EXPECT_TRUE(refused.err.contains(Q("Линия «Line 1», Addresses: адрес «200» недопустим"))) << refused.Shown();
    }

    // Holds a port the system chose for as long as serve tries to listen on it. The site file is a
    // good one here, so code 3 can only come from the address, as against 4 for a bad file.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost));
    const CliRun inUse = Run({QStringLiteral("serve"), QStringLiteral("--site"), WriteSite(30),
                              QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(taken.serverPort())});
    EXPECT_EQ(inUse.code, 3) << inUse.Shown();
}

} // namespace
