// The frame codec on the longest frames: every data byte escaped, so the work is the most there is.
#include <wake_codec.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

namespace {

// Even positions hold WAKE_FESC and odd ones WAKE_FEND, so i = 0 gives WAKE_FESC and i = 1
// WAKE_FEND. Each goes out as two bytes, and both escape pairs get exercised.
std::array<std::uint8_t, WAKE_MAX_DATA> FullData()
{
    std::array<std::uint8_t, WAKE_MAX_DATA> data{};
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = (i % 2) ? WAKE_FEND : WAKE_FESC;
    return data;
}

void EncodeFullFrame(benchmark::State &state)
{
    const auto data = FullData();
    std::array<std::uint8_t, WAKE_MAX_FRAME> line{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(wake_encode(0, 0x1E, WAKE_MAX_DATA, data.data(), line.data()));
        // Nothing reads `line`, so without this the compiler could drop the stores into it;
        // DoNotOptimize holds only the returned value.
        benchmark::ClobberMemory();
    }
    // Counts data bytes before escaping, as the other two benchmarks do, so the three rates
    // compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * WAKE_MAX_DATA);
}
BENCHMARK(EncodeFullFrame);

void DecodeFullFrame(benchmark::State &state)
{
    const auto data = FullData();
    std::array<std::uint8_t, WAKE_MAX_FRAME> line{};
    const std::size_t length = wake_encode(0, 0x1E, WAKE_MAX_DATA, data.data(), line.data());
    std::array<std::uint8_t, WAKE_MAX_DATA> out{};
    for (auto _ : state) {
        // A fresh decoder for each pass, so no state carries over from the frame before; starting
        // it is timed too.
        wake_decoder decoder;
        wake_decoder_start(&decoder, out.data(), out.size());
        wake_status status = WAKE_MORE;
        for (std::size_t i = 1; i < length; ++i) // the hunt has taken the leading FEND
            status = wake_decoder_feed(&decoder, line[i]);
        // Only the status after the last byte matters; a frame still incomplete there leaves
        // WAKE_MORE and is reported.
        if (status != WAKE_DONE)
            state.SkipWithError("frame did not decode");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * WAKE_MAX_DATA);
}
BENCHMARK(DecodeFullFrame);

void Crc8(benchmark::State &state)
{
    const auto data = FullData();
    for (auto _ : state) {
        std::uint8_t crc = WAKE_CRC_INIT;
        for (std::uint8_t byte : data)
            crc = wake_crc8(crc, byte);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * WAKE_MAX_DATA);
}
BENCHMARK(Crc8);

} // namespace
