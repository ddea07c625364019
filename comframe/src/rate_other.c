#include "rate_posix.h"

#include <errno.h>

/* Without termios2 only the standard rates exist. */
int comframe_set_rate(int fd, uint32_t baud)
{
    (void)fd;
    (void)baud;
    errno = EINVAL;
    return 0;
}
