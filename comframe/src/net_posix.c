/* Network backend on POSIX sockets: a TCP connection to a serial gateway, raw or with RFC 2217. */
#define _GNU_SOURCE
#include "backend.h"
#include "comframe.h"
#include "failure.h"
#include "net_name.h"
#include "telnet.h"
#include "wake_codec.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum {
    CONNECT_TIMEOUT_MS = 3000, /* connecting and, for RFC 2217, agreeing the line settings */
    WRITE_TIMEOUT_MS = 1000,
    DEFAULT_READ_TIMEOUT_MS = 1000,
    BITS_PER_BYTE = 10,
    INBOX_SIZE = 4096,
    HEARD_SIZE = 80, /* the tail of what arrived: a gateway's parting words fit in it */
    EV_RXCHAR = 0x0001
};

/* The one connection of the process. */
static struct {
    int fd;
    int telnet; /* RFC 2217: Telnet commands in both directions */
    telnet_session session;
    char name[sizeof "rfc2217://[]:65535" + NET_HOST_MAX];
    uint32_t baud;
    uint32_t read_timeout_ms;
    int64_t receive_deadline_ms;
    uint32_t event_mask;
    uint8_t inbox[INBOX_SIZE]; /* data received and not yet read, Telnet taken out */
    size_t inbox_at, inbox_len;
    int closed;                /* the gateway closed or reset the connection */
    uint8_t heard[HEARD_SIZE]; /* the last data bytes received, oldest first */
    size_t heard_len;
} net = {.fd = -1};

static int64_t now_ms(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

static int reason_of_errno(int error)
{
    switch (error) {
    case ECONNREFUSED: return COMFRAME_ERROR_REFUSED;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN: return COMFRAME_ERROR_UNREACHABLE;
    case ETIMEDOUT: return COMFRAME_ERROR_TIMED_OUT;
    case ECONNRESET:
    case EPIPE:
    case ECONNABORTED: return COMFRAME_ERROR_CLOSED;
    default: return COMFRAME_ERROR_SYSTEM;
    }
}

/* A lost connection is recorded, so that what the gateway said last can be asked for. */
static int connection_failed(int reason)
{
    if (reason == COMFRAME_ERROR_CLOSED)
        net.closed = 1;
    return comframe_fail(reason);
}

/* Waits for fd until the monotonic deadline. 1 ready, 0 deadline passed; -1 a failed poll (errno). */
static int wait_fd(int fd, short events, int64_t deadline)
{
    for (;;) {
        const int64_t left = deadline - now_ms();
        if (left <= 0)
            return 0;
        struct pollfd p = {fd, events, 0};
        const int ready = poll(&p, 1, left > INT32_MAX ? INT32_MAX : (int)left);
        if (ready > 0)
            return 1;
        if (ready == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

/* One address: a non-blocking connect, finished within the deadline. The socket, or -1 with *reason. */
static int connect_one(const struct addrinfo *ai, int64_t deadline, int *reason)
{
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) {
        *reason = COMFRAME_ERROR_SYSTEM;
        return -1;
    }
    int error = 0;
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            const int ready = wait_fd(fd, POLLOUT, deadline);
            socklen_t size = sizeof error;
            if (ready == 0)
                error = ETIMEDOUT;
            else if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                error = errno;
        }
    }
    if (error != 0) {
        close(fd);
        *reason = reason_of_errno(error);
        return -1;
    }
    /* Frames are small and each waits for its answer: no coalescing delay. */
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

/* Resolves the host and tries its addresses in turn until one connects, all within the deadline. */
static int connect_to(const net_address *address, int64_t deadline)
{
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    struct addrinfo *found = NULL;
    const int resolved = getaddrinfo(address->host, address->port, &hints, &found);
    if (resolved != 0) {
        /* No such name, no address for it, or no name server to ask: the host is not known here. */
        comframe_fail(resolved == EAI_SYSTEM || resolved == EAI_MEMORY ? COMFRAME_ERROR_SYSTEM
                                                                      : COMFRAME_ERROR_HOST_UNKNOWN);
        return -1;
    }
    int reason = COMFRAME_ERROR_HOST_UNKNOWN, fd = -1;
    for (const struct addrinfo *ai = found; ai && fd < 0; ai = ai->ai_next) {
        fd = connect_one(ai, deadline, &reason);
        if (fd < 0 && reason == COMFRAME_ERROR_TIMED_OUT)
            break;
    }
    freeaddrinfo(found);
    if (fd < 0)
        comframe_fail(reason);
    return fd;
}

/* Sends all bytes within the deadline; 0 with the reason recorded when they did not all leave. */
static int send_all(int fd, const uint8_t *bytes, size_t n, int64_t deadline)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t sent = send(fd, bytes + done, n - done, MSG_NOSIGNAL);
        if (sent > 0) {
            done += (size_t)sent;
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EINTR)
            return connection_failed(reason_of_errno(errno));
        const int ready = wait_fd(fd, POLLOUT, deadline);
        if (ready <= 0)
            return connection_failed(ready == 0 ? COMFRAME_ERROR_TIMED_OUT : reason_of_errno(errno));
    }
    return 1;
}

/* Keeps the tail of the received data: a gateway that refuses a client says why before it closes. */
static void remember_heard(const uint8_t *bytes, size_t n)
{
    if (n >= HEARD_SIZE) {
        memcpy(net.heard, bytes + n - HEARD_SIZE, HEARD_SIZE);
        net.heard_len = HEARD_SIZE;
        return;
    }
    const size_t keep = net.heard_len + n > HEARD_SIZE ? HEARD_SIZE - n : net.heard_len;
    memmove(net.heard, net.heard + net.heard_len - keep, keep);
    memcpy(net.heard + keep, bytes, n);
    net.heard_len = keep + n;
}

/* Linux delays the acknowledgement of what arrived, and a gateway that waits for it before sending the
 * rest of an answer (Nagle's rule: ser2net by default) then stalls every long answer by some 40 ms.
 * The quick mode lapses by itself, so it is asked for again after every read. */
static void ask_quick_acknowledgements(void)
{
#ifdef TCP_QUICKACK
    const int on = 1;
    setsockopt(net.fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#endif
}

/* Takes what the socket holds into the inbox, Telnet taken out and its answers sent. Answers 1 when
 * the connection is still good (whether or not data came), else 0 with the reason recorded. */
static int receive_waiting(void)
{
    if (net.inbox_at == net.inbox_len)
        net.inbox_at = net.inbox_len = 0;
    if (net.inbox_len == sizeof net.inbox)
        return 1; /* full: the reader takes from it first */
    uint8_t *space = net.inbox + net.inbox_len;
    const ssize_t got = recv(net.fd, space, sizeof net.inbox - net.inbox_len, 0);
    if (got == 0)
        return connection_failed(COMFRAME_ERROR_CLOSED);
    if (got < 0)
        return errno == EAGAIN || errno == EINTR ? 1 : connection_failed(reason_of_errno(errno));
    ask_quick_acknowledgements();
    size_t data = (size_t)got;
    if (net.telnet) {
        data = telnet_receive(&net.session, space, data);
        if (net.session.reply_len > 0) {
            const size_t n = net.session.reply_len;
            net.session.reply_len = 0;
            if (!send_all(net.fd, net.session.reply, n, now_ms() + WRITE_TIMEOUT_MS))
                return 0;
        }
    }
    remember_heard(space, data);
    net.inbox_len += data;
    return 1;
}

/* RFC 2217: the option agreed and the line set, the rate acknowledged, all within the deadline. */
static int agree_line_settings(uint32_t baud, int64_t deadline)
{
    uint8_t out[7 * TELNET_COMMAND_MAX];
    size_t n = telnet_start(&net.session, out);
    if (!send_all(net.fd, out, n, deadline))
        return 0;
    int settings_sent = 0;
    while (!net.session.baud_acked) {
        if (net.session.comport_refused)
            return comframe_fail(COMFRAME_ERROR_NEGOTIATION);
        if (net.session.comport_agreed && !settings_sent) {
            n = telnet_line_settings(baud, out);
            if (!send_all(net.fd, out, n, deadline))
                return 0;
            settings_sent = 1;
        }
        const int ready = wait_fd(net.fd, POLLIN, deadline);
        if (ready <= 0)
            return comframe_fail(ready == 0 ? COMFRAME_ERROR_NEGOTIATION : reason_of_errno(errno));
        if (!receive_waiting())
            return 0;
    }
    return 1;
}

static void drop_connection(void)
{
    if (net.fd >= 0)
        close(net.fd);
    net.fd = -1;
    net.inbox_at = net.inbox_len = 0;
}

static int net_open(const char *name, uint32_t baud)
{
    net_address address;
    if (baud == 0 || !net_name_parse(name, &address) || strlen(name) >= sizeof net.name)
        return comframe_fail(COMFRAME_ERROR_BAD_NAME);
    const int64_t deadline = now_ms() + CONNECT_TIMEOUT_MS;
    net.closed = 0;
    net.heard_len = 0;
    net.fd = connect_to(&address, deadline);
    if (net.fd < 0)
        return 0;
    net.telnet = address.protocol == NET_RFC2217;
    net.inbox_at = net.inbox_len = 0;
    if (net.telnet && !agree_line_settings(baud, deadline)) {
        drop_connection();
        return 0;
    }
    strcpy(net.name, name);
    net.baud = baud;
    net.read_timeout_ms = DEFAULT_READ_TIMEOUT_MS;
    net.event_mask = 0;
    net.inbox_at = net.inbox_len = 0; /* whatever the gateway had buffered is stale */
    return 1;
}

/* A probe connects and leaves at once. The port this process holds open counts as held. */
static int net_access(const char *name)
{
    net_address address;
    if (!net_name_parse(name, &address))
        return comframe_fail(COMFRAME_ERROR_BAD_NAME);
    if (net.fd >= 0 && strcmp(name, net.name) == 0)
        return comframe_fail(COMFRAME_ERROR_IN_USE);
    const int fd = connect_to(&address, now_ms() + CONNECT_TIMEOUT_MS);
    if (fd < 0)
        return 0;
    close(fd);
    return 1;
}

static int net_close(void)
{
    if (net.fd < 0)
        return 0;
    const int closed = close(net.fd) == 0;
    net.fd = -1;
    net.inbox_at = net.inbox_len = 0;
    return closed;
}

static int net_purge(void)
{
    if (net.fd < 0)
        return 0;
    /* Read off what has arrived, so Telnet commands in it are still seen, and drop the data. */
    do {
        net.inbox_at = net.inbox_len = 0;
        if (!receive_waiting())
            return 0;
    } while (net.inbox_len > 0);
    if (!net.telnet)
        return 1;
    uint8_t command[TELNET_COMMAND_MAX];
    const uint8_t both = COMPORT_PURGE_BOTH;
    const size_t n = telnet_comport_command(COMPORT_PURGE_DATA, &both, 1, command);
    return send_all(net.fd, command, n, now_ms() + WRITE_TIMEOUT_MS);
}

/* The bytes are with the connection once sent; when the gateway puts them on its line is not told. */
static int net_flush(void)
{
    return net.fd >= 0;
}

static int net_set_modem_lines(uint32_t function)
{
    static const struct {
        uint32_t function;
        uint8_t control;
    } controls[] = {
        {3, COMPORT_CONTROL_RTS_ON},   {4, COMPORT_CONTROL_RTS_OFF},   {5, COMPORT_CONTROL_DTR_ON},
        {6, COMPORT_CONTROL_DTR_OFF},  {8, COMPORT_CONTROL_BREAK_ON},  {9, COMPORT_CONTROL_BREAK_OFF},
    };
    if (net.fd < 0 || !net.telnet)
        return comframe_fail(COMFRAME_ERROR_UNSUPPORTED);
    for (size_t i = 0; i < sizeof controls / sizeof controls[0]; ++i) {
        if (controls[i].function != function)
            continue;
        uint8_t command[TELNET_COMMAND_MAX];
        const size_t n = telnet_comport_command(COMPORT_SET_CONTROL, &controls[i].control, 1, command);
        return send_all(net.fd, command, n, now_ms() + WRITE_TIMEOUT_MS);
    }
    return comframe_fail(COMFRAME_ERROR_UNSUPPORTED);
}

static int net_get_modem_lines(uint32_t *status)
{
    (void)status;
    return comframe_fail(COMFRAME_ERROR_UNSUPPORTED);
}

static int net_get_mask(uint32_t *mask)
{
    *mask = net.event_mask;
    return 1;
}

static int net_set_mask(uint32_t mask)
{
    net.event_mask = mask;
    return 1;
}

/* Only arriving data can be waited for; it blocks like the serial wait, until data or a lost
 * connection. */
static int net_wait_event(uint32_t *event)
{
    if (!(net.event_mask & EV_RXCHAR))
        return comframe_fail(COMFRAME_ERROR_UNSUPPORTED);
    while (net.inbox_at == net.inbox_len) {
        struct pollfd p = {net.fd, POLLIN, 0};
        if (poll(&p, 1, -1) < 0 && errno != EINTR)
            return comframe_fail(reason_of_errno(errno));
        if (!receive_waiting())
            return 0;
    }
    *event = EV_RXCHAR;
    return 1;
}

static int net_write(const uint8_t *buf, size_t n)
{
    if (net.fd < 0)
        return 0;
    const int64_t deadline = now_ms() + WRITE_TIMEOUT_MS;
    int sent;
    if (!net.telnet) {
        sent = send_all(net.fd, buf, n, deadline);
    } else {
        uint8_t escaped[2 * WAKE_MAX_FRAME];
        if (n > WAKE_MAX_FRAME)
            return 0;
        sent = send_all(net.fd, escaped, telnet_escape(buf, n, escaped), deadline);
    }
    if (sent)
        ask_quick_acknowledgements(); /* the answer's first segment is acknowledged at once too */
    if (!sent && net.closed) {
        /* What the gateway said before it closed may still wait in the socket. */
        const int reason = LastErrorCOM();
        for (int tries = 0; tries < 8 && receive_waiting(); ++tries)
            ;
        comframe_fail(reason);
    }
    return sent;
}

/* The same bounds as on a serial line: the timeout for each read, and the timeout plus the longest
 * frame's time at the open rate for the whole receive. */
static int net_begin_receive(uint32_t ms)
{
    if (net.fd < 0)
        return 0;
    const int64_t wire_ms = ((int64_t)WAKE_MAX_FRAME * BITS_PER_BYTE * 1000 + net.baud - 1) / net.baud;
    net.read_timeout_ms = ms;
    net.receive_deadline_ms = now_ms() + ms + wire_ms;
    return 1;
}

static size_t take_from_inbox(uint8_t *buf, size_t max)
{
    size_t n = net.inbox_len - net.inbox_at;
    if (n > max)
        n = max;
    memcpy(buf, net.inbox + net.inbox_at, n);
    net.inbox_at += n;
    return n;
}

static size_t net_read(uint8_t *buf, size_t max)
{
    if (net.fd < 0 || max == 0)
        return 0;
    int64_t deadline = now_ms() + net.read_timeout_ms;
    if (deadline > net.receive_deadline_ms)
        deadline = net.receive_deadline_ms;
    while (net.inbox_at == net.inbox_len) {
        const int ready = wait_fd(net.fd, POLLIN, deadline);
        if (ready <= 0)
            return (size_t)comframe_fail(ready == 0 ? COMFRAME_ERROR_TIMED_OUT : reason_of_errno(errno));
        if (!receive_waiting())
            return 0;
    }
    return take_from_inbox(buf, max);
}

int net_closed_text(char *text, uint32_t size)
{
    if (!net.closed || size == 0)
        return comframe_fail(COMFRAME_ERROR_UNSUPPORTED);
    /* The printable run at the end of what arrived, its line ends and blanks taken off. */
    size_t end = net.heard_len;
    while (end > 0 && (net.heard[end - 1] == '\r' || net.heard[end - 1] == '\n' || net.heard[end - 1] == ' '))
        --end;
    size_t start = end;
    while (start > 0 && net.heard[start - 1] >= 0x20 && net.heard[start - 1] < 0x7F)
        --start;
    if (start == end)
        return comframe_fail(COMFRAME_ERROR_NONE);
    if (end - start > size - 1)
        start = end - (size - 1);
    memcpy(text, net.heard + start, end - start);
    text[end - start] = '\0';
    return 1;
}

const comframe_backend comframe_network_backend = {
    .access = net_access,
    .open = net_open,
    .close = net_close,
    .purge = net_purge,
    .flush = net_flush,
    .set_modem_lines = net_set_modem_lines,
    .get_modem_lines = net_get_modem_lines,
    .get_mask = net_get_mask,
    .set_mask = net_set_mask,
    .wait_event = net_wait_event,
    .write = net_write,
    .begin_receive = net_begin_receive,
    .read = net_read,
};
