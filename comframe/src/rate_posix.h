#ifndef COMFRAME_RATE_POSIX_H
#define COMFRAME_RATE_POSIX_H

#include <stdint.h>

/* Sets a rate outside the standard termios table where the kernel allows it; 1 on success, else 0
 * with errno set (EINVAL for a rate the driver refuses).
 * Kept in a file of its own because the kernel's termios2 clashes with <termios.h>. */
int comframe_set_rate(int fd, uint32_t baud);

#endif
