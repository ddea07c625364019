// A repeated read of a controller's data archives against a whole read, over a line paced at 115200
// baud: the whole read is the first harvest into an empty store (every ring up to its free slot, the
// wrapped one all of it), the repeated one a harvest after an hour of records at 60 s, which asks only
// for the blocks of the new records. The counter `whole_over_repeated` is the README's figure.
#include "ArchiveHarvest.h"
#include "ArchiveStore.h"
#include "SerialLine.h"
#include "TestLine.h"

#include <km3040/Controller.h>
#include <km3040/Server.h>

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <chrono>

namespace {

constexpr int kBaud = 115200;

struct PacedController {
    PacedController()
    {
        controller.With([](km3040::State &s) {
            s.simulate = false;
            s.loops[0].params.t_arc = 60;
            s.loops[0].archive.header.period = 60;
        });
        controller.Elapse(std::chrono::minutes(2));
    }
    km3040::Controller controller;
    km3040::PtyServer server{controller, {}, km3040::ServeOptions{kBaud, false}};
};

double HarvestSeconds(ArchiveStore &store)
{
    const std::atomic<bool> never{false};
    const auto start = std::chrono::steady_clock::now();
    const bool ok = HarvestController(TestLine(), store, never).ok;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return ok ? elapsed.count() : -1;
}

void WholeAgainstRepeatedRead(benchmark::State &state)
{
    PacedController sim;
    if (!TestLine().OpenDevice(QString::fromStdString(sim.server.SlavePath()), kBaud)) {
        state.SkipWithError("the simulator's terminal did not open");
        return;
    }
    for (auto _ : state) {
        QTemporaryDir folder;
        ArchiveStore store;
        if (!store.Open(folder.path())) {
            state.SkipWithError("the store did not open");
            break;
        }
        const double whole = HarvestSeconds(store);
        sim.controller.Elapse(std::chrono::hours(1));
        const double repeated = HarvestSeconds(store);
        if (whole < 0 || repeated < 0) {
            state.SkipWithError("a harvest failed");
            break;
        }
        state.SetIterationTime(repeated);
        state.counters["whole_s"] = whole;
        state.counters["repeated_s"] = repeated;
        state.counters["whole_over_repeated"] = whole / repeated;
    }
    TestLine().Close();
}
BENCHMARK(WholeAgainstRepeatedRead)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
