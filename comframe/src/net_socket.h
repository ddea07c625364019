/* The few socket calls the network backend makes, the same on POSIX sockets and on Winsock: a
 * non-blocking TCP socket, a wait on it with a time limit, and the system's error codes told as the
 * library's reasons. */
#ifndef COMFRAME_NET_SOCKET_H
#define COMFRAME_NET_SOCKET_H

#include <stddef.h>
#include <stdint.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
typedef SOCKET net_socket;
#define NET_NO_SOCKET INVALID_SOCKET
#else
#include <netdb.h>
#include <sys/socket.h>
typedef int net_socket;
#define NET_NO_SOCKET (-1)
#endif

enum { NET_WAIT_READ = 1, NET_WAIT_WRITE = 2 };

/* A monotonic clock in milliseconds. */
int64_t net_now_ms(void);

/* Readies the system's sockets once per process (Winsock's start-up). 0 when they cannot be used. */
int net_sockets_ready(void);

/* The flags the host's addresses are looked up with. */
int net_resolve_flags(void);

/* A non-blocking socket that child processes do not inherit; NET_NO_SOCKET on failure. */
net_socket net_socket_open(const struct addrinfo *ai);
/* 1 when the socket was closed cleanly. */
int net_socket_close(net_socket s);

/* Starts connecting: 0 connected or under way (wait for NET_WAIT_WRITE, then ask
 * net_socket_connect_result), else the system's error code. */
int net_socket_connect_start(net_socket s, const struct addrinfo *ai);
/* After the wait: 0 when the connection stands, else the system's error code. */
int net_socket_connect_result(net_socket s);

/* Frames are small and each waits for its answer: no coalescing delay, and what arrives is
 * acknowledged at once where the system allows it. */
void net_socket_tune(net_socket s);
/* Asks again for acknowledgements at once, where the system lets that lapse after every read. */
void net_socket_ask_quick_acknowledgements(net_socket s);

/* Bytes sent or received (0 from recv: the peer closed), or -1 with net_last_error() telling why. */
long net_socket_send(net_socket s, const uint8_t *bytes, size_t n);
long net_socket_recv(net_socket s, uint8_t *bytes, size_t n);

/* Waits up to timeout_ms (-1: without limit) until the socket can be read or written (a finished
 * connect counts, failed or not). 1 ready, 0 time up, -1 failed (net_last_error()). */
int net_socket_wait(net_socket s, int events, int timeout_ms);

/* The system's error code of the socket call that failed last on this thread. */
int net_last_error(void);
/* 1 for an error that only says "not now": nothing to read or no room to send yet, or a signal. */
int net_error_is_transient(int error);
/* The COMFRAME_ERROR_ reason for a system error code of a socket call. */
int net_reason_of_error(int error);

#endif
