// A site and its centre as a service organisation runs them, with Debian's VictoriaMetrics and vmagent
// on loopback: the live values through vmagent across an outage of the centre, and the archives that
// harvest sends with their own times, again after the centre was down and never twice.
#include "CliRun.h"
#include "GatewaySite.h"
#include "HttpProbe.h"
#include "WakeCodes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <limits>
#include <csignal>
#include <set>

namespace {

using gateway::FreeLoopbackPort;
using gateway::Ser2Net;

QString Q(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

const QString kSiteName = Q("Котельная №1");

void Stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(15000))
        process.kill();
    process.waitForFinished(5000);
}

// Debian's VictoriaMetrics on a loopback port over a folder of its own; stopped and started again on
// the same port and data, as a centre that goes away for a while.
class Centre {
  public:
    explicit Centre(const QString &folder) : folder_(folder), port_(FreeLoopbackPort()) { Start(); }
    ~Centre() { Stop(process_); }
    void Start()
    {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QStringLiteral(HEATPILOT_VICTORIA_METRICS_PATH),
                       {QStringLiteral("-storageDataPath=") + QDir(folder_).filePath(QStringLiteral("vm")),
                        QStringLiteral("-httpListenAddr=127.0.0.1:%1").arg(port_),
                        QStringLiteral("-retentionPeriod=100y")});
        EXPECT_TRUE(WaitFor([this] { return HttpGet(port_, "/health").startsWith("OK"); }, 30000))
            << process_.readAll().toStdString();
    }
    void StopNow() { Stop(process_); }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    int Port() const { return port_; }
    // Per series of the match (by its labels as JSON), the timestamps of its samples in milliseconds, the
    // future's too (a controller's clock may run ahead).
    std::map<QString, std::vector<qint64>> Samples(const QByteArray &match) const
    {
        HttpGet(port_, "/internal/force_flush");
        std::map<QString, std::vector<qint64>> series;
        const QByteArray exported =
            HttpGet(port_, "/api/v1/export?start=0&end=4102444800&match[]=" +
                               QUrl::toPercentEncoding(QString::fromUtf8(match)));
        for (const QByteArray &line : exported.split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (object.isEmpty())
                continue;
            const QString labels = QString::fromUtf8(QJsonDocument(object.value(QStringLiteral("metric")).toObject())
                                                         .toJson(QJsonDocument::Compact));
            std::vector<qint64> &times = series[labels];
            for (const QJsonValue &time : object.value(QStringLiteral("timestamps")).toArray())
                times.push_back(static_cast<qint64>(time.toDouble()));
            std::sort(times.begin(), times.end());
        }
        return series;
    }

  private:
    QString folder_;
    int port_;
    QProcess process_;
};

class CentreTest : public ::testing::Test {
  protected:
    QString WriteSite(int pollSeconds, const QString &push = QString(), int harvestSeconds = 0) const
    {
        const QString path = folder_.filePath(QStringLiteral("site.ini"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[Site]\r\nName=%1\r\n%2[Line 1]\r\nPort=%3\r\nAddresses=1\r\nPoll=%4\r\nHarvest=%5\r\n")
                       .arg(kSiteName, push.isEmpty() ? QString() : QStringLiteral("Push=%1\r\n").arg(push),
                            site_.Url())
                       .arg(pollSeconds)
                       .arg(harvestSeconds)
                       .toUtf8());
        return path;
    }
    void EmptyLoopsOneAndThree()
    {
        // A whole read of three full rings takes longer than the tests need.
        for (const std::uint8_t loop : {std::uint8_t{0}, std::uint8_t{2}})
            site_.At(1).Respond(CMD_ARCH_CLEAR, std::span(&loop, 1));
    }
    void Start(QProcess &process, const QString &program, const QStringList &arguments) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("ru_RU.UTF-8"));
        environment.insert(QStringLiteral("HOME"), folder_.path());
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
    }
    CliRun Run(const QStringList &arguments) const
    {
        QProcess process;
        Start(process, QStringLiteral(HEATPILOT_CLI_PATH), arguments);
        return FinishCli(process, 180000);
    }
    CliRun Harvest(const QStringList &more = {}) const
    {
        return Run(QStringList{QStringLiteral("harvest"), QStringLiteral("--site"), site_path_, QStringLiteral("--store"),
                               folder_.filePath(QStringLiteral("store"))} +
                   more);
    }
    // The records of the loop (1..3) that history exports from the store.
    int StoredRecords(int loop) const
    {
        const CliRun history =
            Run({QStringLiteral("history"), QStringLiteral("--store"), folder_.filePath(QStringLiteral("store")),
                 QStringLiteral("--serial"), QStringLiteral("3125"), QStringLiteral("--loop"), QString::number(loop),
                 QStringLiteral("--out"), folder_.filePath(QStringLiteral("history-%1.xlsx").arg(loop))});
        EXPECT_EQ(history.code, 0) << history.Shown();
        QFile csv(history.out.split(QLatin1Char('\n')).value(1).trimmed());
        if (!csv.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray text = csv.readAll();
        return static_cast<int>(text.count('\n')) - (text.endsWith('\n') ? 1 : 0); // the titles' row
    }

    QTemporaryDir folder_;
    GatewaySite site_{Ser2Net::Mode::Raw, 1};
    QString site_path_;
};

TEST_F(CentreTest, LiveValuesReachTheCentreThroughVmagentAcrossAnOutageWithoutAGap)
{
    constexpr int kPollSeconds = 2;
    EmptyLoopsOneAndThree();
    Centre centre(folder_.path());
    // The agent harvests every poll and sends the archives to the centre itself.
    site_path_ = WriteSite(kPollSeconds, centre.Url(), kPollSeconds);
    const int agentPort = FreeLoopbackPort();
    QProcess serve;
    Start(serve, QStringLiteral(HEATPILOT_CLI_PATH),
          {QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(agentPort),
           QStringLiteral("--site"), site_path_, QStringLiteral("--store"), folder_.filePath(QStringLiteral("store"))});

    // The site's vmagent as docs/agent sets it up, scraping this agent at its poll interval.
    QFile sample(QStringLiteral(HEATPILOT_AGENT_DOCS "/vmagent.yml"));
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    QByteArray config = sample.readAll();
    config.replace("scrape_interval: 30s", "scrape_interval: 2s")
        .replace("127.0.0.1:9840", QByteArray::number(agentPort).prepend("127.0.0.1:"));
    QFile written(folder_.filePath(QStringLiteral("vmagent.yml")));
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    written.write(config);
    written.close();
    QProcess vmagent;
    vmagent.setProcessChannelMode(QProcess::MergedChannels);
    Start(vmagent, QStringLiteral(HEATPILOT_VMAGENT_PATH),
          {QStringLiteral("-promscrape.config=") + written.fileName(),
           QStringLiteral("-remoteWrite.url=%1/api/v1/write").arg(centre.Url()),
           QStringLiteral("-remoteWrite.tmpDataPath=") + folder_.filePath(QStringLiteral("vmagent-buffer")),
           QStringLiteral("-remoteWrite.maxDiskUsagePerURL=1GB"),
           QStringLiteral("-httpListenAddr=127.0.0.1:%1").arg(FreeLoopbackPort())});

    // The controller's series once its serial number is read (a scrape before the first poll has its own).
    const QByteArray up = "heatpilot_up{site=\"" + kSiteName.toUtf8() + "\",serial=\"3125\"}";
    const auto samples = [&] {
        const auto series = centre.Samples(up);
        return series.size() == 1 ? series.begin()->second : std::vector<qint64>{};
    };
    ASSERT_TRUE(WaitFor([&] { return samples().size() >= 3; }, 60000)) << vmagent.readAll().toStdString();

    const qint64 stopped = QDateTime::currentMSecsSinceEpoch();
    centre.StopNow();
    // New records while the centre is away: the agent stores them and sends them once it is back.
    site_.At(1).Elapse(std::chrono::hours(1));
    QThread::sleep(30);
    centre.Start();
    const qint64 restarted = QDateTime::currentMSecsSinceEpoch();
    // What vmagent kept on disk arrives as its retries come round (up to a minute apart), then the
    // samples after the outage.
    const auto longestGap = [&] {
        const std::vector<qint64> times = samples();
        if (times.empty() || times.back() < restarted + 4000)
            return std::numeric_limits<qint64>::max();
        qint64 longest = 0;
        for (std::size_t i = 1; i < times.size(); ++i)
            longest = std::max(longest, times[i] - times[i - 1]);
        return longest;
    };
    const qint64 pollMs = kPollSeconds * 1000;
    EXPECT_TRUE(WaitFor([&] { return longestGap() <= pollMs + 500; }, 120000))
        << ::testing::PrintToString(samples()) << " stopped " << stopped << ", restarted " << restarted;
    EXPECT_LT(samples().front(), stopped - pollMs);
    // The labels the agent gave, the site's name among them, as the centre keeps them.
    const auto series = centre.Samples(up);
    ASSERT_EQ(series.size(), 1u);
    EXPECT_TRUE(series.begin()->first.contains(Q("\"serial\":\"3125\""))) << series.begin()->first.toStdString();

    const QByteArray archived = "heatpilot_archive_status{site=\"" + kSiteName.toUtf8() + "\",loop=\"2\"}";
    ASSERT_TRUE(WaitFor([&] { return centre.Samples(archived).size() == 1 &&
                                     static_cast<int>(centre.Samples(archived).begin()->second.size()) == StoredRecords(2); },
                        30000));

    Stop(vmagent);
    Stop(serve);
    // The centre's absence is said once, and so is its return.
    const QString said = QString::fromUtf8(serve.readAllStandardError());
    EXPECT_EQ(said.count(Q("не принял архивы")), 1) << said.toStdString();
    EXPECT_EQ(said.count(Q("архивы снова принимаются")), 1) << said.toStdString();
}

TEST_F(CentreTest, HarvestSendsEveryRecordAtItsOwnTimeOnceAndAfterAnOutage)
{
    EmptyLoopsOneAndThree();
    Centre centre(folder_.path());
    site_path_ = WriteSite(30, centre.Url());
    const QByteArray loop2 = "heatpilot_archive_status{site=\"" + kSiteName.toUtf8() + "\",serial=\"3125\",loop=\"2\"}";

    const CliRun first = Harvest();
    ASSERT_EQ(first.code, 0) << first.Shown();
    const int stored = StoredRecords(2);
    ASSERT_GT(stored, 100);
    ASSERT_TRUE(WaitFor([&] { return centre.Samples(loop2).size() == 1; }, 10000)) << first.Shown();
    const std::vector<qint64> times = centre.Samples(loop2).begin()->second;
    EXPECT_EQ(static_cast<int>(times.size()), stored);
    // At the records' own times, spread over the ring, not at the moment of the push.
    EXPECT_GT(times.back() - times.front(), 3600 * 1000LL) << first.Shown();

    // The centre down: the harvest stores, says so once and ends with its own code.
    centre.StopNow();
    site_.At(1).Elapse(std::chrono::hours(1));
    const CliRun down = Harvest();
    EXPECT_EQ(down.code, 6) << down.Shown();
    EXPECT_EQ(down.err.count(Q("не принял архивы")), 1) << down.Shown();
    EXPECT_EQ(StoredRecords(2), stored + 12);

    // Back: what failed goes now with the new hour, and nothing that was there is sent again.
    centre.Start();
    site_.At(1).Elapse(std::chrono::hours(1));
    const CliRun back = Harvest();
    ASSERT_EQ(back.code, 0) << back.Shown();
    const std::vector<qint64> after = centre.Samples(loop2).begin()->second;
    EXPECT_EQ(static_cast<int>(after.size()), stored + 24);
    EXPECT_EQ(std::set<qint64>(after.begin(), after.end()).size(), after.size()) << "a record sent twice";
    const CliRun again = Harvest();
    ASSERT_EQ(again.code, 0) << again.Shown();
    EXPECT_EQ(centre.Samples(loop2).begin()->second.size(), after.size());
}

TEST_F(CentreTest, ABadCentreOrOneThatRefusesIsAClearMessageAndExitCode)
{
    EmptyLoopsOneAndThree();
    Centre centre(folder_.path());
    site_path_ = WriteSite(30);

    const CliRun badUrl = Harvest({QStringLiteral("--push"), QStringLiteral("centre:8428")});
    EXPECT_EQ(badUrl.code, 2) << badUrl.Shown();
    EXPECT_TRUE(badUrl.err.contains(Q("адрес центра «centre:8428» недопустим"))) << badUrl.Shown();

    // A path the centre does not serve: its answer is no success, and the password is not shown.
    QUrl wrongPath(centre.Url() + QStringLiteral("/no-such-prefix"));
    wrongPath.setUserInfo(QStringLiteral("agent:secret"));
    const CliRun refused = Harvest({QStringLiteral("--push"), wrongPath.toString()});
    EXPECT_EQ(refused.code, 6) << refused.Shown();
    EXPECT_TRUE(refused.err.contains(Q("Центр %1/no-such-prefix не принял архивы: ответ 400").arg(centre.Url())))
        << refused.Shown();
    EXPECT_FALSE(refused.err.contains(Q("secret"))) << refused.Shown();

    // --push wins over the file, and the records the wrong centre refused go to the right one.
    site_path_ = WriteSite(30, wrongPath.toString());
    const CliRun right = Harvest({QStringLiteral("--push"), centre.Url()});
    EXPECT_EQ(right.code, 0) << right.Shown();
    const QByteArray loop2 = "heatpilot_archive_status{serial=\"3125\",loop=\"2\"}";
    ASSERT_EQ(centre.Samples(loop2).size(), 1u);
    EXPECT_EQ(static_cast<int>(centre.Samples(loop2).begin()->second.size()), StoredRecords(2));
}

} // namespace
