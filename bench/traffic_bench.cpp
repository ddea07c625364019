// The exchange's report to the traffic log. With no port open an exchange is little more than its own
// bookkeeping, so what the report adds shows plainly: with nobody listening it is one pointer test;
// with the "Обмен" window open it builds and stores an entry (compare the two).
#include "TestLine.h"
#include "TrafficWording.h"
#include "Wake.h"

#include <benchmark/benchmark.h>

namespace {

void Exchanges(benchmark::State &state, ExchangeObserver *observer)
{
    TestLine().SetExchangeObserver(observer);
    const WakeRequest request = WakeRequest{}.Byte(1).Byte(2).Byte(3);
    for (auto _ : state) {
        ExchangeResult result = Exchange(TestLine(), CMD_THERMO_RD, request);
        benchmark::DoNotOptimize(result.ok);
    }
    TestLine().SetExchangeObserver(nullptr);
}

void ExchangeNobodyListening(benchmark::State &state)
{
    Exchanges(state, nullptr);
}
BENCHMARK(ExchangeNobodyListening);

void ExchangeIntoTheLog(benchmark::State &state)
{
    TrafficRecorder log;
    Exchanges(state, &log);
}
BENCHMARK(ExchangeIntoTheLog);

} // namespace
