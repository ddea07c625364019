/*
 * Looks the scheme up in a table, then cuts the host and the port out of the text behind it. The
 * scheme test stops after that lookup, so it can accept a name that the full parse refuses.
 */
#include "net_name.h"

#include <string.h>

static const struct {
    const char *prefix;
    net_protocol protocol;
} schemes[] = {{"tcp://", NET_RAW_TCP}, {"rfc2217://", NET_RFC2217}};

/* The match is case-sensitive. The result points into name, and *protocol is written only on a
   match. */
static const char *after_scheme(const char *name, net_protocol *protocol)
{
    if (!name)
        return NULL;
    for (size_t i = 0; i < sizeof schemes / sizeof schemes[0]; ++i) {
        const size_t n = strlen(schemes[i].prefix);
        if (strncmp(name, schemes[i].prefix, n) == 0) {
            *protocol = schemes[i].protocol;
            return name + n;
        }
    }
    return NULL;
}

int net_name_is_network(const char *name)
{
    net_protocol protocol;
    return after_scheme(name, &protocol) != NULL;
}

static int parse_port(const char *text, char out[6])
{
    size_t n = strlen(text);
    /* Five digits keep value at 99999 or less and, with the terminator, just fill out. */
    if (n == 0 || n > 5)
        return 0;
    unsigned long value = 0;
    for (size_t i = 0; i < n; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        value = value * 10 + (unsigned long)(text[i] - '0');
    }
    if (value == 0 || value > 65535)
        return 0;
    memcpy(out, text, n + 1);
    return 1;
}

int net_name_parse(const char *name, net_address *out)
{
    if (!out)
        return 0;
    const char *host = after_scheme(name, &out->protocol);
    if (!host)
        return 0;
    const char *host_end;
    const char *colon;
    if (*host == '[') { /* [IPv6]:PORT */
        ++host;
        host_end = strchr(host, ']');
        if (!host_end || host_end[1] != ':')
            return 0;
        colon = host_end + 1;
    } else {
        colon = strrchr(host, ':');
        if (!colon || memchr(host, ':', (size_t)(colon - host)))
            return 0;
        host_end = colon;
    }
    const size_t host_len = (size_t)(host_end - host);
    if (host_len == 0 || host_len > NET_HOST_MAX)
        return 0;
    memcpy(out->host, host, host_len);
    out->host[host_len] = '\0';
    return parse_port(colon + 1, out->port);
}
