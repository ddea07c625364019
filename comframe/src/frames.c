/* TxFrame and RxFrame: WAKE frames over whatever port the backend holds. */
#include "comframe.h"
#include "port.h"
#include "wake_codec.h"

#include <string.h>

int COMFRAME_CALL TxFrame(uint8_t addr, uint8_t cmd, uint8_t len, const uint8_t *data)
{
    if ((len > 0 && !data) || addr > 0x7F)
        return 0;
    uint8_t frame[WAKE_MAX_FRAME];
    size_t n = wake_encode(addr, cmd, len, data, frame);
    /* One write, so the frame leaves the port without gaps. */
    return port_write(frame, n);
}

/* Reads up to the start byte, which must be among the first WAKE_HUNT_LIMIT bytes. A read asks for
 * no more than the shortest frame, so the bytes that came after the start byte belong to the frame;
 * they are moved to the front of chunk and their number is the answer. -1 when no start came. */
static int hunt_for_start(uint8_t chunk[WAKE_MIN_FRAME])
{
    size_t scanned = 0;
    while (scanned < WAKE_HUNT_LIMIT) {
        size_t want = WAKE_HUNT_LIMIT - scanned < WAKE_MIN_FRAME ? WAKE_HUNT_LIMIT - scanned : WAKE_MIN_FRAME;
        size_t got = port_read(chunk, want);
        if (got == 0)
            return -1;
        const uint8_t *start = memchr(chunk, WAKE_FEND, got);
        if (start) {
            size_t after = got - (size_t)(start - chunk) - 1;
            memmove(chunk, start + 1, after);
            return (int)after;
        }
        scanned += got;
    }
    return -1;
}

static wake_status feed(wake_decoder *decoder, const uint8_t *bytes, size_t n)
{
    wake_status status = WAKE_MORE;
    for (size_t i = 0; i < n && status == WAKE_MORE; ++i)
        status = wake_decoder_feed(decoder, bytes[i]);
    return status;
}

/* Each read takes what the frame still needs at the least, so it never reaches past the frame's end
 * and a late answer behind it stays queued for the next receive. The backend bounds every read by
 * the timeout and the whole receive by the timeout plus the longest frame's wire time. */
int COMFRAME_CALL RxFrame(uint32_t timeout_ms, uint8_t *addr, uint8_t *cmd, uint8_t *len, uint8_t *data)
{
    if (!addr || !cmd || !len || !data)
        return 0;
    if (!port_begin_receive(timeout_ms))
        return 0;
    uint8_t chunk[WAKE_MAX_FRAME];
    const int after_start = hunt_for_start(chunk);
    if (after_start < 0)
        return 0;

    wake_decoder decoder;
    wake_decoder_start(&decoder, data, WAKE_CALLER_BUFFER);
    wake_status status = feed(&decoder, chunk, (size_t)after_start);
    while (status == WAKE_MORE) {
        size_t got = port_read(chunk, wake_decoder_needed(&decoder));
        if (got == 0)
            break;
        status = feed(&decoder, chunk, got);
    }

    *addr = decoder.addr;
    *len = decoder.len;
    if (decoder.has_cmd)
        *cmd = decoder.cmd;
    return status == WAKE_DONE;
}
