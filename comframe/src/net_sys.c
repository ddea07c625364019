/* The system's sockets for the network backend: POSIX, or Winsock on Windows. */
#ifndef _WIN32
#define _GNU_SOURCE
#endif
#include "net_sys.h"

#include <limits.h>

#ifdef _WIN32

/* Wraps each socket call twice, for Winsock and for POSIX, so that callers see one set of results:
   -1 for a failed wait, send or receive, with the cause left in net_sys_error. A socket starts
   non-blocking, so a connect, send or receive may fail merely because it would have to wait. The
   caller passes the code to net_sys_connecting or net_sys_would_block, then waits in net_sys_wait
   and goes on. On Winsock net_sys_start must succeed first. */
int net_sys_start(void)
{
    static LONG started; /* 1 started, -1 failed */
    if (started == 0) {
        WSADATA data;
        /* Either outcome is kept: after a refusal started is -1, so later calls return 0 without
           trying again. */
        InterlockedCompareExchange(&started, WSAStartup(MAKEWORD(2, 2), &data) == 0 ? 1 : -1, 0);
    }
    return started == 1;
}

int net_sys_error(void)
{
    return WSAGetLastError();
}

int net_sys_would_block(int error)
{
    return error == WSAEWOULDBLOCK || error == WSAEINTR;
}

int net_sys_connecting(int error)
{
    /* WSAEWOULDBLOCK also counts in net_sys_would_block; only the call that failed tells which
       meaning applies. */
    return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS;
}

net_socket net_sys_socket(int family, int type, int protocol)
{
    const SOCKET s = socket(family, type, protocol);
    if (s == INVALID_SOCKET)
        return s;
    u_long on = 1;
    SetHandleInformation((HANDLE)s, HANDLE_FLAG_INHERIT, 0);
    if (ioctlsocket(s, FIONBIO, &on) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

int net_sys_close(net_socket s)
{
    return closesocket(s) == 0;
}

int net_sys_wait(net_socket s, enum net_wait what, int ms)
{
    /* select, not WSAPoll: WSAPoll does not report a connect that was refused. */
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s, &ready);
    FD_SET(s, &failed);
    /* For example, 1500 ms becomes 1 s and 500000 microseconds. */
    struct timeval limit = {ms / 1000, (ms % 1000) * 1000};
    /* Winsock ignores the first argument. The exception set is passed only for a write wait, where
       it reports a failed connect. */
    const int n = select(0, what == NET_WAIT_READ ? &ready : NULL, what == NET_WAIT_WRITE ? &ready : NULL,
                         what == NET_WAIT_WRITE ? &failed : NULL, ms < 0 ? NULL : &limit);
    return n == SOCKET_ERROR ? -1 : n > 0;
}

long net_sys_send(net_socket s, const uint8_t *bytes, size_t n)
{
    /* The length is an int here, so a larger buffer is cut to INT_MAX and the caller must send the
       rest. */
    const int sent = send(s, (const char *)bytes, n > INT_MAX ? INT_MAX : (int)n, 0);
    return sent == SOCKET_ERROR ? -1 : sent;
}

long net_sys_recv(net_socket s, uint8_t *bytes, size_t n)
{
    const int got = recv(s, (char *)bytes, n > INT_MAX ? INT_MAX : (int)n, 0);
    return got == SOCKET_ERROR ? -1 : got;
}

int64_t net_sys_now_ms(void)
{
    return (int64_t)GetTickCount64();
}

#else

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

int net_sys_start(void)
{
    return 1;
}

int net_sys_error(void)
{
    return errno;
}

int net_sys_would_block(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

int net_sys_connecting(int error)
{
    return error == EINPROGRESS;
}

net_socket net_sys_socket(int family, int type, int protocol)
{
    return socket(family, type | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol);
}

int net_sys_close(net_socket s)
{
    return close(s) == 0;
}

int net_sys_wait(net_socket s, enum net_wait what, int ms)
{
    /* poll reports POLLERR and POLLHUP unasked, so a failed connect ends the wait as ready. */
    struct pollfd p = {s, what == NET_WAIT_READ ? POLLIN : POLLOUT, 0};
    const int ready = poll(&p, 1, ms < 0 ? -1 : ms);
    return ready < 0 ? -1 : ready > 0;
}

long net_sys_send(net_socket s, const uint8_t *bytes, size_t n)
{
    /* Without MSG_NOSIGNAL, a send to a closed connection would raise SIGPIPE, which ends the
       process by default. */
    return (long)send(s, bytes, n, MSG_NOSIGNAL);
}

long net_sys_recv(net_socket s, uint8_t *bytes, size_t n)
{
    return (long)recv(s, bytes, n, 0);
}

int64_t net_sys_now_ms(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

#endif
