// The data archive read of one loop (510 blocks through the worker) against the controller simulator
// paced like a 115200-baud line: how far the read's time lies above the wire time of the answers'
// bytes, which no program can beat. Target: at most 3 % above.
#include "ArchRead.h"

#include <comframe.h>
#include <km3040/Controller.h>
#include <km3040/Server.h>
#include <wake_codec.h>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <vector>

namespace {

constexpr int kBaud = 115200;
constexpr double kBitsPerByte = 10.0; // start, 8 data, stop

// Seconds the answers to the 510 block requests take on the line, escapes and frame bytes included.
double AnswerWireSeconds(const std::vector<std::uint8_t> &memory)
{
    std::array<std::uint8_t, WAKE_MAX_FRAME> frame{};
    std::size_t bytes = 0;
    for (int block = 0; block < kArchBlockCount; ++block) {
        const int size = ArchiveReader::BlockSize(block);
        bytes += wake_encode(0, 30, static_cast<std::uint8_t>(size),
                             memory.data() + ArchiveReader::BlockOffset(block), frame.data());
    }
    return static_cast<double>(bytes) * kBitsPerByte / kBaud;
}

void FullReadAt115200(benchmark::State &state)
{
    km3040::Controller controller;
    controller.With([](km3040::State &s) { s.simulate = false; });
    km3040::PtyServer server(controller, {}, km3040::ServeOptions{kBaud, false});
    if (OpenCOM(server.DevicePath().c_str(), kBaud) != 1) {
        state.SkipWithError("the simulator's terminal did not open");
        return;
    }
    const auto memory = controller.With([](km3040::State &s) { return s.loops[0].archive.memory; });
    const double wire = AnswerWireSeconds(memory);
    ArchImage image(kArchImageSize, 0);
    for (auto _ : state) {
        ArchiveReader worker(0, image);
        const auto start = std::chrono::steady_clock::now();
        worker.start();
        worker.wait();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        if (worker.Result() != kArchReadDone)
            state.SkipWithError("the read failed");
        state.counters["wire_s"] = wire;
        state.counters["time_over_wire"] = elapsed.count() / wire;
    }
    CloseCOM();
}
BENCHMARK(FullReadAt115200)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
