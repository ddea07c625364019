#include "telnet.h"

#include <string.h>

enum {
    SE = 240, SB = 250, WILL = 251, WONT = 252, DO = 253, DONT = 254,
    OPTION_BINARY = 0, OPTION_SUPPRESS_GO_AHEAD = 3, OPTION_COMPORT = 44,
    SERVER_REPLY = 100 /* the server's answer to command c comes as c + 100 */
};

enum { DATA, COMMAND, OPTION, SUB, SUB_IAC };

/* The options this client takes part in: 8-bit data and no go-ahead both ways, the COM port option
 * on the client's side. */
static int we_may(uint8_t option)
{
    return option == OPTION_BINARY || option == OPTION_SUPPRESS_GO_AHEAD || option == OPTION_COMPORT;
}

static int they_may(uint8_t option)
{
    return option == OPTION_BINARY || option == OPTION_SUPPRESS_GO_AHEAD;
}

static void reply(telnet_session *t, uint8_t verb, uint8_t option)
{
    if (t->reply_len + 3 > sizeof t->reply)
        return; /* a server that floods us with negotiation gets no more answers this round */
    t->reply[t->reply_len++] = TELNET_IAC;
    t->reply[t->reply_len++] = verb;
    t->reply[t->reply_len++] = option;
}

static size_t put_verb(uint8_t *out, uint8_t verb, uint8_t option)
{
    out[0] = TELNET_IAC;
    out[1] = verb;
    out[2] = option;
    return 3;
}

size_t telnet_start(telnet_session *t, uint8_t *hello)
{
    memset(t, 0, sizeof *t);
    t->state = DATA;
    /* Offered now and counted as agreed: the server's DO then needs no answer (no negotiation loop). */
    size_t n = put_verb(hello, WILL, OPTION_COMPORT);
    n += put_verb(hello + n, WILL, OPTION_BINARY);
    n += put_verb(hello + n, DO, OPTION_BINARY);
    t->we_do[OPTION_COMPORT] = t->we_do[OPTION_BINARY] = t->they_do[OPTION_BINARY] = 1;
    return n;
}

size_t telnet_escape(const uint8_t *data, size_t n, uint8_t *out)
{
    size_t at = 0;
    for (size_t i = 0; i < n; ++i) {
        out[at++] = data[i];
        if (data[i] == TELNET_IAC)
            out[at++] = TELNET_IAC;
    }
    return at;
}

size_t telnet_comport_command(uint8_t command, const uint8_t *value, size_t n, uint8_t *out)
{
    size_t at = 0;
    out[at++] = TELNET_IAC;
    out[at++] = SB;
    out[at++] = OPTION_COMPORT;
    out[at++] = command;
    at += telnet_escape(value, n > 4 ? 4 : n, out + at);
    out[at++] = TELNET_IAC;
    out[at++] = SE;
    return at;
}

static size_t put_byte_command(uint8_t command, uint8_t value, uint8_t *out)
{
    return telnet_comport_command(command, &value, 1, out);
}

size_t telnet_line_settings(uint32_t baud, uint8_t *out)
{
    const uint8_t rate[4] = {(uint8_t)(baud >> 24), (uint8_t)(baud >> 16), (uint8_t)(baud >> 8), (uint8_t)baud};
    size_t n = telnet_comport_command(COMPORT_SET_BAUDRATE, rate, sizeof rate, out);
    n += put_byte_command(COMPORT_SET_DATASIZE, 8, out + n);
    n += put_byte_command(COMPORT_SET_PARITY, 1, out + n);   /* none */
    n += put_byte_command(COMPORT_SET_STOPSIZE, 1, out + n); /* one */
    n += put_byte_command(COMPORT_SET_CONTROL, COMPORT_CONTROL_NO_FLOW, out + n);
    n += put_byte_command(COMPORT_SET_CONTROL, COMPORT_CONTROL_DTR_OFF, out + n);
    n += put_byte_command(COMPORT_SET_CONTROL, COMPORT_CONTROL_RTS_ON, out + n);
    return n;
}

/* WILL/WONT/DO/DONT from the server. A request is answered unless it asks for the state already
 * agreed; a refusal is only noted, so no two parties can answer each other for ever. */
static void negotiate(telnet_session *t, uint8_t verb, uint8_t option)
{
    switch (verb) {
    case DO:
        if (option == OPTION_COMPORT)
            t->comport_agreed = 1;
        if (!we_may(option))
            reply(t, WONT, option);
        else if (!t->we_do[option]) {
            t->we_do[option] = 1;
            reply(t, WILL, option);
        }
        break;
    case DONT:
        if (option == OPTION_COMPORT)
            t->comport_refused = 1;
        t->we_do[option] = 0;
        break;
    case WILL:
        if (!they_may(option))
            reply(t, DONT, option);
        else if (!t->they_do[option]) {
            t->they_do[option] = 1;
            reply(t, DO, option);
        }
        break;
    default: /* WONT: a refusal or a switch-off; either way it needs no answer that could echo back */
        t->they_do[option] = 0;
        break;
    }
}

/* A finished subnegotiation; only the acknowledgement of the rate matters to the client. */
static void subnegotiation(telnet_session *t)
{
    if (t->sub_len >= 2 && t->sub[0] == OPTION_COMPORT && t->sub[1] == SERVER_REPLY + COMPORT_SET_BAUDRATE)
        t->baud_acked = 1;
}

static void sub_byte(telnet_session *t, uint8_t byte)
{
    if (t->sub_len < sizeof t->sub)
        t->sub[t->sub_len] = byte;
    if (t->sub_len < UINT8_MAX)
        ++t->sub_len;
}

size_t telnet_receive(telnet_session *t, uint8_t *buf, size_t n)
{
    size_t out = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t byte = buf[i];
        switch (t->state) {
        case DATA:
            if (byte == TELNET_IAC)
                t->state = COMMAND;
            else
                buf[out++] = byte;
            break;
        case COMMAND:
            if (byte == TELNET_IAC) {
                buf[out++] = byte; /* a doubled IAC is the data value 0xFF */
                t->state = DATA;
            } else if (byte >= WILL) {
                t->verb = byte;
                t->state = OPTION;
            } else if (byte == SB) {
                t->sub_len = 0;
                t->state = SUB;
            } else {
                t->state = DATA; /* NOP, go-ahead and the other two-byte commands carry nothing */
            }
            break;
        case OPTION:
            negotiate(t, t->verb, byte);
            t->state = DATA;
            break;
        case SUB:
            if (byte == TELNET_IAC)
                t->state = SUB_IAC;
            else
                sub_byte(t, byte);
            break;
        default: /* SUB_IAC */
            if (byte == SE) {
                subnegotiation(t);
                t->state = DATA;
            } else {
                sub_byte(t, byte); /* IAC IAC inside is the value 0xFF; anything else is kept as sent */
                t->state = SUB;
            }
            break;
        }
    }
    return out;
}
