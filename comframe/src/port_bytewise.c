/* Receive calls for a backend that reads one byte per call: each byte waits up to the timeout. */
#include "backend.h"

int serial_begin_receive(uint32_t ms)
{
    return serial_set_read_timeout(ms);
}

size_t serial_read(uint8_t *buf, size_t max)
{
    size_t got = 0;
    while (got < max && serial_read_byte(buf + got))
        ++got;
    return got;
}
