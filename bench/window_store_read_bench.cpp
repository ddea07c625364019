// "Читать архив" of loop 1 through the real window (offscreen) with the archive store named in the
// settings file, against the controller simulator paced like a 115200-baud line: the whole read (the
// store does not hold the controller yet) against the repeated read after an hour of records at 60 s
// (the store, filled by a harvest, holds the rest), and a read right after it, when nothing is new.
// The counter `whole_over_repeated` is the README's figure.
#include "ArchiveHarvest.h"
#include "ArchiveStore.h"
#include "WindowArchiveRead.h"

#include <km3040/Controller.h>
#include <km3040/Server.h>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr int kBaud = 115200;

void WholeAgainstRepeatedWindowRead(benchmark::State &state)
{
    km3040::Controller controller;
    controller.With([](km3040::State &s) {
        s.simulate = false;
        s.loops[0].params.t_arc = 60;
        s.loops[0].archive.header.period = 60;
    });
    controller.Elapse(std::chrono::minutes(2));
    km3040::PtyServer server(controller, {}, km3040::ServeOptions{kBaud, false});
    WindowArchiveRead read(server.DevicePath(), QStringLiteral("StoreFolder=store\n"));
    if (read.Problem()) {
        state.SkipWithError(read.Problem());
        return;
    }
    const QString storeFolder = read.Folder() + QStringLiteral("/store");

    for (auto _ : state) {
        const double whole = read.Seconds();
        ArchiveStore store;
        const std::atomic<bool> never{false};
        if (whole < 0 || !store.Open(storeFolder) || !HarvestController(read.Line(), store, never).ok) {
            state.SkipWithError("the whole read or the harvest failed");
            break;
        }
        controller.Elapse(std::chrono::hours(1));
        const double repeated = read.Seconds();
        const double unchanged = read.Seconds();
        if (repeated < 0 || unchanged < 0) {
            state.SkipWithError("a read through the store failed");
            break;
        }
        state.SetIterationTime(repeated);
        state.counters["whole_s"] = whole;
        state.counters["repeated_s"] = repeated;
        state.counters["unchanged_s"] = unchanged;
        state.counters["whole_over_repeated"] = whole / repeated;
    }
}
BENCHMARK(WholeAgainstRepeatedWindowRead)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
