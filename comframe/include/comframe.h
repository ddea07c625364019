/* comframe: the one serial port of the process and WAKE frames over it.
 *
 * Every call answers 1 for success and 0 for failure; there are no error codes. Each call below says
 * what it leaves behind when it fails: unless it says otherwise, a failing call writes nothing through
 * its pointers. A null pointer where the call writes or reads is a failure, never a crash.
 * Calls on the port fail while no port is open.
 * Port names are 8-bit strings. On Windows they are "COM1".."COM12"; on POSIX
 * systems the caller passes the device path (for instance /dev/ttyUSB0). A name the backend cannot
 * pass on whole is refused, never shortened.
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
 * device, and a name that is null or too long. Nothing is changed on the device either way. */
COMFRAME_API int COMFRAME_CALL AccessCOM(const char *name);
/* Opens and configures the port: raw 8N1, DTR off, RTS on, purged. A port open before is closed first.
 * On failure no port is open (also not the one before) and the device is released with the settings it
 * had. */
COMFRAME_API int COMFRAME_CALL OpenCOM(const char *name, uint32_t baud);
/* Puts back the settings the port had when opened, then closes it. Fails when no port is open or the
 * settings could not be put back or the close failed; the port counts as closed in every case. */
COMFRAME_API int COMFRAME_CALL CloseCOM(void);
/* Drops pending input and output. */
COMFRAME_API int COMFRAME_CALL PurgeCOM(void);
/* Waits until all output has left the port. */
COMFRAME_API int COMFRAME_CALL FlushCOM(void);
/* Modem-line escape functions, numbered as on Windows (SETRTS 3, CLRRTS 4, SETDTR 5, CLRDTR 6,
 * SETBREAK 8, CLRBREAK 9). Fails for any other number, changing nothing. */
COMFRAME_API int COMFRAME_CALL SetModLns(uint32_t function);
/* Stores the modem status bits as on Windows: CTS 0x10, DSR 0x20, RING 0x40, RLSD 0x80. On failure
 * (no port, a null status, a device without modem lines) *status is left as it was. */
COMFRAME_API int COMFRAME_CALL GetModLns(uint32_t *status);
/* Event mask as on Windows (EV_RXCHAR 0x01, EV_CTS 0x08, EV_DSR 0x10, EV_RLSD 0x20, EV_RING 0x100).
 * GetMaskCOM leaves *mask as it was on failure; SetMaskCOM keeps the old mask on failure. */
COMFRAME_API int COMFRAME_CALL GetMaskCOM(uint32_t *mask);
COMFRAME_API int COMFRAME_CALL SetMaskCOM(uint32_t mask);
/* Blocks until one of the masked events occurs and stores which. On failure (no port, a null event,
 * an empty mask, events that can never occur on the device, a failed wait) *event is left as it was. */
COMFRAME_API int COMFRAME_CALL WaitEventCOM(uint32_t *event);

/* Sends one frame; address 0 sends no address byte. Fails for a null data with len > 0 (nothing sent)
 * and for a write that did not complete, in which case part of the frame may have left. */
COMFRAME_API int COMFRAME_CALL TxFrame(uint8_t addr, uint8_t cmd, uint8_t len, const uint8_t *data);
/* Receives one frame into the caller's 128-byte buffer; timeout_ms bounds the wait for each byte,
 * and the whole receive ends at the latest timeout_ms plus the wire time of the longest frame
 * (519 bytes, 10 bits each) at the open rate, so a line that babbles without a frame end cannot hold it.
 * A frame that announces more data than 128 bytes is read to its end and reported as failed.
 * On failure: with a null pointer, or when no start byte arrives, nothing is written. Once a start
 * byte has arrived, *addr and *len hold what was parsed (0 until their bytes arrived), *cmd is written
 * only when the command byte arrived, and data holds the bytes decoded so far (never more than 128). */
COMFRAME_API int COMFRAME_CALL RxFrame(uint32_t timeout_ms, uint8_t *addr, uint8_t *cmd, uint8_t *len,
                                       uint8_t *data);

#ifdef __cplusplus
}
#endif

#endif
