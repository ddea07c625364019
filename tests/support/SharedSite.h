// A site whose line the agent shares: simulated controllers on a pseudo-terminal (SimulatedLine) and
// heatpilot-cli serve polling them, with the line's Share= on a free loopback port and its /metrics on
// another. The engineer's tools reach the line at ShareUrl(); the agent's stderr (the audit lines) is
// kept in a file for the test to read.
#pragma once

#include "CliRun.h"
#include "HttpProbe.h"
#include "Ser2NetGateway.h"
#include "SimulatedLine.h"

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


class SharedSite {
  public:
    // The line's further site file keys ("ShareAllow=...\r\n") follow Share=, which is the share's port
    // on the host, or on loopback when none is given; Poll is given in seconds.
    explicit SharedSite(int controllers = 2, int pollSeconds = 1, const QString &moreKeys = {},
                        const QString &shareHost = {})
        : sharePort_(gateway::FreeLoopbackPort()), metricsPort_(gateway::FreeLoopbackPort()), line_(controllers)
    {
        QStringList addresses;
        for (int i = 1; i <= controllers; ++i)
            addresses << QString::number(i);
        WriteSite(QStringLiteral("[Котельная]\r\nPort=%1\r\nAddresses=%2\r\nPoll=%3\r\nHarvest=0\r\nShare=%4\r\n%5")
                      .arg(LinePath(), addresses.join(QLatin1Char(',')))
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
    bool AllUp() const { return UpValues(Metrics()) == std::vector<int>(static_cast<std::size_t>(line_.Count()), 1); }
    km3040::Controller &At(int address) { return line_.At(address); }
    int SharePort() const { return sharePort_; }
    QString ShareUrl() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(sharePort_); }
    QString LinePath() const { return QString::fromStdString(line_.SlavePath()); }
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
    SimulatedLine line_;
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
