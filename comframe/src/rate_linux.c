#include "rate_posix.h"

#include <asm/termbits.h>
#include <errno.h>
#include <sys/ioctl.h>

int comframe_set_rate(int fd, uint32_t baud)
{
    struct termios2 t;
    if (baud == 0) {
        errno = EINVAL;
        return 0;
    }
    if (ioctl(fd, TCGETS2, &t) != 0)
        return 0;
    t.c_cflag &= ~(tcflag_t)CBAUD;
    t.c_cflag |= BOTHER;
    t.c_ispeed = baud;
    t.c_ospeed = baud;
    /* Input speed follows the output speed. */
    t.c_cflag &= ~(tcflag_t)(CBAUD << IBSHIFT);
    t.c_cflag |= BOTHER << IBSHIFT;
    if (ioctl(fd, TCSETS2, &t) != 0)
        return 0;
    /* The driver may round; a rate it cannot come near is refused. */
    if (ioctl(fd, TCGETS2, &t) != 0)
        return 0;
    if (t.c_ospeed == 0) {
        errno = EINVAL;
        return 0;
    }
    return 1;
}
