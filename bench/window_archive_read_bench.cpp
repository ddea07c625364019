// The data archive read of loop 1 through the real window (offscreen), as the engineer makes it: from
// the click on "Читать архив" to "Экспорт архива" enabled, the header, the settings archive, the 510
// blocks, the table and the chart (its tab shown) included, against the controller simulator in this
// process paced like a 115200-baud line. Reported over the wire time of the bytes exchanged at the
// simulator's own pace (requests and answers; target: at most 1.0) and over the answers' alone.
#include "WindowArchiveRead.h"
#include "WireTime.h"

#include <km3040/Controller.h>
#include <km3040/Server.h>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr int kBaud = 115200;

void WindowArchiveReadAt115200(benchmark::State &state)
{
    km3040::Controller controller;
    controller.With([](km3040::State &s) { s.simulate = false; });
    km3040::PtyServer server(controller, {}, km3040::ServeOptions{kBaud, false});
    WindowArchiveRead read(server.DevicePath());
    if (read.Problem()) {
        state.SkipWithError(read.Problem());
        return;
    }

    for (auto _ : state) {
        const WireTime wire(server);
        const double seconds = read.Seconds();
        if (seconds < 0) {
            state.SkipWithError("the read did not end with the export enabled");
            break;
        }
        state.SetIterationTime(seconds);
        state.counters["wire_s"] = wire.BothWaysSeconds();
        state.counters["time_over_wire"] = seconds / wire.BothWaysSeconds();
        state.counters["time_over_answers"] = seconds / wire.AnswersSeconds();
    }
}
BENCHMARK(WindowArchiveReadAt115200)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
