/* Network port names: tcp://HOST:PORT (a raw TCP serial server) and rfc2217://HOST:PORT (Telnet with
 * the COM port control option). Platform-free. */
#ifndef COMFRAME_NET_NAME_H
#define COMFRAME_NET_NAME_H

#include <stdint.h>

enum { NET_HOST_MAX = 255 };

typedef enum { NET_RAW_TCP, NET_RFC2217 } net_protocol;

typedef struct {
    net_protocol protocol;
    char host[NET_HOST_MAX + 1]; /* an IPv6 address without its brackets */
    char port[6];                /* decimal, 1..65535 */
} net_address;

/* 1 when the name starts with one of the network schemes (whether or not the rest is valid). */
int net_name_is_network(const char *name);
/* Splits a network name; 0 (out unspecified) for a name that is not one of the two forms whole: an
 * empty or too long host, a missing or non-decimal port, a port of 0 or above 65535, anything after
 * the port. */
int net_name_parse(const char *name, net_address *out);

#endif
