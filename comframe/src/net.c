/* Network backend: a TCP connection to a serial gateway, raw or with RFC 2217, over the system's
 * sockets (net_socket.h). */
#include "backend.h"
#include "comframe.h"
#include "failure.h"
#include "gateway_words.h"
#include "net_name.h"
#include "net_socket.h"
#include "telnet.h"
#include "wake_codec.h"

#include <string.h>

enum {
    CONNECT_TIMEOUT_MS = 3000, /* connecting and, for RFC 2217, agreeing the line settings */
    WRITE_TIMEOUT_MS = 1000,
    DEFAULT_READ_TIMEOUT_MS = 1000,
    BITS_PER_BYTE = 10,
    INBOX_SIZE = 4096,
    RECEIVED_EVENT = 0x0001 /* EV_RXCHAR, numbered as on Windows */
};

/* The one connection of the process. */
static struct {
    net_socket fd;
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
    gateway_words words;       /* what the gateway said between frames, for ClosedTextCOM */
} net = {.fd = NET_NO_SOCKET};

/* A lost connection is recorded, so that what the gateway said last can be asked for. */
static int connection_failed(int reason)
{
    if (reason == COMFRAME_ERROR_CLOSED)
        net.closed = 1;
    return comframe_fail(reason);
}

/* Waits for the socket until the monotonic deadline. 1 ready, 0 deadline passed; -1 a failed wait
 * (net_last_error()). */
static int wait_socket(net_socket fd, int events, int64_t deadline)
{
    for (;;) {
        const int64_t left = deadline - net_now_ms();
        if (left <= 0)
            return 0;
        const int ready = net_socket_wait(fd, events, left > INT32_MAX ? INT32_MAX : (int)left);
        if (ready >= 0)
            return ready;
        if (!net_error_is_transient(net_last_error()))
            return -1;
    }
}

/* The reason for a wait that did not end ready. */
static int reason_of_wait(int ready)
{
    return ready == 0 ? COMFRAME_ERROR_TIMED_OUT : net_reason_of_error(net_last_error());
}

/* One address: a non-blocking connect, finished within the deadline. The socket, or NET_NO_SOCKET
 * with *reason. */
static net_socket connect_one(const struct addrinfo *ai, int64_t deadline, int *reason)
{
    const net_socket fd = net_socket_open(ai);
    if (fd == NET_NO_SOCKET) {
        *reason = COMFRAME_ERROR_SYSTEM;
        return NET_NO_SOCKET;
    }
    int error = net_socket_connect_start(fd, ai);
    int ready = 1;
    if (error == 0) {
        ready = wait_socket(fd, NET_WAIT_WRITE, deadline);
        if (ready == 1)
            error = net_socket_connect_result(fd);
    }
    if (ready == 1 && error == 0) {
        net_socket_tune(fd);
        return fd;
    }
    *reason = ready == 1 ? net_reason_of_error(error) : reason_of_wait(ready);
    net_socket_close(fd);
    return NET_NO_SOCKET;
}

/* A failed look-up of the system's own (no memory, a failed call) rather than of the name. */
static int resolve_failure_is_system(int code)
{
#ifdef EAI_SYSTEM
    if (code == EAI_SYSTEM)
        return 1;
#endif
    return code == EAI_MEMORY;
}

/* Resolves the host and tries its addresses in turn until one connects, all within the deadline. */
static net_socket connect_to(const net_address *address, int64_t deadline)
{
    if (!net_sockets_ready()) {
        comframe_fail(COMFRAME_ERROR_SYSTEM);
        return NET_NO_SOCKET;
    }
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = net_resolve_flags();
    struct addrinfo *found = NULL;
    const int resolved = getaddrinfo(address->host, address->port, &hints, &found);
    if (resolved != 0) {
        /* No such name, no address for it, or no name server to ask: the host is not known here. */
        comframe_fail(resolve_failure_is_system(resolved) ? COMFRAME_ERROR_SYSTEM : COMFRAME_ERROR_HOST_UNKNOWN);
        return NET_NO_SOCKET;
    }
    int reason = COMFRAME_ERROR_HOST_UNKNOWN;
    net_socket fd = NET_NO_SOCKET;
    for (const struct addrinfo *ai = found; ai && fd == NET_NO_SOCKET; ai = ai->ai_next) {
        fd = connect_one(ai, deadline, &reason);
        if (fd == NET_NO_SOCKET && reason == COMFRAME_ERROR_TIMED_OUT)
            break;
    }
    freeaddrinfo(found);
    if (fd == NET_NO_SOCKET)
        comframe_fail(reason);
    return fd;
}

/* Sends all bytes within the deadline; 0 with the reason recorded when they did not all leave. */
static int send_all(net_socket fd, const uint8_t *bytes, size_t n, int64_t deadline)
{
    size_t done = 0;
    while (done < n) {
        const long sent = net_socket_send(fd, bytes + done, n - done);
        if (sent > 0) {
            done += (size_t)sent;
            continue;
        }
        if (sent < 0 && !net_error_is_transient(net_last_error()))
            return connection_failed(net_reason_of_error(net_last_error()));
        const int ready = wait_socket(fd, NET_WAIT_WRITE, deadline);
        if (ready <= 0)
            return connection_failed(reason_of_wait(ready));
    }
    return 1;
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
    const long got = net_socket_recv(net.fd, space, sizeof net.inbox - net.inbox_len);
    if (got == 0)
        return connection_failed(COMFRAME_ERROR_CLOSED);
    if (got < 0) {
        const int error = net_last_error();
        return net_error_is_transient(error) ? 1 : connection_failed(net_reason_of_error(error));
    }
    net_socket_ask_quick_acknowledgements(net.fd);
    size_t data = (size_t)got;
    if (net.telnet) {
        data = telnet_receive(&net.session, space, data);
        if (net.session.reply_len > 0) {
            const size_t n = net.session.reply_len;
            net.session.reply_len = 0;
            if (!send_all(net.fd, net.session.reply, n, net_now_ms() + WRITE_TIMEOUT_MS))
                return 0;
        }
    }
    gateway_words_take(&net.words, space, data); /* a gateway that refuses a client says why first */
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
        const int ready = wait_socket(net.fd, NET_WAIT_READ, deadline);
        if (ready <= 0)
            return comframe_fail(ready == 0 ? COMFRAME_ERROR_NEGOTIATION : reason_of_wait(ready));
        /* Data before the line is set is stale: dropped, so a line that babbles cannot fill the inbox
         * and hide the acknowledgement behind it. */
        net.inbox_at = net.inbox_len = 0;
        if (!receive_waiting())
            return 0;
    }
    return 1;
}

static void drop_connection(void)
{
    if (net.fd != NET_NO_SOCKET)
        net_socket_close(net.fd);
    net.fd = NET_NO_SOCKET;
    net.inbox_at = net.inbox_len = 0;
}

static int net_open(const char *name, uint32_t baud)
{
    net_address address;
    if (baud == 0 || !net_name_parse(name, &address) || strlen(name) >= sizeof net.name)
        return comframe_fail(COMFRAME_ERROR_BAD_NAME);
    const int64_t deadline = net_now_ms() + CONNECT_TIMEOUT_MS;
    net.closed = 0;
    gateway_words_start(&net.words);
    net.fd = connect_to(&address, deadline);
    if (net.fd == NET_NO_SOCKET)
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
    if (net.fd != NET_NO_SOCKET && strcmp(name, net.name) == 0)
        return comframe_fail(COMFRAME_ERROR_IN_USE);
    const net_socket fd = connect_to(&address, net_now_ms() + CONNECT_TIMEOUT_MS);
    if (fd == NET_NO_SOCKET)
        return 0;
    net_socket_close(fd);
    return 1;
}

static int net_close(void)
{
    if (net.fd == NET_NO_SOCKET)
        return 0;
    const int closed = net_socket_close(net.fd);
    net.fd = NET_NO_SOCKET;
    net.inbox_at = net.inbox_len = 0;
    return closed;
}

static int net_purge(void)
{
    if (net.fd == NET_NO_SOCKET)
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
    return send_all(net.fd, command, n, net_now_ms() + WRITE_TIMEOUT_MS);
}

/* The bytes are with the connection once sent; when the gateway puts them on its line is not told. */
static int net_flush(void)
{
    return net.fd != NET_NO_SOCKET;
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
    if (net.fd == NET_NO_SOCKET || !net.telnet)
        return comframe_fail(COMFRAME_ERROR_UNSUPPORTED);
    for (size_t i = 0; i < sizeof controls / sizeof controls[0]; ++i) {
        if (controls[i].function != function)
            continue;
        uint8_t command[TELNET_COMMAND_MAX];
        const size_t n = telnet_comport_command(COMPORT_SET_CONTROL, &controls[i].control, 1, command);
        return send_all(net.fd, command, n, net_now_ms() + WRITE_TIMEOUT_MS);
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
    if (!(net.event_mask & RECEIVED_EVENT))
        return comframe_fail(COMFRAME_ERROR_UNSUPPORTED);
    while (net.inbox_at == net.inbox_len) {
        if (net_socket_wait(net.fd, NET_WAIT_READ, -1) < 0 && !net_error_is_transient(net_last_error()))
            return comframe_fail(net_reason_of_error(net_last_error()));
        if (!receive_waiting())
            return 0;
    }
    *event = RECEIVED_EVENT;
    return 1;
}

static int net_write(const uint8_t *buf, size_t n)
{
    if (net.fd == NET_NO_SOCKET)
        return 0;
    const int64_t deadline = net_now_ms() + WRITE_TIMEOUT_MS;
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
        net_socket_ask_quick_acknowledgements(net.fd); /* the answer's first segment is acknowledged at once too */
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
    if (net.fd == NET_NO_SOCKET)
        return 0;
    const int64_t wire_ms = ((int64_t)WAKE_MAX_FRAME * BITS_PER_BYTE * 1000 + net.baud - 1) / net.baud;
    net.read_timeout_ms = ms;
    net.receive_deadline_ms = net_now_ms() + ms + wire_ms;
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
    if (net.fd == NET_NO_SOCKET || max == 0)
        return 0;
    int64_t deadline = net_now_ms() + net.read_timeout_ms;
    if (deadline > net.receive_deadline_ms)
        deadline = net.receive_deadline_ms;
    while (net.inbox_at == net.inbox_len) {
        const int ready = wait_socket(net.fd, NET_WAIT_READ, deadline);
        if (ready <= 0)
            return (size_t)comframe_fail(reason_of_wait(ready));
        if (!receive_waiting())
            return 0;
    }
    return take_from_inbox(buf, max);
}

int net_closed_text(char *text, uint32_t size)
{
    if (!net.closed || size == 0)
        return comframe_fail(COMFRAME_ERROR_UNSUPPORTED);
    return gateway_words_text(&net.words, text, size) || comframe_fail(COMFRAME_ERROR_NONE);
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
