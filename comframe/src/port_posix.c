/* POSIX backend: termios, an exclusive lock on the device, poll() before every read. */
#define _GNU_SOURCE
#include "backend.h"
#include "comframe.h"
#include "failure.h"
#include "rate_posix.h"
#include "wake_codec.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif
#include <termios.h>
#include <time.h>
#include <unistd.h>

enum { WRITE_TIMEOUT_MS = 1000, DEFAULT_READ_TIMEOUT_MS = 1000, EVENT_POLL_MS = 20, BITS_PER_BYTE = 10 };

/* Windows event-mask bits that WaitEventCOM understands. */
enum { EV_RXCHAR = 0x0001, EV_CTS = 0x0008, EV_DSR = 0x0010, EV_RLSD = 0x0020, EV_RING = 0x0100 };

/* The one port of the process. */
static struct {
    int fd;
    struct termios saved;
    uint32_t baud;
    uint32_t read_timeout_ms;
    int64_t receive_deadline_ms; /* monotonic time at which the current receive ends */
    uint32_t event_mask;
} port = {-1, {0}, 0, DEFAULT_READ_TIMEOUT_MS, 0, 0};

/* A system call's outcome: 1 when it succeeded, else 0 with its errno kept for LastSystemErrorCOM. */
static int succeeded(int ok)
{
    return ok || comframe_fail_system(errno);
}

/* Another program holds the line in exclusive mode; only root gets this far past it. */
static int held_exclusively(int fd)
{
#ifdef TIOCGEXCL
    int exclusive = 0;
    return ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive;
#else
    (void)fd;
    return 0;
#endif
}

/* On Linux the exclusive flag of a pseudo-terminal lives as long as its other end is open, not as long
 * as its holder: a holder that is killed would leave the line refused to everyone but root until the
 * far end (the simulator, say) closes. There the flock alone marks the holder; the kernel drops it
 * with the process. */
static int flag_outlives_holder(int fd)
{
#ifdef __linux__
    enum { PTY_SLAVE_FIRST_MAJOR = 136, PTY_SLAVE_LAST_MAJOR = 143 };
    struct stat st;
    if (fstat(fd, &st) != 0)
        return 0;
    const unsigned kind = major(st.st_rdev);
    return S_ISCHR(st.st_mode) && kind >= PTY_SLAVE_FIRST_MAJOR && kind <= PTY_SLAVE_LAST_MAJOR;
#else
    (void)fd;
    return 0;
#endif
}

/* Opens the device if nobody else holds it. TIOCEXCL keeps other users out; flock also keeps out
 * root and this process itself. A mere probe takes neither, so it changes nothing on the device. */
static int open_free(const char *name)
{
    if (!name)
        return -1;
    int fd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (!succeeded(fd >= 0))
        return -1;
    /* Refusals that are no failed call of their own get the code the system has for them. */
    const int refusal = !isatty(fd)                            ? ENOTTY
                        : held_exclusively(fd)                 ? EBUSY
                        : flock(fd, LOCK_EX | LOCK_NB) != 0 ? errno
                                                               : 0;
    if (refusal != 0) {
        comframe_fail_system(refusal);
        close(fd);
        return -1;
    }
    return fd;
}

static int serial_access(const char *name)
{
    int fd = open_free(name);
    if (fd < 0)
        return 0;
    close(fd);
    return 1;
}

static speed_t standard_speed(uint32_t baud)
{
    static const struct {
        uint32_t rate;
        speed_t code;
    } table[] = {
        {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
        {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
        {230400, B230400}, {460800, B460800}, {921600, B921600},
    };
    for (size_t i = 0; i < sizeof table / sizeof table[0]; ++i)
        if (table[i].rate == baud)
            return table[i].code;
    return B0;
}

/* On failure errno tells which call failed and why (EINVAL: a rate the driver refuses). */
static int configure(int fd, uint32_t baud)
{
    struct termios t;
    if (tcgetattr(fd, &t) != 0)
        return 0;
    t.c_iflag &=
        ~(tcflag_t)(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    t.c_oflag &= ~(tcflag_t)OPOST;
    t.c_lflag &= ~(tcflag_t)(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~(tcflag_t)(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    /* With the descriptor non-blocking, VMIN 1 makes an empty read fail with EAGAIN, so poll() can
     * wait for the byte; VMIN 0 would answer 0 at once, like a hang-up. */
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    speed_t speed = standard_speed(baud);
    if (speed != B0 && cfsetspeed(&t, speed) != 0)
        return 0;
    if (tcsetattr(fd, TCSANOW, &t) != 0)
        return 0;
    return speed != B0 || comframe_set_rate(fd, baud);
}

static void set_modem_lines(int fd)
{
    /* RTS on, DTR off. A pseudo-terminal has no modem lines; that is no failure. */
    int rts = TIOCM_RTS, dtr = TIOCM_DTR;
    ioctl(fd, TIOCMBIS, &rts);
    ioctl(fd, TIOCMBIC, &dtr);
}

static int serial_close(void);

static int serial_open(const char *name, uint32_t baud)
{
    if (port.fd >= 0)
        serial_close();
    int fd = open_free(name);
    if (fd < 0)
        return 0;
    struct termios saved;
    if (!succeeded(tcgetattr(fd, &saved) == 0)) {
        close(fd);
        return 0;
    }
    if (!succeeded(configure(fd, baud) && tcflush(fd, TCIOFLUSH) == 0)) {
        /* Release the device rather than leak a handle the caller will never close. */
        tcsetattr(fd, TCSANOW, &saved);
        close(fd);
        return 0;
    }
    set_modem_lines(fd);
    if (!flag_outlives_holder(fd))
        ioctl(fd, TIOCEXCL);
    port.fd = fd;
    port.saved = saved;
    port.baud = baud;
    port.read_timeout_ms = DEFAULT_READ_TIMEOUT_MS;
    port.event_mask = 0;
    return 1;
}

static int serial_close(void)
{
    if (port.fd < 0)
        return 0;
    int restored = tcsetattr(port.fd, TCSANOW, &port.saved) == 0;
    ioctl(port.fd, TIOCNXCL);
    int closed = close(port.fd) == 0;
    port.fd = -1;
    return restored && closed;
}

static int serial_purge(void)
{
    return port.fd >= 0 && succeeded(tcflush(port.fd, TCIOFLUSH) == 0);
}

static int serial_flush(void)
{
    return port.fd >= 0 && succeeded(tcdrain(port.fd) == 0);
}

static int serial_set_modem_lines(uint32_t function)
{
    if (port.fd < 0)
        return 0;
    int rts = TIOCM_RTS, dtr = TIOCM_DTR;
    switch (function) {
    case 1: return succeeded(tcflow(port.fd, TCOOFF) == 0);        /* SETXOFF */
    case 2: return succeeded(tcflow(port.fd, TCOON) == 0);         /* SETXON */
    case 3: return succeeded(ioctl(port.fd, TIOCMBIS, &rts) == 0); /* SETRTS */
    case 4: return succeeded(ioctl(port.fd, TIOCMBIC, &rts) == 0); /* CLRRTS */
    case 5: return succeeded(ioctl(port.fd, TIOCMBIS, &dtr) == 0); /* SETDTR */
    case 6: return succeeded(ioctl(port.fd, TIOCMBIC, &dtr) == 0); /* CLRDTR */
    case 8: return succeeded(ioctl(port.fd, TIOCSBRK) == 0);       /* SETBREAK */
    case 9: return succeeded(ioctl(port.fd, TIOCCBRK) == 0);       /* CLRBREAK */
    default: return 0;
    }
}

static int modem_status(uint32_t *status)
{
    int lines = 0;
    if (port.fd < 0 || ioctl(port.fd, TIOCMGET, &lines) != 0)
        return 0;
    *status = ((lines & TIOCM_CTS) ? 0x10u : 0) | ((lines & TIOCM_DSR) ? 0x20u : 0) |
              ((lines & TIOCM_RI) ? 0x40u : 0) | ((lines & TIOCM_CD) ? 0x80u : 0);
    return 1;
}

static int serial_get_modem_lines(uint32_t *status)
{
    return status && modem_status(status);
}

static int serial_get_mask(uint32_t *mask)
{
    if (port.fd < 0 || !mask)
        return 0;
    *mask = port.event_mask;
    return 1;
}

static int serial_set_mask(uint32_t mask)
{
    if (port.fd < 0)
        return 0;
    port.event_mask = mask;
    return 1;
}

static uint32_t modem_events(uint32_t before, uint32_t now)
{
    uint32_t changed = before ^ now, events = 0;
    if (changed & 0x10)
        events |= EV_CTS;
    if (changed & 0x20)
        events |= EV_DSR;
    if (changed & 0x40)
        events |= EV_RING;
    if (changed & 0x80)
        events |= EV_RLSD;
    return events;
}

static int serial_wait_event(uint32_t *event)
{
    if (port.fd < 0 || !event || port.event_mask == 0)
        return 0;
    uint32_t lines = 0, now = 0;
    int has_lines = modem_status(&lines);
    const int want_input = (port.event_mask & EV_RXCHAR) != 0;
    if (!want_input && !has_lines)
        return 0; /* nothing that was asked for can ever happen on this device */
    for (;;) {
        /* Input nobody asked for is not polled for, so it cannot turn this into a busy loop. */
        struct pollfd p = {port.fd, want_input ? POLLIN : 0, 0};
        int ready = poll(&p, 1, EVENT_POLL_MS);
        if (ready < 0 && errno != EINTR)
            return comframe_fail_system(errno);
        if (ready > 0 && (p.revents & (POLLERR | POLLNVAL | POLLHUP)))
            return 0;
        uint32_t events = (ready > 0 && (p.revents & POLLIN)) ? EV_RXCHAR : 0;
        if (has_lines && modem_status(&now)) {
            events |= modem_events(lines, now);
            lines = now;
        }
        events &= port.event_mask;
        if (events) {
            *event = events;
            return 1;
        }
    }
}

static int64_t now_ms(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

/* Waits for the descriptor until the monotonic time deadline; 1 when it is ready, 0 when the deadline
 * passed or the wait failed (its errno kept). */
static int wait_until(short events, int64_t deadline)
{
    for (;;) {
        int64_t left = deadline - now_ms();
        if (left <= 0)
            return 0;
        struct pollfd p = {port.fd, events, 0};
        int ready = poll(&p, 1, left > INT32_MAX ? INT32_MAX : (int)left);
        if (ready > 0)
            return 1;
        if (ready == 0)
            return 0;
        if (errno != EINTR)
            return comframe_fail_system(errno);
    }
}

static int serial_write(const uint8_t *buf, size_t n)
{
    if (port.fd < 0)
        return 0;
    const int64_t deadline = now_ms() + WRITE_TIMEOUT_MS;
    size_t done = 0;
    while (done < n) {
        ssize_t w = write(port.fd, buf + done, n - done);
        if (w > 0) {
            done += (size_t)w;
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR)
            return comframe_fail_system(errno);
        if (!wait_until(POLLOUT, deadline))
            return 0;
    }
    return 1;
}

/* A receive waits up to its timeout for each byte, as the line's timeouts always did, and in all at
 * most the timeout plus the wire time of the longest frame (start, 8 data and stop bit per byte) at
 * the open rate: a line that babbles a byte now and then without ever ending a frame cannot hold a
 * receiver for longer than an answer of the longest frame would. */
static int serial_begin_receive(uint32_t ms)
{
    if (port.fd < 0)
        return 0;
    const int64_t wire_ms = ((int64_t)WAKE_MAX_FRAME * BITS_PER_BYTE * 1000 + port.baud - 1) / port.baud;
    port.read_timeout_ms = ms;
    port.receive_deadline_ms = now_ms() + ms + wire_ms;
    return 1;
}

/* Every read takes at once what is waiting, up to max, and otherwise polls first, so one call takes
 * a whole frame's worth of bytes when they are there. */
static size_t serial_read(uint8_t *buf, size_t max)
{
    if (port.fd < 0 || max == 0)
        return 0;
    int64_t deadline = now_ms() + port.read_timeout_ms;
    if (deadline > port.receive_deadline_ms)
        deadline = port.receive_deadline_ms;
    for (;;) {
        ssize_t r = read(port.fd, buf, max);
        if (r > 0)
            return (size_t)r;
        if (r == 0)
            return 0;
        if (errno != EAGAIN && errno != EINTR)
            return (size_t)comframe_fail_system(errno);
        if (!wait_until(POLLIN, deadline))
            return 0;
    }
}

const comframe_backend comframe_serial_backend = {
    .access = serial_access,
    .open = serial_open,
    .close = serial_close,
    .purge = serial_purge,
    .flush = serial_flush,
    .set_modem_lines = serial_set_modem_lines,
    .get_modem_lines = serial_get_modem_lines,
    .get_mask = serial_get_mask,
    .set_mask = serial_set_mask,
    .wait_event = serial_wait_event,
    .write = serial_write,
    .begin_receive = serial_begin_receive,
    .read = serial_read,
};
