/* What a gateway says of its own between frames, such as ser2net's "Port already in use" to a second
 * client: the printable text that arrived after the last WAKE frame ended, outside any frame. Bytes of
 * a frame, whole or cut short, are never taken for words. Platform-free. */
#ifndef COMFRAME_GATEWAY_WORDS_H
#define COMFRAME_GATEWAY_WORDS_H

#include "wake_codec.h"

#include <stddef.h>
#include <stdint.h>

enum { GATEWAY_WORDS_MAX = 80 };

typedef struct {
    wake_decoder frame; /* the frame under way, while in_frame */
    uint8_t frame_data[WAKE_MAX_DATA];
    int in_frame;
    uint8_t said[GATEWAY_WORDS_MAX]; /* the tail of the printable run since the last frame or byte that
                                        was no text, line ends included */
    size_t said_len;
} gateway_words;

void gateway_words_start(gateway_words *w);
/* Follows the data bytes as they arrive (Telnet already taken out). */
void gateway_words_take(gateway_words *w, const uint8_t *bytes, size_t n);
/* The last line of the words, its line ends and blanks taken off, as a NUL-terminated string of at most
 * size - 1 bytes (the end kept). 0, writing nothing, when there are none or a frame was under way. */
int gateway_words_text(const gateway_words *w, char *text, uint32_t size);

#endif
