/* What the frame layer needs of the open port, whichever backend holds it. */
#ifndef COMFRAME_PORT_H
#define COMFRAME_PORT_H

#include <stddef.h>
#include <stdint.h>

/* Writes the whole buffer, in as many partial writes as the port takes, within the write time-out;
 * 1 when every byte left. */
int port_write(const uint8_t *buf, size_t n);

/* Starts a receive: each following read may wait up to ms for its first byte, and all reads of the
 * receive end at the latest ms plus the wire time of the longest frame at the open rate after this
 * call. 1 on success, 0 when no port is open. */
int port_begin_receive(uint32_t ms);
/* Reads what is waiting, up to max bytes, else waits for the first byte within the bounds above.
 * Answers how many bytes arrived; 0 when none came in time or the read failed. */
size_t port_read(uint8_t *buf, size_t max);

#endif
