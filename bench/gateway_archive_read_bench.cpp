// The data archive read of one loop through Debian's ser2net as it comes, without a setting of ours
// (raw TCP and RFC 2217), against the same read straight from the simulator's pseudo-terminal; both
// paced like a 115200-baud line. Target: the gateway's read within 1.15 times the direct one.
#include "ArchiveReader.h"
#include "Ser2NetGateway.h"
#include "TestLine.h"

#include <comframe.h>
#include <km3040/Controller.h>
#include <km3040/Server.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

constexpr int kBaud = 115200;

// Seconds for a whole read on the port; nothing when it did not open or the read failed.
std::optional<double> ReadSeconds(const std::string &port, ArchImage &image)
{
    if (OpenCOM(port.c_str(), kBaud) != 1)
        return std::nullopt;
    ArchiveReader worker(TestLine(), 0, image);
    const auto start = std::chrono::steady_clock::now();
    worker.start();
    worker.wait();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    CloseCOM();
    if (worker.Result().how != ArchiveReadEnd::How::Done)
        return std::nullopt;
    return elapsed.count();
}

void PacedReadThroughSer2Net(benchmark::State &state)
{
    km3040::Controller controller;
    controller.With([](km3040::State &s) { s.simulate = false; });
    km3040::PtyServer server(controller, {}, km3040::ServeOptions{kBaud, false});
    const auto mode = state.range(0) == 0 ? gateway::Ser2Net::Mode::Raw : gateway::Ser2Net::Mode::Rfc2217;
    std::optional<gateway::Ser2Net> ser2net;
    try {
        ser2net.emplace(server.SlavePath(), mode, kBaud, 0, false);
    } catch (const std::runtime_error &error) {
        state.SkipWithError(error.what());
        return;
    }
    ArchImage image(kArchImageSize, 0);
    for (auto _ : state) {
        const std::optional<double> direct = ReadSeconds(server.DevicePath(), image);
        const std::optional<double> through = ReadSeconds(ser2net->Url(), image);
        if (!direct || !through) {
            state.SkipWithError("a read failed");
            break;
        }
        state.SetIterationTime(*through);
        state.counters["direct_s"] = *direct;
        state.counters["gateway_s"] = *through;
        state.counters["gateway_over_direct"] = *through / *direct;
    }
}
BENCHMARK(PacedReadThroughSer2Net)->ArgName("rfc2217")->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
