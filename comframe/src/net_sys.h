/* What the network backend needs of the system's sockets, the same on POSIX and on Winsock: a
 * non-blocking TCP socket, a wait on it with a timeout, the last error and the monotonic clock. */
#ifndef COMFRAME_NET_SYS_H
#define COMFRAME_NET_SYS_H

#include <stddef.h>
#include <stdint.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
typedef SOCKET net_socket;
#define NET_NO_SOCKET INVALID_SOCKET
#define NET_ERR(posix, win) (win)
#else
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
typedef int net_socket;
#define NET_NO_SOCKET (-1)
#define NET_ERR(posix, win) (posix)
#endif

/* The error codes the backend tells apart, by their meaning. */
#define NET_E_REFUSED NET_ERR(ECONNREFUSED, WSAECONNREFUSED)
#define NET_E_NET_UNREACHABLE NET_ERR(ENETUNREACH, WSAENETUNREACH)
#define NET_E_HOST_UNREACHABLE NET_ERR(EHOSTUNREACH, WSAEHOSTUNREACH)
#define NET_E_NET_DOWN NET_ERR(ENETDOWN, WSAENETDOWN)
#define NET_E_HOST_DOWN NET_ERR(EHOSTDOWN, WSAEHOSTDOWN)
#define NET_E_TIMED_OUT NET_ERR(ETIMEDOUT, WSAETIMEDOUT)
#define NET_E_RESET NET_ERR(ECONNRESET, WSAECONNRESET)
#define NET_E_PIPE NET_ERR(EPIPE, WSAESHUTDOWN)
#define NET_E_ABORTED NET_ERR(ECONNABORTED, WSAECONNABORTED)

enum net_wait { NET_WAIT_READ, NET_WAIT_WRITE };

/* Starts the system's sockets once (Winsock); 0 when they cannot be used. */
int net_sys_start(void);
/* The error of the socket call that failed last on this thread. */
int net_sys_error(void);
/* Whether the error only says "not now" (try again, interrupted). */
int net_sys_would_block(int error);
/* Whether a non-blocking connect that failed with the error is still under way. */
int net_sys_connecting(int error);

/* A non-blocking socket that child processes do not inherit; NET_NO_SOCKET on failure. */
net_socket net_sys_socket(int family, int type, int protocol);
/* 1 when the system closed it. */
int net_sys_close(net_socket s);
/* Waits up to ms for the socket to read or write (a failed connect counts as ready to write):
 * 1 ready, 0 the time passed, -1 a failed wait (net_sys_error). ms < 0 waits without end. */
int net_sys_wait(net_socket s, enum net_wait what, int ms);
/* send and recv: the bytes moved, 0 (recv: the peer closed), -1 (net_sys_error). A send to a closed
 * connection never raises a signal. */
long net_sys_send(net_socket s, const uint8_t *bytes, size_t n);
long net_sys_recv(net_socket s, uint8_t *bytes, size_t n);

/* Milliseconds of the monotonic clock. */
int64_t net_sys_now_ms(void);

#endif
