// serve: one worker process per line of the site file (the serial library holds one port per process,
// so lines are polled side by side only in processes of their own), each reporting its polls as JSON
// lines on its standard output; the agent keeps the last of them and tells its outputs (SiteOutput:
// Prometheus, MQTT), which answer from memory, so a scrape never waits for a line.
#include "SiteCommands.h"

#include "ArchiveHarvest.h"
#include "Console.h"
#include "LoopParams.h"
#include "LineShare.h"
#include "LoopState.h"
#include "SiteLink.h"
#include "SiteMetrics.h"
#include "SiteOutput.h"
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
    std::array<std::optional<LoopKind>, kLoopCount> kinds;
};

// The loop's kind; none, with the fault that kept it unknown, when its parameters could not be read.
std::optional<LoopKind> KindOfLoop(SerialLine &serialLine, int loop, KnownController &known, ExchangeFault &fault)
{
    std::optional<LoopKind> &kind = known.kinds[static_cast<std::size_t>(loop)];
    if (!kind) {
        LoopParams params;
        const TransferResult read = ReadLoopParams(serialLine, params, loop);
        if (!read.ok) {
            fault = read.code;
            return std::nullopt;
        }
        kind = LoopKindOf(loop, params);
    }
    return kind;
}

// Serial number, then the state of each loop.
PollReport PollController(SerialLine &serialLine, int address, KnownController &known)
{
    PollReport poll;
    poll.address = address;
    AddressController(serialLine, address);
    ExchangeResult serial = Exchange(serialLine, CMD_SN_RD, WakeRequest{});
    if (!serial.ok) {
        known = {};
        poll.fault = serial.code;
        return poll;
    }
    poll.serial = serial.answer.Uword();
    if (known.serial != poll.serial)
        known = {poll.serial, {}};
    for (int loop = 0; loop < kLoopCount; ++loop) {
        ExchangeFault fault = ExchangeFault::None;
        const std::optional<LoopKind> kind = KindOfLoop(serialLine, loop, known, fault);
        const StateValuesRead state =
            kind ? ReadStateValues(serialLine, static_cast<std::uint8_t>(loop), *kind) : StateValuesRead{};
        if (!state.ok || !state.values) {
            known = {};
            poll.loops.clear();
            poll.fault = kind ? state.code : fault;
            return poll;
        }
        poll.loops.push_back({address, loop + 1, *kind, *state.values});
    }
    poll.ok = true;
    return poll;
}

// PrintResult flushes each line, so the agent gets a report at once. Other text of serve-line
// belongs on standard error, since the agent reads standard output as reports.
void ReportPoll(const PollReport &poll)
{
    PrintResult(PollReportJson(poll));
}

// The line's messages on standard error: each change of its state once, not once a poll.
class LineVoice {
  public:
    explicit LineVoice(QString line) : line_(std::move(line)) {}
    // Only the first reason of an outage is told: a port that closes and then cannot be reopened
    // gives one message, until Up ends the outage.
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
void PushLine(ArchiveStorage &store, const CentrePush &push, const SiteLine &line,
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
    // The limit is at least 1 s, so a poll interval of 0 cannot shrink the pause to nothing.
    explicit BackOff(int pollSeconds) : longestMs_(std::max(1, pollSeconds) * 1000LL) {}
    // Gives the current pause and prepares the next: with a poll interval of 5 s the calls return
    // 1000, 2000, 4000, 5000 and then 5000 again.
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

// The polls of a line: every controller in turn, each reported; run by the line's loop and, while a
// harvest reads, one controller that is due in each gap between its blocks, so that every controller
// stays watched meanwhile and the harvest still moves on a line of many controllers.
class LinePolls {
  public:
    LinePolls(SerialLine &serialLine, const SiteLine &line, LineShare *share)
        : serialLine_(serialLine), line_(line), share_(share)
    {
    }
    // Polls every controller; whether any answered.
    bool Round()
    {
        sinceRound_.start();
        bool anyAnswered = false;
        for (const int address : line_.addresses)
            anyAnswered = Poll(address) || anyAnswered;
        return anyAnswered;
    }
    // Polls the first controller whose last poll began a poll interval ago or more, if any.
    void OneIfDue()
    {
        for (const int address : line_.addresses)
            if (const auto last = lastPoll_.find(address);
                last == lastPoll_.end() || last->second.elapsed() >= line_.pollSeconds * 1000LL) {
                Poll(address);
                return;
            }
    }
    // The controllers as the polls know them, by address.
    const std::map<int, KnownController> &Known() const { return known_; }
    qint64 MsToNextRound() const
    {
        return sinceRound_.isValid() ? line_.pollSeconds * 1000LL - sinceRound_.elapsed() : 0;
    }

  private:
    bool Poll(int address)
    {
        lastPoll_[address].start();
        KnownController &known = known_[address];
        // A client's write (of mode, say) may have changed the loops' kinds.
        if (share_ && share_->TakeWritten(address))
            known = {};
        const PollReport poll = PollController(serialLine_, address, known);
        ReportPoll(poll);
        return poll.ok;
    }

    SerialLine &serialLine_;
    const SiteLine &line_;
    LineShare *share_;
    std::map<int, KnownController> known_;
    std::map<int, QElapsedTimer> lastPoll_;
    QElapsedTimer sinceRound_;
};

// The line's share, listening; nothing when the line is not shared. False with the exit code when the
// share cannot be served.
bool StartShare(SerialLine &serialLine, const SiteLine &line, std::unique_ptr<LineShare> &share, int &code)
{
    QString error;
    const std::optional<ShareSettings> settings = ShareSettingsOf(line, error);
    if (!error.isEmpty()) {
        PrintMessage(error);
        code = kExitFile;
        return false;
    }
    if (!settings)
        return true;
    share = std::make_unique<LineShare>(serialLine, line.name, *settings);
    QString failure;
    if (!share->Start(failure)) {
        PrintMessage(QStringLiteral("Линия «%1»: адрес Share=%2 не удалось занять: %3").arg(line.name, line.share, failure));
        code = kExitPort;
        return false;
    }
    PrintMessage(QStringLiteral("Линия «%1» открыта для программ наладчика: tcp://%2")
                     .arg(line.name, ShareHostPort(*settings)));
    return true;
}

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
    std::unique_ptr<ArchiveStorage> store;
    if (!request.store.isEmpty() && line->harvestSeconds > 0) {
        // serve read the store through before it started this worker
        store = OpenStoreForHarvest(request.store, site.site.name, false);
        if (!store)
            return kExitFile;
    }
    std::unique_ptr<LineShare> share;
    if (int code = kExitOk; !StartShare(serialLine, *line, share, code))
        return code;

    const std::optional<CentrePush> push = CentreOf(request, site.site);
    LinePolls polls(serialLine, *line, share.get());
    LineVoice voice(line->name);
    CentreVoice centreVoice;
    BackOff backOff(line->pollSeconds);
    QElapsedTimer sinceHarvest;
    bool open = false;
    while (!StopRequested()) {
        QString failure;
        if (!open && !(open = OpenSiteLine(serialLine, *line, failure))) {
            voice.Down(QStringLiteral("порт не открыт%1").arg(failure.isEmpty() ? QString() : QStringLiteral(": ") + failure));
            for (const int address : line->addresses)
                ReportPoll(PollReport{address, false, 0, {}, ExchangeFault::NotSent});
            Rest(backOff.Next());
            continue;
        }
        const bool anyAnswered = polls.Round();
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
            HarvestLine(serialLine, *line, *store, [&polls] { polls.OneIfDue(); });
            if (push)
                PushLine(*store, *push, *line, polls.Known(), centreVoice);
            sinceHarvest.start();
        }
        Rest(polls.MsToNextRound());
    }
    if (share)
        share->Stop(); // before the line closes: no client exchange is left running on it
    CloseSiteLine(serialLine);
    return kExitOk;
}

namespace {

// ---------------------------------------------------------------- the agent

// How often the agent's event loop looks whether SIGINT or SIGTERM asked it to stop.
constexpr int kStopLookMs = 100;

double UnixSeconds()
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

class Agent : public QObject {
  public:
    Agent(CliRequest request, SiteFileResult site) : request_(std::move(request)), lines_(std::move(site.lines))
    {
        view_.siteName = site.site.name;
        view_.siteFile = request_.site;
        for (const SiteLine &line : lines_)
            for (const int address : line.addresses)
                view_.watches.push_back(ControllerWatch{line.name, address, std::nullopt, false, 0, 0, {}});
        for (const SiteLine &line : lines_)
            if (!line.share.isEmpty())
                view_.shared.push_back(LineClients{line.name, 0});
        outputs_ = SiteOutputsFor(request_, site.site, view_);
    }
    ~Agent() override { StopWorkers(); }

    // Starts every output; kExitOk, or the first one's refusal.
    int StartOutputs()
    {
        for (const std::unique_ptr<SiteOutput> &output : outputs_)
            if (const int code = output->Start(); code != kExitOk)
                return code;
        return kExitOk;
    }

    QStringList Outputs() const
    {
        QStringList where;
        for (const std::unique_ptr<SiteOutput> &output : outputs_)
            where << output->Where();
        return where;
    }

    void StartWorkers()
    {
        for (const SiteLine &line : lines_)
            StartWorker(line.name);
    }

    void StopWorkers()
    {
        // Set before the waiting below: waitForFinished delivers the finished signal, and
        // WorkerEnded would otherwise schedule a restart.
        stopping_ = true;
        for (auto &[name, process] : workers_)
            if (process && process->state() != QProcess::NotRunning)
                process->terminate();
        // All workers were asked to end before the first is waited for, so they wind down side by
        // side; each wait lasts up to 3 s before the kill.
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
            const QByteArray report = worker.readLine().trimmed();
            if (const std::optional<int> clients = LineClientsFromJson(report)) {
                SetClients(line, *clients);
                continue;
            }
            const std::optional<PollReport> poll = PollReportFromJson(report);
            if (!poll)
                continue;
            for (ControllerWatch &watch : view_.watches)
                if (watch.line == line && watch.address == poll->address)
                    Polled(watch, *poll);
        }
    }

    void SetClients(const QString &line, int clients)
    {
        for (LineClients &shared : view_.shared)
            if (shared.line == line && shared.clients != clients) {
                shared.clients = clients;
                for (const std::unique_ptr<SiteOutput> &output : outputs_)
                    output->ClientsChanged();
            }
    }

    void Polled(ControllerWatch &watch, const PollReport &poll)
    {
        ApplyPoll(watch, poll, UnixSeconds());
        for (const std::unique_ptr<SiteOutput> &output : outputs_)
            output->Polled(watch);
    }

    // A worker that ended on its own is started again a little later; its controllers are down meanwhile.
    void WorkerEnded(const QString &line)
    {
        if (stopping_)
            return;
        SetClients(line, 0);
        PrintMessage(QStringLiteral("Линия «%1»: опрос прервался; перезапуск").arg(line));
        for (ControllerWatch &watch : view_.watches)
            if (watch.line == line)
                Polled(watch, PollReport{watch.address, false, 0, {}, ExchangeFault::LineLost});
        QTimer::singleShot(5000, this, [this, line] {
            if (!stopping_)
                StartWorker(line);
        });
    }

    CliRequest request_;
    std::vector<SiteLine> lines_;
    SiteView view_;
    std::vector<std::unique_ptr<SiteOutput>> outputs_; // read view_: after it, destroyed before it
    std::map<QString, std::unique_ptr<QProcess>> workers_;
    bool stopping_ = false;
};

} // namespace

namespace {

// Why the lines' shares cannot be served: a bad share of a line, or a port two lines share; empty
// when they can.
QString SharesRefusal(const std::vector<SiteLine> &lines)
{
    std::map<quint16, QString> portLines;
    for (const SiteLine &line : lines) {
        QString error;
        const std::optional<ShareSettings> share = ShareSettingsOf(line, error);
        if (!error.isEmpty())
            return error;
        if (!share)
            continue;
        if (const auto taken = portLines.find(share->port); taken != portLines.end())
            return SiteFileRefusal(line.name, QStringLiteral("Share"),
                                   QStringLiteral("порт %1 уже у линии «%2»").arg(share->port).arg(taken->second));
        portLines[share->port] = line.name;
    }
    return {};
}

} // namespace

int RunServe(const CliRequest &request)
{
    const SiteFileResult site = ReadSiteFile(request.site);
    if (!site.error.isEmpty()) {
        PrintMessage(site.error);
        return kExitFile;
    }
    if (const QString error = SharesRefusal(site.lines); !error.isEmpty()) {
        PrintMessage(error);
        return kExitFile;
    }
    if (!request.store.isEmpty()) {
        if (!OpenStoreForHarvest(request.store, site.site.name))
            return kExitFile;
    }
    if (CentreOf(request, site.site) && request.store.isEmpty())
        PrintMessage(QStringLiteral("Центр указан, но хранилища нет (--store): архивы в центр не отправляются"));
    Agent agent(request, site);
    if (const int started = agent.StartOutputs(); started != kExitOk)
        return started;
    // SIGINT and SIGTERM only raise a flag; the event loop looks at it.
    StopOnSignals();
    QTimer stopWatch;
    QObject::connect(&stopWatch, &QTimer::timeout, [] {
        if (StopRequested())
            QCoreApplication::quit();
    });
    stopWatch.start(kStopLookMs);
    agent.StartWorkers();
    PrintMessage(QStringLiteral("Слежу за площадкой: %1").arg(agent.Outputs().join(QStringLiteral(", "))));
    QCoreApplication::exec();
    agent.StopWorkers();
    return kExitOk;
}
