/* The network backend's socket calls on Winsock. */
#include "net_socket.h"

#include "comframe.h"

#include <limits.h>
#include <mstcpip.h>
#include <windows.h>

#ifndef WSA_FLAG_NO_HANDLE_INHERIT
#define WSA_FLAG_NO_HANDLE_INHERIT 0x80
#endif
#ifndef SIO_TCP_SET_ACK_FREQUENCY
#define SIO_TCP_SET_ACK_FREQUENCY _WSAIOW(IOC_VENDOR, 23)
#endif

int64_t net_now_ms(void)
{
    return (int64_t)GetTickCount64();
}

int net_sockets_ready(void)
{
    static volatile LONG started; /* 0 not yet, 1 started, -1 Winsock refused */
    if (started == 0) {
        WSADATA data;
        InterlockedCompareExchange(&started, WSAStartup(MAKEWORD(2, 2), &data) == 0 ? 1 : -1, 0);
    }
    return started == 1;
}

/* Windows does not count the loopback address as configured: with AI_ADDRCONFIG a laptop without a
 * network would not find 127.0.0.1 or localhost. */
int net_resolve_flags(void)
{
    return 0;
}

net_socket net_socket_open(const struct addrinfo *ai)
{
    SOCKET s = WSASocketW(ai->ai_family, ai->ai_socktype, ai->ai_protocol, NULL, 0,
                          WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET && WSAGetLastError() == WSAEINVAL) {
        /* Before Windows 7 SP1 the flag is unknown: the handle is kept from children by hand. */
        s = WSASocketW(ai->ai_family, ai->ai_socktype, ai->ai_protocol, NULL, 0, WSA_FLAG_OVERLAPPED);
        if (s != INVALID_SOCKET)
            SetHandleInformation((HANDLE)s, HANDLE_FLAG_INHERIT, 0);
    }
    u_long non_blocking = 1;
    if (s != INVALID_SOCKET && ioctlsocket(s, FIONBIO, &non_blocking) != 0) {
        const int error = WSAGetLastError();
        closesocket(s);
        WSASetLastError(error);
        return INVALID_SOCKET;
    }
    return s;
}

int net_socket_close(net_socket s)
{
    return closesocket(s) == 0;
}

int net_socket_connect_start(net_socket s, const struct addrinfo *ai)
{
    if (connect(s, ai->ai_addr, (int)ai->ai_addrlen) == 0)
        return 0;
    const int error = WSAGetLastError();
    return error == WSAEWOULDBLOCK ? 0 : error;
}

int net_socket_connect_result(net_socket s)
{
    int error = 0;
    int size = sizeof error;
    return getsockopt(s, SOL_SOCKET, SO_ERROR, (char *)&error, &size) == 0 ? error : WSAGetLastError();
}

/* Windows acknowledges every second segment or after 200 ms; a gateway that holds the rest of an
 * answer until its first segment is acknowledged (Nagle's rule: ser2net by default) would stall every
 * long answer that long. An acknowledgement frequency of 1 answers each segment, for the life of the
 * socket; a system without the call keeps its own timing. */
void net_socket_tune(net_socket s)
{
    const BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, (const char *)&on, sizeof on);
    DWORD frequency = 1, returned = 0;
    WSAIoctl(s, SIO_TCP_SET_ACK_FREQUENCY, &frequency, sizeof frequency, NULL, 0, &returned, NULL, NULL);
}

void net_socket_ask_quick_acknowledgements(net_socket s)
{
    (void)s; /* set once, in net_socket_tune */
}

long net_socket_send(net_socket s, const uint8_t *bytes, size_t n)
{
    const int chunk = n > INT_MAX ? INT_MAX : (int)n;
    return send(s, (const char *)bytes, chunk, 0);
}

long net_socket_recv(net_socket s, uint8_t *bytes, size_t n)
{
    const int chunk = n > INT_MAX ? INT_MAX : (int)n;
    return recv(s, (char *)bytes, chunk, 0);
}

/* select, not WSAPoll: WSAPoll of older Windows never reports a connect that failed. A failed connect
 * is in the exception set. */
int net_socket_wait(net_socket s, int events, int timeout_ms)
{
    fd_set readable, writable, failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    if (events & NET_WAIT_READ)
        FD_SET(s, &readable);
    if (events & NET_WAIT_WRITE) {
        FD_SET(s, &writable);
        FD_SET(s, &failed);
    }
    struct timeval limit = {timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    const int ready = select(0, &readable, &writable, &failed, timeout_ms < 0 ? NULL : &limit);
    return ready > 0 ? 1 : ready == 0 ? 0 : -1;
}

int net_last_error(void)
{
    return WSAGetLastError();
}

int net_error_is_transient(int error)
{
    return error == WSAEWOULDBLOCK || error == WSAEINTR || error == WSAEINPROGRESS;
}

int net_reason_of_error(int error)
{
    switch (error) {
    case WSAECONNREFUSED: return COMFRAME_ERROR_REFUSED;
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAENETDOWN:
    case WSAEHOSTDOWN: return COMFRAME_ERROR_UNREACHABLE;
    case WSAETIMEDOUT: return COMFRAME_ERROR_TIMED_OUT;
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENETRESET:
    case WSAESHUTDOWN: return COMFRAME_ERROR_CLOSED;
    default: return COMFRAME_ERROR_SYSTEM;
    }
}
