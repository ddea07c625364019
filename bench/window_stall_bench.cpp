// How long the window's event loop ever waits while it talks to a far site: the real window (offscreen)
// behind a raw TCP gateway that delays every byte 150 ms each way (a 300 ms round trip) with the port's
// link delay at 400 ms, against the simulator. One run polls the sensors of "Общие" ("Опрос датчиков":
// its first read and a few ticks), the other reads loop 1 ("Считать параметры  из регулятора").
// Reported: the longest gap between two turns of the event loop (longest_stall_ms). Target: at most
// 50 ms.
//
// HEATPILOT_BENCH_POLL_SECONDS sets how long the sensors are polled (default 8).
#include "BenchSettings.h"
#include "TestGateway.h"
#include "shell/MainWindow.h"

#include <km3040/Controller.h>
#include <km3040/Server.h>

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

constexpr auto kDelayEachWay = std::chrono::milliseconds(150);

// The longest gap between turns of the event loop from start until done answers true (or ms pass).
double LongestStallMs(const std::function<void()> &start, const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QEventLoop loop;
    QTimer turn; // a zero timer fires on every turn of whichever event loop runs, nested ones too
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
        if (done() || now > ms)
            loop.quit();
    });
    turn.start(0);
    QTimer::singleShot(0, start);
    loop.exec();
    return static_cast<double>(longest);
}

// The window on COM1 = the gateway in front of the simulator.
struct FarSite {
    km3040::Controller controller;
    std::unique_ptr<km3040::PtyServer> server;
    std::unique_ptr<gateway::TestGateway> gateway;
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;

    bool Open()
    {
        controller.With([](km3040::State &s) { s.simulate = false; });
        server = std::make_unique<km3040::PtyServer>(controller, std::string{}, km3040::ServeOptions{115200, false});
        gateway = std::make_unique<gateway::TestGateway>(server->SlavePath(),
                                                         gateway::TestGatewayBehaviour{kDelayEachWay, false, std::nullopt});
        const QString settings = dir.filePath(QStringLiteral("HeatPilot.INI"));
        if (!WriteSettings(settings, QString::fromStdString(gateway->Url()),
                           QStringLiteral("[LinkDelay]\nCOM1=400\n")))
            return false;
        window = std::make_unique<MainWindow>(settings);
        window->show();
        return window->OpenPortNumber() == 1;
    }
    template <class T> T *Get(const char *name) { return window->findChild<T *>(QString::fromLatin1(name)); }
};

int PollSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("HEATPILOT_BENCH_POLL_SECONDS", &ok);
    return ok && seconds > 0 ? seconds : 8;
}

void SensorPollingStall(benchmark::State &state)
{
    FarSite site;
    if (!site.Open()) {
        state.SkipWithError("the gateway did not open");
        return;
    }
    auto *button = site.Get<QPushButton>("btnSensRead");
    for (auto _ : state) {
        const double stall = LongestStallMs([button] { button->click(); }, [] { return false; }, PollSeconds() * 1000);
        state.SetIterationTime(stall / 1000.0);
        state.counters["longest_stall_ms"] = stall;
        state.counters["exchanges"] = static_cast<double>(site.controller.Requests().size());
    }
    if (site.Get<QTimer>("Timer2")->isActive())
        button->click();
}
BENCHMARK(SensorPollingStall)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void LoopReadStall(benchmark::State &state)
{
    FarSite site;
    if (!site.Open()) {
        state.SkipWithError("the gateway did not open");
        return;
    }
    site.Get<QTabWidget>("PageControl1")->setCurrentWidget(site.Get<QWidget>("TabLoop1"));
    auto *button = site.Get<QPushButton>("btnGetParam1");
    for (auto _ : state) {
        site.window->SetStatus(QString());
        const double stall = LongestStallMs([button] { button->click(); },
                                            [&site] { return !site.window->Status().isEmpty(); }, 30000);
        state.SetIterationTime(stall / 1000.0);
        state.counters["longest_stall_ms"] = stall;
        state.counters["exchanges"] = static_cast<double>(site.controller.Requests().size());
    }
}
BENCHMARK(LoopReadStall)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
