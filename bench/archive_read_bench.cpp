// The data archive read of one loop (510 blocks through the worker) against the controller simulator
// paced like a 115200-baud line, over the wire time of the bytes exchanged at the simulator's own pace
// (requests and answers; target: at most 1.03) and over the answers' alone, which no requester can beat.
#include "ArchiveReader.h"
#include "TestLine.h"
#include "WireTime.h"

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
        const WireTime wire(server);
        ArchiveReader worker(TestLine(), 0, image);
        const auto start = std::chrono::steady_clock::now();
        worker.start();
        worker.wait();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        if (worker.Result().how != ArchiveReadEnd::How::Done)
            state.SkipWithError("the read failed");
        state.counters["wire_s"] = wire.BothWaysSeconds();
        state.counters["time_over_wire"] = elapsed.count() / wire.BothWaysSeconds();
        state.counters["time_over_answers"] = elapsed.count() / wire.AnswersSeconds();
    }
    CloseCOM();
}
BENCHMARK(FullReadAt115200)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
