// The cost of watching a loop: the real window (offscreen) polls the state page of loop 1 once a second
// against the simulator program on a pseudo-terminal, and the benchmark reports this process's CPU time
// per tick and as a share of one core. The simulator runs in a process of its own, so its work is not
// counted. Target: well under 1 % of one core.
//
// The second run does the same with the traffic window ("Вид" → "Обмен") open and recording. Target: at
// most twice the CPU time per tick of the first.
//
// HEATPILOT_BENCH_POLL_SECONDS shortens or lengthens each run (default 60).
#include "BenchSettings.h"
#include "shell/MainWindow.h"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <ctime>

namespace {

double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

int PollSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("HEATPILOT_BENCH_POLL_SECONDS", &ok);
    return ok && seconds > 0 ? seconds : 60;
}

void Wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void StatePollingCpuPerTick(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("km3040-port"));
    QProcess simulator;
    simulator.start(QStringLiteral(KM3040_SIM_PATH), {QStringLiteral("--pty-link"), link});
    for (int i = 0; i < 100 && !QFileInfo::exists(link); ++i)
        Wait(20);
    const QString settings = dir.filePath(QStringLiteral("HeatPilot.INI"));
    if (!QFileInfo::exists(link) || !WriteSettings(settings, link)) {
        state.SkipWithError("the simulator did not start");
        return;
    }

    MainWindow form(settings);
    form.show();
    auto *pages = form.findChild<QTabWidget *>(QStringLiteral("PageControl1"));
    auto *timer1 = form.findChild<QTimer *>(QStringLiteral("Timer1"));
    auto *statePage = form.findChild<QWidget *>(QStringLiteral("TabState1"));
    if (!pages || !timer1 || !statePage || form.OpenPortNumber() != 1) {
        state.SkipWithError("no window with an open port");
        return;
    }
    if (state.range(0) == 1) {
        auto *traffic = form.findChild<QDockWidget *>(QStringLiteral("TrafficDock"));
        if (!traffic) {
            state.SkipWithError("no traffic window");
            return;
        }
        traffic->toggleViewAction()->trigger();
    }
    int ticks = 0;
    QObject::connect(timer1, &QTimer::timeout, [&ticks] { ++ticks; });

    double cpuSeconds = 0;
    double wallSeconds = 0;
    for (auto _ : state) {
        const double cpuAtStart = ProcessCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        pages->setCurrentWidget(statePage); // starts polling
        Wait(PollSeconds() * 1000);
        cpuSeconds = ProcessCpuSeconds() - cpuAtStart;
        wallSeconds = static_cast<double>(wall.elapsed()) / 1000.0;
        state.SetIterationTime(wallSeconds);
    }
    if (!timer1->isActive() || ticks == 0)
        state.SkipWithError("polling stopped");
    state.counters["ticks"] = ticks;
    state.counters["cpu_ms_per_tick"] = ticks ? cpuSeconds * 1000.0 / ticks : 0.0;
    state.counters["cpu_percent_of_core"] = wallSeconds > 0 ? cpuSeconds / wallSeconds * 100.0 : 0.0;
    simulator.terminate();
    simulator.waitForFinished();
}
BENCHMARK(StatePollingCpuPerTick)
    ->ArgName("traffic_window")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace
