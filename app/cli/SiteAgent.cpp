// serve: one worker process per line of the site file (the serial library holds one port per process,
// so lines are polled side by side only in processes of their own), each reporting its polls as JSON
// lines on its standard output; the agent keeps the last of them and answers Prometheus from memory, so
// a scrape never waits for a line.
#include "SiteCommands.h"

#include "ArchiveHarvest.h"
#include "Console.h"
#include "LoopParams.h"
#include "LoopState.h"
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
#include <QTcpServer>
#include <QTcpSocket>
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

// The centre's state on standard error, like the line's: a failed push once, and once its return.
class CentreVoice {
  public:
    void Failed(const QString &why)
    {
        if (!down_)
            PrintMessage(why);
        down_ = true;
    }
    void Took(const QString &centre)
    {
        if (down_)
            PrintMessage(QStringLiteral("Центр %1: архивы снова принимаются").arg(centre));
        down_ = false;
    }

  private:
    bool down_ = false;
};

// Sends what the centre has not confirmed of the line's controllers (by the serial numbers their polls
// read, at their places on the line), so that the line's workers never send one another's records.
void PushLine(ArchiveStore &store, const CentrePush &push, const SiteLine &line,
              const std::map<int, KnownController> &known, CentreVoice &voice)
{
    for (const auto &[address, controller] : known) {
        if (!controller.serial || StopRequested())
            continue;
        const CentrePushOutcome pushed =
            PushToCentre(store, push, ControllerPlace{*controller.serial, line.name, address});
        if (!pushed.ok) {
            voice.Failed(pushed.error);
            return;
        }
    }
    voice.Took(CentreName(push.centre));
}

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

    const std::optional<CentrePush> push = CentreOf(request, site.site);
    std::map<int, KnownController> known;
    LineVoice voice(line->name);
    CentreVoice centreVoice;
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
            if (push)
                PushLine(*store, *push, *line, known, centreVoice);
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
    Agent(CliRequest request, SiteFileResult site)
        : request_(std::move(request)), siteName_(site.site.name), lines_(std::move(site.lines))
    {
        for (const SiteLine &line : lines_)
            for (const int address : line.addresses)
                watches_.push_back(ControllerWatch{line.name, address, std::nullopt, false, 0, 0, {}});
        connect(&server_, &QTcpServer::newConnection, this, &Agent::Accept);
    }
    ~Agent() override { StopWorkers(); }

    int Listen()
    {
        const auto address = ListenAddress(request_.listen);
        if (!address) {
            PrintMessage(QStringLiteral("Адрес «%1» недопустим: нужен УЗЕЛ:ПОРТ").arg(request_.listen));
            return kExitUsage;
        }
        if (!server_.listen(address->first, address->second)) {
            PrintMessage(QStringLiteral("Адрес %1 не удалось занять: %2").arg(request_.listen, server_.errorString()));
            return kExitPort;
        }
        return kExitOk;
    }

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
        if (!request_.push.isEmpty())
            arguments << QStringLiteral("--push") << request_.push;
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
        QTimer::singleShot(5000, this, [this, line] {
            if (!stopping_)
                StartWorker(line);
        });
    }

    void Accept()
    {
        while (QTcpSocket *socket = server_.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                pending_.remove(socket);
                socket->deleteLater();
            });
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Answer(*socket); });
            // A client that never finishes its request is not waited for.
            QTimer::singleShot(10000, socket, [this, socket] {
                pending_.remove(socket);
                socket->abort();
                socket->deleteLater();
            });
        }
    }

    void Answer(QTcpSocket &socket)
    {
        constexpr qint64 kLongestRequest = 16 * 1024;
        QByteArray &request = pending_[&socket];
        request += socket.readAll();
        if (!request.contains("\r\n\r\n") && !request.contains("\n\n")) {
            if (request.size() > kLongestRequest) {
                pending_.remove(&socket);
                Reply(socket, "431 Request Header Fields Too Large", "text/plain", "too large\n");
            }
            return;
        }
        const QList<QByteArray> words = request.left(request.indexOf('\n')).trimmed().split(' ');
        pending_.remove(&socket);
        const QByteArray method = words.value(0), target = words.value(1).split('?').value(0);
        if (method != "GET" && method != "HEAD")
            Reply(socket, "405 Method Not Allowed", "text/plain", "GET only\n");
        else if (target == "/metrics")
            Reply(socket, "200 OK", "text/plain; version=0.0.4; charset=utf-8", Metrics().toUtf8(), method == "HEAD");
        else if (target == "/healthz")
            Reply(socket, "200 OK", "text/plain; charset=utf-8", "ok\n", method == "HEAD");
        else
            Reply(socket, "404 Not Found", "text/plain", "not found\n");
    }

    QString Metrics()
    {
        // The duration served is the previous scrape's: this one's is known only once its text is made.
        QElapsedTimer took;
        took.start();
        QString text = SiteMetricsText(siteName_, watches_, lastScrapeSeconds_);
        lastScrapeSeconds_ = static_cast<double>(took.nsecsElapsed()) / 1e9;
        return text;
    }

    static void Reply(QTcpSocket &socket, const char *status, const char *type, const QByteArray &body,
                      bool headOnly = false)
    {
        QByteArray reply = QByteArray("HTTP/1.1 ") + status + "\r\nContent-Type: " + type +
                           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
        if (!headOnly)
            reply += body;
        socket.write(reply);
        socket.disconnectFromHost();
    }

    CliRequest request_;
    QString siteName_;
    std::vector<SiteLine> lines_;
    std::vector<ControllerWatch> watches_;
    QTcpServer server_;
    std::map<QString, std::unique_ptr<QProcess>> workers_;
    QHash<QTcpSocket *, QByteArray> pending_;
    bool stopping_ = false;
    double lastScrapeSeconds_ = 0;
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
        if (!store.Open(request.store)) {
            PrintMessage(store.Error());
            return kExitFile;
        }
    }
    if (CentreOf(request, site.site) && request.store.isEmpty())
        PrintMessage(QStringLiteral("Центр указан, но хранилища нет (--store): архивы в центр не отправляются"));
    Agent agent(request, site);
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
    PrintMessage(QStringLiteral("Слежу за площадкой: http://%1/metrics").arg(request.listen));
    QCoreApplication::exec();
    agent.StopWorkers();
    return kExitOk;
}
