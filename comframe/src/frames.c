/* TxFrame and RxFrame: WAKE frames over whatever port the backend holds. */
#include "comframe.h"
#include "port.h"
#include "wake_codec.h"

int COMFRAME_CALL TxFrame(uint8_t addr, uint8_t cmd, uint8_t len, const uint8_t *data)
{
    if (len > 0 && !data)
        return 0;
    uint8_t frame[WAKE_MAX_FRAME];
    size_t n = wake_encode(addr, cmd, len, data, frame);
    /* One write, so the frame leaves the port without gaps. */
    return port_write(frame, n);
}

static int hunt_for_start(void)
{
    uint8_t byte = 0;
    for (int i = 0; i < WAKE_HUNT_LIMIT; ++i) {
        if (!port_read_byte(&byte))
            return 0;
        if (byte == WAKE_FEND)
            return 1;
    }
    return 0;
}

int COMFRAME_CALL RxFrame(uint32_t timeout_ms, uint8_t *addr, uint8_t *cmd, uint8_t *len, uint8_t *data)
{
    if (!addr || !cmd || !len || !data)
        return 0;
    if (!port_set_read_timeout(timeout_ms) || !hunt_for_start())
        return 0;

    wake_decoder decoder;
    wake_decoder_start(&decoder, data, WAKE_CALLER_BUFFER);
    wake_status status = WAKE_MORE;
    uint8_t byte = 0;
    while (status == WAKE_MORE && port_read_byte(&byte))
        status = wake_decoder_feed(&decoder, byte);

    *addr = decoder.addr;
    *len = decoder.len;
    if (decoder.has_cmd)
        *cmd = decoder.cmd;
    return status == WAKE_DONE;
}
