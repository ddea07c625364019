/*
 * Each byte passes through a two-state machine: inside a frame the WAKE decoder consumes it,
 * outside one it extends a text tail, which a frame start or non-text byte empties.
 */
#include "gateway_words.h"

#include <string.h>

static int is_text(uint8_t byte)
{
    return (byte >= 0x20 && byte < 0x7F) || byte == '\r' || byte == '\n';
}

static int is_line_end_or_blank(uint8_t byte)
{
    return byte == '\r' || byte == '\n' || byte == ' ';
}

void gateway_words_start(gateway_words *w)
{
    memset(w, 0, sizeof *w);
}

static void say(gateway_words *w, uint8_t byte)
{
    /* When full, the oldest byte makes room, so the latest words survive. */
    if (w->said_len == GATEWAY_WORDS_MAX) {
        memmove(w->said, w->said + 1, GATEWAY_WORDS_MAX - 1);
        --w->said_len;
    }
    w->said[w->said_len++] = byte;
}

void gateway_words_take(gateway_words *w, const uint8_t *bytes, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const uint8_t byte = bytes[i];
        /* Any status but WAKE_MORE ends the frame, and the byte that ended it is not also taken as
           text. */
        if (w->in_frame) {
            /* A FEND inside a frame starts it again: the decoder takes it. */
            if (wake_decoder_feed(&w->frame, byte) != WAKE_MORE)
                w->in_frame = 0;
        } else if (byte == WAKE_FEND) {
            wake_decoder_start(&w->frame, w->frame_data, sizeof w->frame_data);
            w->in_frame = 1;
            w->said_len = 0;
        } else if (is_text(byte)) {
            say(w, byte);
        } else {
            w->said_len = 0;
        }
    }
}

int gateway_words_text(const gateway_words *w, char *text, uint32_t size)
{
    /* A size of 0 would make size - 1 below wrap round. */
    if (w->in_frame || size == 0)
        return 0;
    size_t end = w->said_len;
    while (end > 0 && is_line_end_or_blank(w->said[end - 1]))
        --end;
    /* For "Busy\r\nin use\r\n", end stops at 12 and start at 6, leaving "in use". */
    size_t start = end;
    while (start > 0 && w->said[start - 1] != '\r' && w->said[start - 1] != '\n')
        --start;
    if (start == end)
        return 0;
    /* With size 4, "in use" becomes "use"; size 1 gives an empty string and still answers 1. */
    if (end - start > size - 1)
        start = end - (size - 1);
    memcpy(text, w->said + start, end - start);
    text[end - start] = '\0';
    return 1;
}
