// The data archive read of one loop (510 blocks through the worker) against the controller simulator
// paced like a 115200-baud line: how far the read's time lies above the wire time of the answers'
// bytes as the simulator sent them at its own pace, which no program can beat. Target: at most 3 % above.
#include "ArchRead.h"

#include <comframe.h>
#include <km3040/Controller.h>
#include <km3040/Server.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

namespace {

constexpr int kBaud = 115200;

void FullReadAt115200(benchmark::State &state)
{
    km3040::Controller controller;
    controller.With([](km3040::State &s) { s.simulate = false; });
    km3040::PtyServer server(controller, {}, km3040::ServeOptions{kBaud, false});
    if (OpenCOM(server.DevicePath().c_str(), kBaud) != 1) {
        state.SkipWithError("the simulator's terminal did not open");
        return;
    }
    ArchImage image(kArchImageSize, 0);
    for (auto _ : state) {
        const std::uint64_t sentBefore = server.BytesSent();
        ArchiveReader worker(0, image);
        const auto start = std::chrono::steady_clock::now();
        worker.start();
        worker.wait();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        if (worker.Result() != kArchReadDone)
            state.SkipWithError("the read failed");
        // The answers' bytes at the simulator's own pace: the least time the read can take.
        const double wire = static_cast<double>(server.BytesSent() - sentBefore) *
                            std::chrono::duration<double>(server.ByteTime()).count();
        state.counters["wire_s"] = wire;
        state.counters["time_over_wire"] = elapsed.count() / wire;
    }
    CloseCOM();
}
BENCHMARK(FullReadAt115200)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
