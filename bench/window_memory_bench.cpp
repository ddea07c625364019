// The window's resident memory for the archives it holds: the window shown with its three state pages
// made, then "Читать архив" on each loop against the controller simulator (unpaced, loop 1's full ring
// on every loop), with the chart's
// tab shown so that each chart is built as its read ends. Reports the growth of the resident set over
// the three full rings (target: at most 15 MB) and the peak the process reached.
#include "WindowArchiveRead.h"

#include <km3040/Controller.h>
#include <km3040/Server.h>

#include <benchmark/benchmark.h>

#include <QFile>

namespace {

// The resident set and its peak, in kB, as the kernel counts them for this process.
std::pair<double, double> ResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    double resident = 0;
    double peak = 0;
    if (!status.open(QIODevice::ReadOnly))
        return {0, 0};
    for (const QByteArray &line : status.readAll().split('\n')) {
        const auto value = [&] { return line.mid(6).trimmed().split(' ').front().toDouble(); };
        if (line.startsWith("VmRSS:"))
            resident = value();
        else if (line.startsWith("VmHWM:"))
            peak = value();
    }
    return {resident, peak};
}

void WindowMemoryForThreeFullRings(benchmark::State &state)
{
    km3040::Controller controller;
    controller.With([](km3040::State &s) {
        s.simulate = false;
        s.loops[1].archive = s.loops[2].archive = s.loops[0].archive; // a full ring on every loop
    });
    km3040::PtyServer server(controller, {});
    WindowArchiveRead read(server.DevicePath());
    for (int loop = 3; loop >= 1; --loop) // every state page made before the first measure
        read.ShowLoop(loop);
    if (read.Problem()) {
        state.SkipWithError(read.Problem());
        return;
    }

    for (auto _ : state) {
        const double before = ResidentKb().first;
        for (int loop = 1; loop <= 3; ++loop) {
            read.ShowLoop(loop);
            if (read.Seconds() < 0) {
                state.SkipWithError("a read did not end with the export enabled");
                return;
            }
        }
        QApplication::processEvents();
        const auto [after, peak] = ResidentKb();
        state.counters["shown_MB"] = before / 1024;
        state.counters["added_MB"] = (after - before) / 1024;
        state.counters["peak_MB"] = peak / 1024;
    }
}
BENCHMARK(WindowMemoryForThreeFullRings)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
