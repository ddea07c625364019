// The Telnet side of an RFC 2217 gateway's bytes, as the network port takes them apart: any bytes, cut
// into any pieces. The data it keeps never grows, never depends on where the pieces were cut, and is
// the input itself when the input holds no command; its answers stay within their buffer.
extern "C" {
#include "telnet.h"
}

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The data of the bytes taken apart in pieces of the given lengths (cycled); the session's answers
// are taken off after each piece, as the socket code sends them.
std::vector<std::uint8_t> DataOf(const std::uint8_t *input, std::size_t size, const std::vector<std::size_t> &pieces)
{
    telnet_session session;
    std::uint8_t hello[3 * TELNET_COMMAND_MAX];
    telnet_start(&session, hello);
    std::vector<std::uint8_t> data;
    std::size_t at = 0;
    for (std::size_t piece = 0; at < size; ++piece) {
        const std::size_t n = std::min(pieces[piece % pieces.size()], size - at);
        // Exactly the piece on the heap, so a store past it is caught.
        std::vector<std::uint8_t> buffer(input + at, input + at + n);
        const std::size_t kept = telnet_receive(&session, buffer.data(), n);
        if (kept > n || session.reply_len > sizeof session.reply)
            std::abort();
        data.insert(data.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(kept));
        session.reply_len = 0;
        at += n;
    }
    return data;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *input, std::size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes choose how the rest is cut.
    const std::vector<std::size_t> pieces{std::size_t{input[0]} % 16 + 1, std::size_t{input[1]} % 7 + 1};
    input += 2;
    size -= 2;
    const std::vector<std::uint8_t> whole = DataOf(input, size, {size == 0 ? 1 : size});
    if (DataOf(input, size, pieces) != whole)
        std::abort();
    if (std::memchr(input, TELNET_IAC, size) == nullptr &&
        (whole.size() != size || (size > 0 && std::memcmp(whole.data(), input, size) != 0)))
        std::abort();
    return 0;
}
