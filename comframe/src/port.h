/* What each platform backend offers the frame layer, beside the exported port calls. */
#ifndef COMFRAME_PORT_H
#define COMFRAME_PORT_H

#include <stddef.h>
#include <stdint.h>

/* Writes the whole buffer in one operation within the write time-out; 1 when every byte left. */
int port_write(const uint8_t *buf, size_t n);
/* Sets how long each following byte read may wait; 1 on success, 0 when no port is open. */
int port_set_read_timeout(uint32_t ms);
/* Reads one byte, waiting up to the read time-out; 1 when a byte arrived. */
int port_read_byte(uint8_t *byte);

#endif
