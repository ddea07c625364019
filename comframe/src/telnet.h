/* The client side of Telnet with the COM port control option (RFC 2217), as far as a serial line
 * needs it: 8-bit data both ways, the line settings, modem-line control and purging. Platform-free:
 * it builds and takes apart bytes; the socket code moves them. */
#ifndef COMFRAME_TELNET_H
#define COMFRAME_TELNET_H

#include <stddef.h>
#include <stdint.h>

enum {
    TELNET_IAC = 255,
    /* Client-to-server COM-PORT-OPTION commands; the server answers each with the code plus 100. */
    COMPORT_SET_BAUDRATE = 1,
    COMPORT_SET_DATASIZE = 2,
    COMPORT_SET_PARITY = 3,
    COMPORT_SET_STOPSIZE = 4,
    COMPORT_SET_CONTROL = 5,
    COMPORT_PURGE_DATA = 12,
    /* Values of SET-CONTROL. */
    COMPORT_CONTROL_NO_FLOW = 1,
    COMPORT_CONTROL_BREAK_ON = 5,
    COMPORT_CONTROL_BREAK_OFF = 6,
    COMPORT_CONTROL_DTR_ON = 8,
    COMPORT_CONTROL_DTR_OFF = 9,
    COMPORT_CONTROL_RTS_ON = 11,
    COMPORT_CONTROL_RTS_OFF = 12,
    COMPORT_PURGE_BOTH = 3,
    /* Longest command this module builds: IAC SB option command, a 4-byte value all escaped, IAC SE. */
    TELNET_COMMAND_MAX = 4 + 2 * 4 + 2,
    /* Room for the answers to one received buffer's negotiation. */
    TELNET_REPLY_MAX = 256
};

typedef struct {
    uint8_t state;        /* where in a command the last byte left the parser */
    uint8_t verb;         /* WILL, WONT, DO or DONT awaiting its option */
    uint8_t sub[8];       /* start of the subnegotiation being read */
    uint8_t sub_len;      /* its bytes so far (counted past the array, never stored past it) */
    uint8_t we_do[256];   /* options we have agreed to use on our side */
    uint8_t they_do[256]; /* options we have agreed the server uses */
    uint8_t comport_agreed;  /* the server said DO COM-PORT-OPTION */
    uint8_t comport_refused; /* the server said DONT COM-PORT-OPTION */
    uint8_t baud_acked;      /* the server acknowledged SET-BAUDRATE */
    uint8_t reply[TELNET_REPLY_MAX]; /* negotiation answers to send */
    size_t reply_len;
} telnet_session;

/* A new session; hello (TELNET_COMMAND_MAX bytes at least) receives what the client opens with:
 * it offers the COM port option and 8-bit data both ways. Answers the length of hello. */
size_t telnet_start(telnet_session *t, uint8_t *hello);

/* The line settings after the server agreed to the option: the rate, 8 data bits, no parity, one
 * stop bit, no flow control, DTR off, RTS on. out holds 7 * TELNET_COMMAND_MAX bytes. */
size_t telnet_line_settings(uint32_t baud, uint8_t *out);

/* One COM-PORT-OPTION command with a value of n bytes (n <= 4) into out (TELNET_COMMAND_MAX bytes). */
size_t telnet_comport_command(uint8_t command, const uint8_t *value, size_t n, uint8_t *out);

/* Data for the wire: every 0xFF doubled. out holds 2 * n bytes. Answers the length of out. */
size_t telnet_escape(const uint8_t *data, size_t n, uint8_t *out);

/* Takes the bytes received in buf apart in place: the data stays at the front of buf (its length is
 * the answer), commands and negotiation are taken out, and the answers negotiation needs are
 * appended to t->reply. A command cut at the end of buf is finished by the next call. */
size_t telnet_receive(telnet_session *t, uint8_t *buf, size_t n);

#endif
