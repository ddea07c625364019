// The agent's /metrics text for a site of 127 controllers, three loops each, every field of the state
// answer filled: the time one scrape takes to make it (target: at most 3 ms).
#include "LoopState.h"
#include "SiteMetrics.h"
#include "WakeFrame.h"

#include <benchmark/benchmark.h>

namespace {

std::vector<ControllerWatch> Site()
{
    WakeAnswer answer;
    answer.length = sizeof answer.data;
    for (std::size_t i = 0; i < sizeof answer.data; ++i)
        answer.data[i] = static_cast<std::uint8_t>(i * 7);
    std::vector<ControllerWatch> watches;
    for (int address = 1; address <= 127; ++address) {
        ControllerWatch watch{QStringLiteral("Котельная \"Север\""), address, static_cast<std::uint16_t>(3000 + address),
                              true, 1.7e9, 3, {}};
        for (int loop = 1; loop <= 3; ++loop)
            watch.loops.push_back({address, loop, kLayoutHeating, LoopStateNumbers(answer, kLayoutHeating)});
        watches.push_back(std::move(watch));
    }
    return watches;
}

void SiteMetrics127(benchmark::State &state)
{
    const std::vector<ControllerWatch> watches = Site();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const QString text = SiteMetricsText(watches, 0.001);
        bytes = static_cast<std::size_t>(text.size());
        benchmark::DoNotOptimize(text.constData());
    }
    state.counters["chars"] = static_cast<double>(bytes);
}
BENCHMARK(SiteMetrics127)->Unit(benchmark::kMillisecond);

} // namespace
