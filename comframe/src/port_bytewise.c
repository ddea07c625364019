/* Receive calls for a backend that reads one byte per call: each byte waits up to the timeout. */
#include "port.h"

int port_begin_receive(uint32_t ms)
{
    return port_set_read_timeout(ms);
}

size_t port_read(uint8_t *buf, size_t max)
{
    size_t got = 0;
    while (got < max && port_read_byte(buf + got))
        ++got;
    return got;
}
