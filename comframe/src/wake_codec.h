/* WAKE framing without any port: CRC-8, frame encoding and a byte-at-a-time decoder.
 * Shared by the library's backends and the controller simulator. */
#ifndef WAKE_CODEC_H
#define WAKE_CODEC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    WAKE_FEND = 0xC0,
    WAKE_FESC = 0xDB,
    WAKE_TFEND = 0xDC,
    WAKE_TFESC = 0xDD,
    WAKE_CRC_INIT = 0xDE,
    WAKE_MAX_DATA = 255,
    /* FEND plus address, command, length, 255 data bytes and the CRC, all escaped. */
    WAKE_MAX_FRAME = 1 + 2 * (1 + 1 + 1 + WAKE_MAX_DATA + 1),
    /* Bytes read while hunting for the start of a frame before the receive gives up. */
    WAKE_HUNT_LIMIT = 512,
    /* The shortest frame: FEND, command, length and CRC. */
    WAKE_MIN_FRAME = 4,
    /* Data buffer the library's callers hand to RxFrame. */
    WAKE_CALLER_BUFFER = 128
};

uint8_t wake_crc8(uint8_t crc, uint8_t byte);

/* Writes the escaped frame into out (WAKE_MAX_FRAME bytes) and answers its length. addr is 0 (no
 * address byte) or 1..127; the CRC takes the 7-bit address, the line the byte with bit 7 set. */
size_t wake_encode(uint8_t addr, uint8_t cmd, uint8_t len, const uint8_t *data, uint8_t *out);

typedef enum {
    WAKE_MORE = 0,  /* feed the next byte */
    WAKE_DONE = 1,  /* a whole frame with a good CRC that fitted the buffer */
    WAKE_FAILED = 2 /* a broken escape, an address where the command belongs, a bad CRC or too much data */
} wake_status;

/* Decoder of one frame, fed the bytes that follow its FEND. A raw FEND inside a frame starts the frame
 * again (noise that held a FEND before the real start is left behind). An address byte goes into the
 * CRC as its 7-bit address, the way wake_encode folds it. */
typedef struct {
    uint8_t *data;   /* caller's buffer */
    size_t capacity; /* its size */
    uint8_t crc;
    uint8_t addr, cmd, len;
    uint16_t received; /* data bytes taken so far */
    uint8_t stage;
    uint8_t escaped;
    uint8_t overflow;
    uint8_t has_cmd;  /* a command byte has been taken */
    uint8_t has_addr; /* the frame carries an address byte (even one for address 0) */
} wake_decoder;

void wake_decoder_start(wake_decoder *d, uint8_t *data, size_t capacity);
wake_status wake_decoder_feed(wake_decoder *d, uint8_t byte);
/* The fewest line bytes that can still complete the frame (every value still due as one unescaped
 * byte). A receiver that reads no more than this at a time never takes a byte of what follows the frame. */
size_t wake_decoder_needed(const wake_decoder *d);

#ifdef __cplusplus
}
#endif

#endif
