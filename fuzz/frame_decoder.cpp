// The WAKE frame decoder over any bytes, as the receiver and the simulator feed it: it never stores
// beyond the caller's 128 bytes, and a frame it accepts without an address byte encodes back to
// itself.
#include "wake_codec.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Decodes the frame the encoder makes of what the decoder took and checks that it is the same.
void CheckRoundTrip(const wake_decoder &taken)
{
    std::uint8_t line[WAKE_MAX_FRAME];
    const std::size_t n = wake_encode(0, taken.cmd, taken.len, taken.data, line);
    std::vector<std::uint8_t> back(WAKE_CALLER_BUFFER);
    wake_decoder again;
    wake_decoder_start(&again, back.data(), back.size());
    wake_status status = WAKE_MORE;
    for (std::size_t i = 1; i < n && status == WAKE_MORE; ++i)
        status = wake_decoder_feed(&again, line[i]);
    if (status != WAKE_DONE || again.cmd != taken.cmd || again.len != taken.len ||
        std::memcmp(back.data(), taken.data, taken.len) != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *input, std::size_t size)
{
    // Exactly the caller's buffer on the heap, so a store past it is caught.
    std::vector<std::uint8_t> buffer(WAKE_CALLER_BUFFER);
    wake_decoder decoder;
    bool inFrame = false;
    for (std::size_t i = 0; i < size; ++i) {
        if (!inFrame) {
            inFrame = input[i] == WAKE_FEND;
            if (inFrame)
                wake_decoder_start(&decoder, buffer.data(), buffer.size());
            continue;
        }
        if (wake_decoder_needed(&decoder) == 0)
            std::abort();
        const wake_status status = wake_decoder_feed(&decoder, input[i]);
        if (status == WAKE_MORE)
            continue;
        inFrame = false;
        if (status == WAKE_DONE && !decoder.has_addr)
            CheckRoundTrip(decoder);
    }
    return 0;
}
