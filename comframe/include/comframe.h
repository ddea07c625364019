/* comframe: the one serial port of the process and WAKE frames over it.
 *
 * Every call answers 1 for success and 0 for failure. Each call below says what it leaves behind when
 * it fails: unless it says otherwise, a failing call writes nothing through its pointers. A null
 * pointer where the call writes or reads is a failure, never a crash. Calls on the port fail while no
 * port is open. Why a call failed is told by LastErrorCOM where the library knows it, and by
 * LastSystemErrorCOM where a call of the system failed.
 *
 * Port names are 8-bit strings. On Windows they are "COM1".."COM12"; on POSIX systems the caller passes
 * the device path (for instance /dev/ttyUSB0). A name the backend cannot pass on whole is refused,
 * never shortened.
 *
 * Network ports: a serial line behind a serial-to-Ethernet gateway.
 *   tcp://HOST:PORT      a raw TCP serial server: the bytes of the line, nothing else; the gateway's own
 *                        configuration sets the rate.
 *   rfc2217://HOST:PORT  Telnet with the COM port control option (RFC 2217): OpenCOM agrees the option
 *                        and sets the gateway's line to the given rate, 8 data bits, no parity, one stop
 *                        bit, no flow control, DTR off, RTS on, and waits until the gateway has
 *                        acknowledged the rate. Data bytes 0xFF are doubled on the way out, and Telnet
 *                        commands are taken out of what arrives.
 * HOST is a name, an IPv4 address or an IPv6 address in brackets ([::1]); PORT is 1..65535. The scheme
 * is lower case. Connecting (and, for rfc2217, agreeing the settings) takes at most 3 seconds after the
 * name is resolved; resolving a name is left to the system's resolver and its own time limits (an
 * address skips it). The same calls and bounds hold as for a device: TxFrame gives up after 1 second,
 * RxFrame keeps its timeout rule with the rate given to OpenCOM. A gateway that closes the connection
 * fails every later call on the port with COMFRAME_ERROR_CLOSED until the port is opened again.
 * POSIX sockets carry them on POSIX systems, Winsock on Windows, with the same contract.
 *
 * The library keeps no lock: the caller never lets two exchanges overlap. */
#ifndef COMFRAME_H
#define COMFRAME_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(COMFRAME_BUILD) && defined(_MSC_VER)
#define COMFRAME_API /* named in comframe.def, which keeps 32-bit names undecorated */
#elif defined(COMFRAME_BUILD)
#define COMFRAME_API __declspec(dllexport) /* linked with --kill-at for the same reason */
#else
#define COMFRAME_API __declspec(dllimport)
#endif
#define COMFRAME_CALL __stdcall
#else
#define COMFRAME_API __attribute__((visibility("default")))
#define COMFRAME_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Probes the port: opens it exclusively and closes it again; the open port is left alone.
 * Fails for a missing device, one held by anybody (this process included), one that is no serial
 * device, and a name that is null or too long. Nothing is changed on the device either way.
 * A network port is probed by connecting and disconnecting at once (nothing is sent); it fails as
 * OpenCOM would fail to connect, and for the network port this process holds open. */
COMFRAME_API int COMFRAME_CALL AccessCOM(const char *name);
/* Opens and configures the port: raw 8N1, DTR off, RTS on, purged. A port open before is closed first.
 * On failure no port is open (also not the one before) and the device is released with the settings it
 * had. A network port fails for a malformed name or a rate of 0, an unknown host, a refused,
 * unreachable or timed-out connection, and (rfc2217) a gateway that refuses the option or does not
 * acknowledge the rate within the connect time; LastErrorCOM tells which. */
COMFRAME_API int COMFRAME_CALL OpenCOM(const char *name, uint32_t baud);
/* Puts back the settings the port had when opened, then closes it. Fails when no port is open or the
 * settings could not be put back or the close failed; the port counts as closed in every case. */
COMFRAME_API int COMFRAME_CALL CloseCOM(void);
/* Drops pending input and output. A network port drops what has arrived from the gateway; over
 * rfc2217 it also asks the gateway to purge its line's buffers (PURGE-DATA, both). */
COMFRAME_API int COMFRAME_CALL PurgeCOM(void);
/* Waits until all output has left the port. A network port succeeds at once: what TxFrame sent is
 * with the connection, and the gateway does not tell when its line has sent it. */
COMFRAME_API int COMFRAME_CALL FlushCOM(void);
/* Modem-line escape functions, numbered as on Windows (SETRTS 3, CLRRTS 4, SETDTR 5, CLRDTR 6,
 * SETBREAK 8, CLRBREAK 9). Fails for any other number, changing nothing. Over rfc2217 these six go to
 * the gateway as SET-CONTROL commands (not awaiting its acknowledgement); a tcp:// port has no modem
 * lines and fails every number (COMFRAME_ERROR_UNSUPPORTED). */
COMFRAME_API int COMFRAME_CALL SetModLns(uint32_t function);
/* Stores the modem status bits as on Windows: CTS 0x10, DSR 0x20, RING 0x40, RLSD 0x80. On failure
 * (no port, a null status, a device without modem lines) *status is left as it was. A network port
 * always fails (COMFRAME_ERROR_UNSUPPORTED): the modem state of the gateway's line is not followed. */
COMFRAME_API int COMFRAME_CALL GetModLns(uint32_t *status);
/* Event mask as on Windows (EV_RXCHAR 0x01, EV_CTS 0x08, EV_DSR 0x10, EV_RLSD 0x20, EV_RING 0x100).
 * GetMaskCOM leaves *mask as it was on failure; SetMaskCOM keeps the old mask on failure. */
COMFRAME_API int COMFRAME_CALL GetMaskCOM(uint32_t *mask);
COMFRAME_API int COMFRAME_CALL SetMaskCOM(uint32_t mask);
/* Blocks until one of the masked events occurs and stores which. On failure (no port, a null event,
 * an empty mask, events that can never occur on the device, a failed wait) *event is left as it was.
 * On a network port only EV_RXCHAR can occur (a mask without it fails); the wait also ends, failing,
 * when the connection is lost. */
COMFRAME_API int COMFRAME_CALL WaitEventCOM(uint32_t *event);

/* Sends one frame; address 0 sends no address byte, addresses 1..127 go as one byte with bit 7 set.
 * The CRC runs over FEND, the 7-bit address (when sent), command, length and data. Fails for a null
 * data with len > 0 and for an address above 127 (nothing sent either way) and for a write that did
 * not complete, in which case part of the frame may have left. */
COMFRAME_API int COMFRAME_CALL TxFrame(uint8_t addr, uint8_t cmd, uint8_t len, const uint8_t *data);
/* Receives one frame into the caller's 128-byte buffer; timeout_ms bounds the wait for each byte,
 * and the whole receive ends at the latest timeout_ms plus the wire time of the longest frame
 * (519 bytes, 10 bits each) at the open rate, so a line that babbles without a frame end cannot hold it.
 * A frame that announces more data than 128 bytes is read to its end and reported as failed.
 * On failure: with a null pointer, or when no start byte arrives, nothing is written. Once a start
 * byte has arrived, *addr and *len hold what was parsed (0 until their bytes arrived), *cmd is written
 * only when the command byte arrived, and data holds the bytes decoded so far (never more than 128).
 * An address byte is checked as it was sent: the CRC takes its 7-bit address, bit 7 cleared, as the
 * published WAKE framing does on both sides (earlier versions folded the byte with bit 7 set, which
 * no addressed answer of a controller could pass; frames without an address byte are checked as
 * before). *addr is that 7-bit address, 0 for a frame without an address byte. */
COMFRAME_API int COMFRAME_CALL RxFrame(uint32_t timeout_ms, uint8_t *addr, uint8_t *cmd, uint8_t *len,
                                       uint8_t *data);

/* Why the last call on the port failed. Each exported call (RxFrame and TxFrame included) starts a
 * new record, so the value belongs to the latest call; it is COMFRAME_ERROR_NONE after a success and
 * where the library knows no more than the failure itself: a local device (LastSystemErrorCOM tells
 * its reason), and a received frame that was malformed or failed its check. */
enum {
    COMFRAME_ERROR_NONE = 0,
    COMFRAME_ERROR_BAD_NAME = 1,     /* a malformed network name */
    COMFRAME_ERROR_HOST_UNKNOWN = 2, /* the host name does not resolve (or no resolver answered) */
    COMFRAME_ERROR_REFUSED = 3,      /* nothing listens at that port */
    COMFRAME_ERROR_UNREACHABLE = 4,  /* no route to the host or its network */
    COMFRAME_ERROR_TIMED_OUT = 5,    /* no connection, nothing received, or a send not taken in time */
    COMFRAME_ERROR_CLOSED = 6,       /* the gateway closed or reset the connection */
    COMFRAME_ERROR_NEGOTIATION = 7,  /* rfc2217: the option refused or the rate not acknowledged */
    COMFRAME_ERROR_IN_USE = 8,       /* AccessCOM on the network port this process holds open */
    COMFRAME_ERROR_UNSUPPORTED = 9,  /* a modem-line or event call the network port cannot serve */
    COMFRAME_ERROR_SYSTEM = 10       /* another failure of the system's calls */
};
COMFRAME_API int COMFRAME_CALL LastErrorCOM(void);

/* The system's code for why the last call on a local device failed: errno on POSIX systems,
 * GetLastError() on Windows, taken from the system call that failed at the moment it failed (the
 * clean-up after it cannot overwrite it). Each exported call starts a new record, as for LastErrorCOM.
 * It is 0 after a success and after a failure that no system call reported: a null pointer, no port
 * open, a number or mask the call does not take, a wait that timed out, a frame that was malformed or
 * failed its check, and every failure of a network port (LastErrorCOM tells those). A refusal of the
 * library's own carries the code the system has for it: on POSIX systems a device that is no terminal
 * ENOTTY, one that another program holds exclusively EBUSY (or, from its lock, EWOULDBLOCK), a rate the
 * driver cannot set EINVAL. Some outcomes on POSIX systems: no such device ENOENT, no permission
 * EACCES, a device that went away under an exchange EIO, ENXIO or ENODEV; on Windows
 * ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED (also a port another program holds), and
 * ERROR_INVALID_PARAMETER for a refused rate. */
COMFRAME_API int COMFRAME_CALL LastSystemErrorCOM(void);

/* After a network gateway closed the connection (a call failed with COMFRAME_ERROR_CLOSED, the open
 * included): what the gateway said last, as a NUL-terminated string of at most size - 1 bytes. That
 * is the last line of printable ASCII that arrived after the last frame ended, outside any frame, its
 * line ends taken off, such as ser2net's "Port already in use" to a second client. Fails, writing
 * nothing, for a null text or a size of 0, when no connection was closed since the last OpenCOM, and
 * when no such text came: the bytes of a frame, whole or cut short by the close, are never words. */
COMFRAME_API int COMFRAME_CALL ClosedTextCOM(char *text, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
