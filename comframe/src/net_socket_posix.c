/* The network backend's socket calls on POSIX sockets. */
#define _GNU_SOURCE
#include "net_socket.h"

#include "comframe.h"

#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

int64_t net_now_ms(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

int net_sockets_ready(void)
{
    return 1;
}

int net_resolve_flags(void)
{
    return AI_ADDRCONFIG;
}

net_socket net_socket_open(const struct addrinfo *ai)
{
    return socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
}

int net_socket_close(net_socket s)
{
    return close(s) == 0;
}

int net_socket_connect_start(net_socket s, const struct addrinfo *ai)
{
    if (connect(s, ai->ai_addr, ai->ai_addrlen) == 0 || errno == EINPROGRESS)
        return 0;
    return errno;
}

int net_socket_connect_result(net_socket s)
{
    int error = 0;
    socklen_t size = sizeof error;
    return getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) == 0 ? error : errno;
}

void net_socket_tune(net_socket s)
{
    const int on = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    net_socket_ask_quick_acknowledgements(s);
}

/* Linux delays the acknowledgement of what arrived, and a gateway that waits for it before sending the
 * rest of an answer (Nagle's rule: ser2net by default) then stalls every long answer by some 40 ms.
 * The quick mode lapses by itself, so it is asked for again after every read. */
void net_socket_ask_quick_acknowledgements(net_socket s)
{
#ifdef TCP_QUICKACK
    const int on = 1;
    setsockopt(s, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#else
    (void)s;
#endif
}

long net_socket_send(net_socket s, const uint8_t *bytes, size_t n)
{
    return (long)send(s, bytes, n, MSG_NOSIGNAL);
}

long net_socket_recv(net_socket s, uint8_t *bytes, size_t n)
{
    return (long)recv(s, bytes, n, 0);
}

int net_socket_wait(net_socket s, int events, int timeout_ms)
{
    struct pollfd p = {s, (short)((events & NET_WAIT_READ ? POLLIN : 0) | (events & NET_WAIT_WRITE ? POLLOUT : 0)), 0};
    const int ready = poll(&p, 1, timeout_ms);
    return ready > 0 ? 1 : ready;
}

int net_last_error(void)
{
    return errno;
}

int net_error_is_transient(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

int net_reason_of_error(int error)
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
