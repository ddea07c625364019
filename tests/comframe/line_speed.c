/* In a file of its own: the kernel's termios2 clashes with <termios.h>. */
#include "line_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

uint32_t LineOutputSpeed(int fd)
{
    struct termios2 t;
    return ioctl(fd, TCGETS2, &t) == 0 ? t.c_ospeed : 0;
}
