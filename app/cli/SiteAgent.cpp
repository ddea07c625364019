// serve: one worker process per line of the site file (the serial library holds one port per process,
// so lines are polled side by side only in processes of their own), each reporting its polls as JSON
// lines on its standard output; the agent keeps the last of them and answers Prometheus from memory, so
// a scrape never waits for a line.
#include "SiteCommands.h"

#include "ArchiveHarvest.h"
#include "Console.h"
#include "LoopParams.h"
#include "LoopState.h"
#include "MetricsServer.h"
#include "SiteLink.h"
#include "SiteMetrics.h"
#include "Wake.h"
#include "WakeCodes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <map>
#include <memory>

namespace {

// ---------------------------------------------------------------- the line's worker

const SiteLine *LineNamed(const std::vector<SiteLine> &lines, const QString &name)
{
    for (const SiteLine &line : lines)
        if (line.name.compare(name, Qt::CaseInsensitive) == 0)
            return &line;
    return nullptr;
}

// Waits up to the time, waking early when asked to stop.
void Rest(qint64 milliseconds)
{
    QElapsedTimer waited;
    waited.start();
    while (!StopRequested() && waited.elapsed() < milliseconds)
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(50, milliseconds - waited.elapsed())));
}

// The kinds of a controller's loops, read once and again after a failed poll or another serial number.
struct KnownController {
    std::optional<std::uint16_t> serial;
    std::array<std::optional<std::uint8_t>, kLoopCount> layouts;
};

std::optional<std::uint8_t> LoopLayout(SerialLine &serialLine, int loop, KnownController &known)
{
    std::optional<std::uint8_t> &layout = known.layouts[static_cast<std::size_t>(loop)];
    if (!layout) {
        LoopParams params;
        if (!ReadLoopParams(serialLine, params, loop).ok)
            return std::nullopt;
        layout = LayoutOfGrid(loop, LoopTypeOf(loop, params));
    }
    return layout;
}

// Serial number, then the state of each loop.
PollReport PollController(SerialLine &serialLine, int address, KnownController &known)
{
    PollReport poll;
    poll.address = address;
    AddressController(serialLine, address);
    ExchangeResult serial = Exchange(serialLine, CMD_SN_RD, WakeRequest{}, ExchangeTexts{});
    if (!serial.ok) {
        known = {};
        return poll;
    }
    poll.serial = serial.answer.Uword();
    if (known.serial != poll.serial)
        known = {poll.serial, {}};
    for (int loop = 0; loop < kLoopCount; ++loop) {
        const std::optional<std::uint8_t> layout = LoopLayout(serialLine, loop, known);
        const StateRead state =
            layout ? ReadLoopState(serialLine, static_cast<std::uint8_t>(loop), *layout) : StateRead{};
        if (!state.ok || !state.answer) {
            known = {};
            poll.loops.clear();
            return poll;
        }
        poll.loops.push_back({address, loop + 1, *layout, LoopStateNumbers(*state.answer, *layout)});
    }
    poll.ok = true;
    return poll;
}

void ReportPoll(const PollReport &poll)
{
    PrintResult(PollReportJson(poll));
}

// The line's messages on standard error: each change of its state once, not once a poll.
class LineVoice {
  public:
    explicit LineVoice(QString line) : line_(std::move(line)) {}
    void Down(const QString &why)
    {
        if (!down_)
            PrintMessage(QStringLiteral("Линия «%1»: %2; повторяю с нарастающей паузой").arg(line_, why));
        down_ = true;
    }
    void Up()
    {
        if (down_)
            PrintMessage(QStringLiteral("Линия «%1»: связь восстановлена").arg(line_));
        down_ = false;
    }

  private:
    QString line_;
    bool down_ = false;
};

// The pause before the next attempt on a failed line: 1 s, doubling, never beyond the poll interval.
class BackOff {
  public:
    explicit BackOff(int pollSeconds) : longestMs_(std::max(1, pollSeconds) * 1000LL) {}
    qint64 Next()
    {
        const qint64 pause = pauseMs_;
        pauseMs_ = std::min(pauseMs_ * 2, longestMs_);
        return pause;
    }
    void Reset() { pauseMs_ = 1000; }

  private:
    qint64 longestMs_;
    qint64 pauseMs_ = 1000;
};

} // namespace

int RunServeLine(SerialLine &serialLine, const CliRequest &request)
{
    StopOnSignals();
    const SiteFileResult site = ReadSiteFile(request.site);
    const SiteLine *line = site.error.isEmpty() ? LineNamed(site.lines, request.line) : nullptr;
    if (!line) {
        PrintMessage(site.error.isEmpty() ? QStringLiteral("Линии «%1» нет в файле площадки").arg(request.line)
                                          : site.error);
        return kExitFile;
    }
    std::unique_ptr<ArchiveStore> store;
    if (!request.store.isEmpty() && line->harvestSeconds > 0) {
        store = std::make_unique<ArchiveStore>();
        if (!store->Open(request.store)) {
            PrintMessage(store->Error());
            return kExitFile;
        }
    }

    std::map<int, KnownController> known;
    LineVoice voice(line->name);
    BackOff backOff(line->pollSeconds);
    QElapsedTimer sinceHarvest;
    bool open = false;
    while (!StopRequested()) {
        QElapsedTimer round;
        round.start();
        QString failure;
        if (!open && !(open = OpenSiteLine(serialLine, *line, failure))) {
            voice.Down(QStringLiteral("порт не открыт%1").arg(failure.isEmpty() ? QString() : QStringLiteral(": ") + failure));
            for (const int address : line->addresses)
                ReportPoll(PollReport{address, false, 0, {}});
            Rest(backOff.Next());
            continue;
        }
        bool anyAnswered = false;
        for (const int address : line->addresses) {
            const PollReport poll = PollController(serialLine, address, known[address]);
            anyAnswered = anyAnswered || poll.ok;
            ReportPoll(poll);
        }
        const bool lineFailed = SiteLineFailed(serialLine);
        if (!anyAnswered || lineFailed) {
            // A gateway that went away leaves a connection that answers nothing: open it anew.
            voice.Down(lineFailed ? QStringLiteral("порт закрылся") : QStringLiteral("ни один регулятор не отвечает"));
            CloseSiteLine(serialLine);
            open = false;
            Rest(backOff.Next());
            continue;
        }
        voice.Up();
        backOff.Reset();
        if (store && (!sinceHarvest.isValid() || sinceHarvest.elapsed() >= line->harvestSeconds * 1000LL)) {
            HarvestLine(serialLine, *line, *store);
            sinceHarvest.start();
        }
        Rest(line->pollSeconds * 1000LL - round.elapsed());
    }
    CloseSiteLine(serialLine);
    return kExitOk;
}

namespace {

// ---------------------------------------------------------------- the agent

// How often the agent's event loop looks whether SIGINT or SIGTERM asked it to stop.
constexpr int kStopLookMs = 100;

// "HOST:PORT", ":PORT" or "PORT"; the host defaults to the loopback address.
std::optional<std::pair<QHostAddress, quint16>> ListenAddress(const QString &text)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    QString host = colon < 0 ? QString() : text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const uint port = text.mid(colon + 1).toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        return std::nullopt;
    const QHostAddress address(host.isEmpty() ? QStringLiteral("127.0.0.1") : host);
    if (address.isNull())
        return std::nullopt;
    return std::pair{address, static_cast<quint16>(port)};
}

double UnixSeconds()
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

class Agent : public QObject {
  public:
    Agent(CliRequest request, std::vector<SiteLine> lines) : request_(std::move(request)), lines_(std::move(lines))
    {
        for (const SiteLine &line : lines_)
            for (const int address : line.addresses)
                watches_.push_back(ControllerWatch{line.name, address, std::nullopt, false, 0, 0, {}});
    }
    ~Agent() override { StopWorkers(); }

    int Listen()
    {
        const auto address = ListenAddress(request_.listen);
        if (!address) {
            PrintMessage(QStringLiteral("Адрес «%1» недопустим: нужен УЗЕЛ:ПОРТ").arg(request_.listen));
            return kExitUsage;
        }
        if (!request_.webConfig.isEmpty()) {
            const WebConfigResult web = ReadWebConfig(request_.webConfig);
            if (!web.config) {
                PrintMessage(web.error);
                return kExitFile;
            }
            if (!server_.Configure(*web.config)) {
                PrintMessage(QStringLiteral("Файл веб-настроек %1: %2").arg(request_.webConfig, server_.ErrorString()));
                return kExitFile;
            }
            secured_ = web.config->Tls() && !web.config->users.empty();
        }
        if (!server_.Listen(address->first, address->second)) {
            PrintMessage(QStringLiteral("Адрес %1 не удалось занять: %2").arg(request_.listen, server_.ErrorString()));
            return kExitPort;
        }
        if (!address->first.isLoopback() && !secured_)
            PrintMessage(QStringLiteral("Внимание: %1 доступен не только с этого компьютера, а запросы к /metrics "
                                        "не шифруются или не требуют пароля: задайте TLS и пароли в "
                                        "--web.config.file или ограничьте доступ межсетевым экраном")
                             .arg(request_.listen));
        return kExitOk;
    }

    bool Tls() const { return server_.Tls(); }

    void StartWorkers()
    {
        for (const SiteLine &line : lines_)
            StartWorker(line.name);
    }

    void StopWorkers()
    {
        stopping_ = true;
        for (auto &[name, process] : workers_)
            if (process && process->state() != QProcess::NotRunning)
                process->terminate();
        for (auto &[name, process] : workers_)
            if (process && !process->waitForFinished(3000))
                process->kill();
        workers_.clear();
    }

  private:
    void StartWorker(const QString &line)
    {
        auto process = std::make_unique<QProcess>();
        QStringList arguments{QStringLiteral("serve-line"), QStringLiteral("--site"), request_.site,
                              QStringLiteral("--line"), line};
        if (!request_.store.isEmpty())
            arguments << QStringLiteral("--store") << request_.store;
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcess *worker = process.get();
        connect(worker, &QProcess::readyReadStandardOutput, this, [this, worker, line] { ReadReports(*worker, line); });
        connect(worker, &QProcess::finished, this, [this, line] { WorkerEnded(line); });
        connect(worker, &QProcess::errorOccurred, this, [this, line](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                WorkerEnded(line);
        });
        worker->start(QCoreApplication::applicationFilePath(), arguments);
        workers_[line] = std::move(process);
    }

    void ReadReports(QProcess &worker, const QString &line)
    {
        while (worker.canReadLine()) {
            const std::optional<PollReport> poll = PollReportFromJson(worker.readLine().trimmed());
            if (!poll)
                continue;
            for (ControllerWatch &watch : watches_)
                if (watch.line == line && watch.address == poll->address)
                    ApplyPoll(watch, *poll, UnixSeconds());
            seriesStale_ = true;
        }
    }

    // A worker that ended on its own is started again a little later; its controllers are down meanwhile.
    void WorkerEnded(const QString &line)
    {
        if (stopping_)
            return;
        PrintMessage(QStringLiteral("Линия «%1»: опрос прервался; перезапуск").arg(line));
        for (ControllerWatch &watch : watches_)
            if (watch.line == line)
                ApplyPoll(watch, PollReport{watch.address, false, 0, {}}, UnixSeconds());
        seriesStale_ = true;
        QTimer::singleShot(5000, this, [this, line] {
            if (!stopping_)
                StartWorker(line);
        });
    }

    // The series as the last poll reports left them, made again only after a report came.
    QByteArray Metrics()
    {
        if (seriesStale_) {
            QElapsedTimer took;
            took.start();
            series_ = SiteSeriesText(watches_).toUtf8();
            madeSeconds_ = static_cast<double>(took.nsecsElapsed()) / 1e9;
            seriesStale_ = false;
        }
        return series_ + ScrapeDurationText(madeSeconds_).toUtf8();
    }

    CliRequest request_;
    std::vector<SiteLine> lines_;
    std::vector<ControllerWatch> watches_;
    MetricsServer server_{[this] { return Metrics(); }};
    std::map<QString, std::unique_ptr<QProcess>> workers_;
    bool stopping_ = false;
    bool secured_ = false; // TLS and a login both asked
    QByteArray series_;
    bool seriesStale_ = true;
    double madeSeconds_ = 0;
};

} // namespace

int RunServe(const CliRequest &request)
{
    const SiteFileResult site = ReadSiteFile(request.site);
    if (!site.error.isEmpty()) {
        PrintMessage(site.error);
        return kExitFile;
    }
    if (!request.store.isEmpty()) {
        ArchiveStore store;
        if (!OpenStoreForHarvest(store, request.store))
            return kExitFile;
    }
    Agent agent(request, site.lines);
    if (const int listened = agent.Listen(); listened != kExitOk)
        return listened;
    // SIGINT and SIGTERM only raise a flag; the event loop looks at it.
    StopOnSignals();
    QTimer stopWatch;
    QObject::connect(&stopWatch, &QTimer::timeout, [] {
        if (StopRequested())
            QCoreApplication::quit();
    });
    stopWatch.start(kStopLookMs);
    agent.StartWorkers();
    PrintMessage(QStringLiteral("Слежу за площадкой: %1://%2/metrics")
                     .arg(agent.Tls() ? QStringLiteral("https") : QStringLiteral("http"), request.listen));
    QCoreApplication::exec();
    agent.StopWorkers();
    return kExitOk;
}
