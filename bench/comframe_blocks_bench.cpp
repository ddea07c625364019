// The 510 blocks of a loop's data archive read through comframe from the simulator, unpaced, on a
// pseudo-terminal: what the receiver itself costs per frame. bench/pyserial_blocks.py reads the same
// blocks with pyserial for comparison.
#include <WakeCodes.h>
#include <comframe.h>
#include <km3040/Controller.h>
#include <km3040/Server.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

namespace {

constexpr int kBlocks = 510;
constexpr int kBlockSize = 128;
constexpr int kLastBlockSize = 116;

// Block i of loop 0 as the archive read asks for it; false when the answer is not the block.
bool ReadBlock(int i)
{
    const int offset = (i + 2) * kBlockSize;
    const auto size = static_cast<std::uint8_t>(i == kBlocks - 1 ? kLastBlockSize : kBlockSize);
    const std::array<std::uint8_t, 5> request{static_cast<std::uint8_t>(offset & 0xFF),
                                              static_cast<std::uint8_t>(offset >> 8), 0, 0, size};
    if (!TxFrame(0, CMD_ARCH_BLOCK_RD, request.size(), request.data()))
        return false;
    std::uint8_t addr = 0, cmd = 0, len = 0;
    std::array<std::uint8_t, WAKE_BUFFER_SIZE> answer{};
    return RxFrame(500, &addr, &cmd, &len, answer.data()) && cmd == CMD_ARCH_BLOCK_RD && len == size;
}

void ArchiveBlocksThroughComframe(benchmark::State &state)
{
    km3040::Controller controller;
    controller.With([](km3040::State &s) { s.simulate = false; });
    km3040::PtyServer server(controller);
    if (!OpenCOM(server.DevicePath().c_str(), 115200)) {
        state.SkipWithError("the simulator's port does not open");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i)
            if (!ReadBlock(i)) {
                state.SkipWithError("a block was not read");
                break;
            }
        state.PauseTiming();
        controller.ClearRequests(); // the simulator keeps every request; a long run would grow it
        state.ResumeTiming();
    }
    CloseCOM();
    state.counters["blocks/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBlocks, benchmark::Counter::kIsRate);
}
BENCHMARK(ArchiveBlocksThroughComframe)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
