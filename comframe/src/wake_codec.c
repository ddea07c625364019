#include "wake_codec.h"

uint8_t wake_crc8(uint8_t crc, uint8_t byte)
{
    /* Dallas/Maxim 1-Wire CRC, reflected polynomial 0x8C. */
    for (int i = 0; i < 8; ++i) {
        if ((crc ^ byte) & 1)
            crc = (uint8_t)((crc >> 1) ^ 0x8C);
        else
            crc = (uint8_t)(crc >> 1);
        byte >>= 1;
    }
    return crc;
}

static size_t put_escaped(uint8_t *out, size_t at, uint8_t value)
{
    if (value == WAKE_FEND) {
        out[at++] = WAKE_FESC;
        out[at++] = WAKE_TFEND;
    } else if (value == WAKE_FESC) {
        out[at++] = WAKE_FESC;
        out[at++] = WAKE_TFESC;
    } else {
        out[at++] = value;
    }
    return at;
}

size_t wake_encode(uint8_t addr, uint8_t cmd, uint8_t len, const uint8_t *data, uint8_t *out)
{
    uint8_t crc = wake_crc8(WAKE_CRC_INIT, WAKE_FEND);
    size_t at = 0;
    out[at++] = WAKE_FEND;
    if (addr != 0) {
        crc = wake_crc8(crc, addr);
        at = put_escaped(out, at, (uint8_t)(addr | 0x80));
    }
    crc = wake_crc8(crc, cmd);
    at = put_escaped(out, at, cmd);
    crc = wake_crc8(crc, len);
    at = put_escaped(out, at, len);
    for (size_t i = 0; i < len; ++i) {
        crc = wake_crc8(crc, data[i]);
        at = put_escaped(out, at, data[i]);
    }
    return put_escaped(out, at, crc);
}

enum { STAGE_ADDR_OR_CMD, STAGE_CMD, STAGE_LEN, STAGE_DATA, STAGE_CRC };

void wake_decoder_start(wake_decoder *d, uint8_t *data, size_t capacity)
{
    d->data = data;
    d->capacity = capacity;
    d->crc = wake_crc8(WAKE_CRC_INIT, WAKE_FEND);
    d->addr = 0;
    d->cmd = 0;
    d->len = 0;
    d->received = 0;
    d->stage = STAGE_ADDR_OR_CMD;
    d->escaped = 0;
    d->overflow = 0;
    d->has_cmd = 0;
    d->has_addr = 0;
}

static wake_status take_value(wake_decoder *d, uint8_t value)
{
    /* The sender folds the 7-bit address into the CRC, not the byte with bit 7 that carries it. */
    const int is_address = d->stage == STAGE_ADDR_OR_CMD && (value & 0x80);
    d->crc = wake_crc8(d->crc, is_address ? (uint8_t)(value & 0x7F) : value);
    switch (d->stage) {
    case STAGE_ADDR_OR_CMD:
        if (is_address) {
            d->addr = value & 0x7F;
            d->has_addr = 1;
            d->stage = STAGE_CMD;
        } else {
            d->cmd = value;
            d->has_cmd = 1;
            d->stage = STAGE_LEN;
        }
        return WAKE_MORE;
    case STAGE_CMD:
        if (value & 0x80)
            return WAKE_FAILED;
        d->cmd = value;
        d->has_cmd = 1;
        d->stage = STAGE_LEN;
        return WAKE_MORE;
    case STAGE_LEN:
        d->len = value;
        d->overflow = value > d->capacity;
        d->stage = value ? STAGE_DATA : STAGE_CRC;
        return WAKE_MORE;
    case STAGE_DATA:
        /* Data past the caller's buffer is still read (and checked) but never stored. */
        if (d->received < d->capacity)
            d->data[d->received] = value;
        if (++d->received == d->len)
            d->stage = STAGE_CRC;
        return WAKE_MORE;
    default: return (d->crc == 0 && !d->overflow) ? WAKE_DONE : WAKE_FAILED;
    }
}

wake_status wake_decoder_feed(wake_decoder *d, uint8_t byte)
{
    /* A sender never puts a raw FEND inside a frame: it is the start of the next one. On a noisy line
     * the frame before it is lost anyway, and the CRC still guards what follows. */
    if (byte == WAKE_FEND) {
        wake_decoder_start(d, d->data, d->capacity);
        return WAKE_MORE;
    }
    if (d->escaped) {
        d->escaped = 0;
        if (byte == WAKE_TFEND)
            return take_value(d, WAKE_FEND);
        if (byte == WAKE_TFESC)
            return take_value(d, WAKE_FESC);
        return WAKE_FAILED;
    }
    if (byte == WAKE_FESC) {
        d->escaped = 1;
        return WAKE_MORE;
    }
    return take_value(d, byte);
}

size_t wake_decoder_needed(const wake_decoder *d)
{
    /* A pending escape's second byte stands for the value the stage still counts. */
    switch (d->stage) {
    case STAGE_ADDR_OR_CMD:
    case STAGE_CMD: return 3; /* command, length, CRC */
    case STAGE_LEN: return 2; /* length, CRC */
    case STAGE_DATA: return (size_t)(d->len - d->received) + 1;
    default: return 1;
    }
}
