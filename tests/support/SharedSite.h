// A site whose line the agent shares: simulated controllers (addresses 1..N, serial numbers 3125..)
// on a pseudo-terminal at the pace of 115200 bit/s, and heatpilot-cli serve polling them with the
// line's Share= on a free loopback port, its /metrics on another. The engineer's tools reach the line
// at ShareUrl(); the agent's stderr (the audit lines) is kept for the test to read.
#pragma once

#include "CliRun.h"
#include "Ser2NetGateway.h"

#include "km3040/Controller.h"
#include "km3040/Server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QThread>
#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace shared_site {

// Spins until the condition holds or the time is up.
inline bool WaitFor(const std::function<bool()> &condition, int milliseconds)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > milliseconds)
            return false;
        QThread::msleep(50);
    }
    return true;
}

// The body of a GET on the loopback port; empty when nothing answers.
inline QByteArray HttpGet(int port, const QByteArray &target)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    if (!socket.waitForConnected(2000))
        return {};
    socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray reply;
    while (socket.waitForReadyRead(5000))
        reply += socket.readAll();
    const qsizetype body = reply.indexOf("\r\n\r\n");
    return body < 0 ? QByteArray() : reply.mid(body + 4);
}

// The values of heatpilot_up in a /metrics text, one per controller.
inline std::vector<int> UpValues(const QByteArray &metrics)
{
    std::vector<int> values;
    for (const QByteArray &line : metrics.split('\n'))
        if (line.startsWith("heatpilot_up{"))
            values.push_back(line.endsWith(" 1") ? 1 : line.endsWith(" 0") ? 0 : -1);
    return values;
}

class SharedSite {
  public:
    // The line's further site file keys ("ShareAllow=...\r\n") follow Share=, which is the share's port
    // on the host, or on loopback when none is given; Poll is given in seconds.
    explicit SharedSite(int controllers = 2, int pollSeconds = 1, const QString &moreKeys = {},
                        const QString &shareHost = {})
        : sharePort_(gateway::FreeLoopbackPort()), metricsPort_(gateway::FreeLoopbackPort())
    {
        for (int i = 0; i < controllers; ++i) {
            auto &controller = *controllers_.emplace_back(std::make_unique<km3040::Controller>());
            controller.With([i](km3040::State &state) {
                state.simulate = false;
                state.linkAddr = static_cast<std::uint8_t>(i + 1);
                state.serial = static_cast<std::uint16_t>(3125 + i);
            });
            line_.push_back(&controller);
        }
        server_ = std::make_unique<km3040::PtyServer>(line_, std::string{}, km3040::ServeOptions{115200, false});
        QStringList addresses;
        for (int i = 1; i <= controllers; ++i)
            addresses << QString::number(i);
        WriteSite(QStringLiteral("[Котельная]\r\nPort=%1\r\nAddresses=%2\r\nPoll=%3\r\nHarvest=0\r\nShare=%4\r\n%5")
                      .arg(QString::fromStdString(server_->SlavePath()), addresses.join(QLatin1Char(',')))
                      .arg(pollSeconds)
                      .arg(shareHost.isEmpty() ? QString::number(sharePort_)
                                               : QStringLiteral("%1:%2").arg(shareHost).arg(sharePort_))
                      .arg(moreKeys));
    }
    ~SharedSite() { Stop(); }

    void WriteSite(const QString &contents) const
    {
        QFile file(SitePath());
        if (file.open(QIODevice::WriteOnly))
            file.write(contents.toUtf8());
    }
    // Starts the agent; false when it does not see every controller up within the time.
    bool Start(const QStringList &more = {})
    {
        serve_.setProcessEnvironment(Environment());
        serve_.setStandardErrorFile(ErrPath());
        serve_.start(QStringLiteral(HEATPILOT_CLI_PATH),
                     QStringList{QStringLiteral("serve"), QStringLiteral("--listen"),
                                 QStringLiteral("127.0.0.1:%1").arg(metricsPort_), QStringLiteral("--site"), SitePath()} +
                         more);
        return WaitFor([this] { return AllUp(); }, 30000);
    }
    // Stops the agent (SIGTERM) and answers how it ended.
    CliRun Stop()
    {
        if (serve_.state() == QProcess::NotRunning)
            return ended_;
        ::kill(static_cast<pid_t>(serve_.processId()), SIGTERM);
        ended_ = FinishCli(serve_, 30000);
        ended_.err = Said();
        return ended_;
    }
    // heatpilot-cli run to its end, as the engineer would, with these arguments.
    CliRun Cli(const QStringList &arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(Environment());
        process.start(QStringLiteral(HEATPILOT_CLI_PATH), arguments);
        return FinishCli(process, 60000);
    }

    QByteArray Metrics() const { return HttpGet(metricsPort_, "/metrics"); }
    bool AllUp() const { return UpValues(Metrics()) == std::vector<int>(controllers_.size(), 1); }
    km3040::Controller &At(int address) { return *controllers_.at(static_cast<std::size_t>(address - 1)); }
    int SharePort() const { return sharePort_; }
    QString ShareUrl() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(sharePort_); }
    QString LinePath() const { return QString::fromStdString(server_->SlavePath()); }
    QString SitePath() const { return folder_.filePath(QStringLiteral("site.ini")); }
    QString Folder() const { return folder_.path(); }
    // What the agent said on stderr so far.
    QString Said() const
    {
        QFile file(ErrPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

  private:
    QString ErrPath() const { return folder_.filePath(QStringLiteral("serve.err")); }
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("ru_RU.UTF-8"));
        environment.insert(QStringLiteral("HOME"), folder_.path());
        return environment;
    }

    QTemporaryDir folder_;
    int sharePort_;
    int metricsPort_;
    std::vector<std::unique_ptr<km3040::Controller>> controllers_;
    std::vector<km3040::Controller *> line_;
    std::unique_ptr<km3040::PtyServer> server_;
    QProcess serve_;
    CliRun ended_;
};

// Scrapes /metrics every half second on a thread of its own while it lives, noting any controller
// that was not up.
class Scraper {
  public:
    explicit Scraper(SharedSite &site) : site_(site), thread_([this] { Run(); }) {}
    ~Scraper()
    {
        stop_ = true;
        thread_.join();
    }
    int Scrapes() const { return scrapes_; }
    int Downs() const { return downs_; }
    // The largest age of a controller's last success seen in a scrape, in seconds.
    double OldestSuccess() const { return oldest_; }

  private:
    void Run()
    {
        while (!stop_) {
            const QByteArray metrics = site_.Metrics();
            const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
            for (const int up : UpValues(metrics))
                downs_ += up != 1;
            static const QRegularExpression success(QStringLiteral("^heatpilot_last_success_timestamp_seconds\\{.*\\} (\\S+)$"),
                                                    QRegularExpression::MultilineOption);
            for (auto match = success.globalMatch(QString::fromUtf8(metrics)); match.hasNext();)
                oldest_ = std::max(oldest_.load(), now - match.next().captured(1).toDouble());
            ++scrapes_;
            QThread::msleep(500);
        }
    }

    SharedSite &site_;
    std::atomic<bool> stop_ = false;
    std::atomic<int> scrapes_ = 0;
    std::atomic<int> downs_ = 0;
    std::atomic<double> oldest_ = 0;
    std::thread thread_;
};

} // namespace shared_site
