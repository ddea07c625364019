// The agent's /metrics text for a site of 127 controllers, three loops each, every field of the state
// answer filled: the time to make it after a poll report (target: at most 3 ms), and a scrape's when
// nothing new came.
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
            watch.loops.push_back({address, loop, kHeating, DecodeStateValues(answer, kHeating)});
        watches.push_back(std::move(watch));
    }
    return watches;
}

// What the agent makes when a poll report came: the series as UTF-8.
void SiteSeriesAfterAReport(benchmark::State &state)
{
    const std::vector<ControllerWatch> watches = Site();
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray text = SiteSeriesText(QString(), watches, {}).toUtf8();
        bytes = text.size();
        benchmark::DoNotOptimize(text.constData());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(SiteSeriesAfterAReport)->Unit(benchmark::kMillisecond);

// A scrape with no report since the last: the series as made, and the time it took.
void ScrapeWithNothingNew(benchmark::State &state)
{
    const QByteArray series = SiteSeriesText(QString(), Site(), {}).toUtf8();
    for (auto _ : state) {
        const QByteArray text = series + ScrapeDurationText(QString(), 0.003).toUtf8();
        benchmark::DoNotOptimize(text.constData());
    }
}
BENCHMARK(ScrapeWithNothingNew)->Unit(benchmark::kMillisecond);

} // namespace
