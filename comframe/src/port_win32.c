/* Win32 backend: the Windows serial communications calls, one port for the whole process. */
#include "backend.h"
#include "comframe.h"
#include "failure.h"

#include <stdio.h>
#include <windows.h>

enum { QUEUE_SIZE = 512, WRITE_TIMEOUT_MS = 1000, DEFAULT_READ_TIMEOUT_MS = 1000 };

/* INVALID_HANDLE_VALUE, not NULL, marks the port as closed, because that is what CreateFileA
   returns on failure. The saved_ members hold the device's settings as found; dcb and timeouts are
   the working copies. */
static struct {
    HANDLE handle;
    DCB dcb, saved_dcb;
    COMMTIMEOUTS timeouts, saved_timeouts;
} port = {.handle = INVALID_HANDLE_VALUE};

/* A system call's outcome: 1 when it succeeded, else 0 with GetLastError kept for LastSystemErrorCOM. */
static int succeeded(BOOL ok)
{
    /* GetLastError holds only until a later call overwrites it, so callers pass the system call
       itself as the argument. In a chain joined by && the first failure stops the rest, and its
       code is the one kept. */
    return ok || comframe_fail_system((int)GetLastError());
}

/* COM10 and above are reachable only through the device namespace. A name that does not fit whole
 * is refused: a shortened one could open another device. */
static HANDLE open_device(const char *name)
{
    char path[MAX_PATH];
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    /* COM10 becomes \\.\COM10. snprintf answers the full length without the terminator, so a
       result equal to the buffer size is already cut short: with MAX_PATH at 260 and four
       characters of prefix, a name of 255 characters fits and one of 256 is refused. */
    int needed = snprintf(path, sizeof path, "\\\\.\\%s", name);
    if (needed < 0 || (size_t)needed >= sizeof path) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
    /* Share mode 0 makes the open exclusive, so it fails while anyone, this process included,
       holds the port. Without the overlapped flag, reads, writes and event waits block, which is
       why they can pass NULL for the OVERLAPPED pointer. */
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
}

static int serial_access(const char *name)
{
    HANDLE h = open_device(name);
    if (!succeeded(h != INVALID_HANDLE_VALUE))
        return 0;
    CloseHandle(h);
    return 1;
}

/* Closes without restoring any settings; a caller that has changed them must put them back first. */
static void release(void)
{
    CloseHandle(port.handle);
    port.handle = INVALID_HANDLE_VALUE;
}

static int serial_purge(void);
static int serial_close(void);

static int serial_open(const char *name, uint32_t baud)
{
    /* A port still open would otherwise be lost to the caller for good. */
    if (port.handle != INVALID_HANDLE_VALUE)
        serial_close();
    port.handle = open_device(name);
    if (!succeeded(port.handle != INVALID_HANDLE_VALUE))
        return 0;
    /* GetCommState needs the structure's size filled in before the call. */
    port.dcb.DCBlength = sizeof port.dcb;
    if (!succeeded(GetCommState(port.handle, &port.dcb) && GetCommTimeouts(port.handle, &port.timeouts))) {
        release();
        return 0;
    }
    /* Copied before the first change, so both a failed open and serial_close can restore what the
       device had. */
    port.saved_dcb = port.dcb;
    port.saved_timeouts = port.timeouts;

    port.dcb.BaudRate = baud;
    port.dcb.ByteSize = 8;
    port.dcb.Parity = NOPARITY;
    port.dcb.StopBits = ONESTOPBIT;
    port.dcb.fBinary = 1;
    port.dcb.fDtrControl = DTR_CONTROL_DISABLE;
    port.dcb.fRtsControl = RTS_CONTROL_ENABLE;
    /* With interval and multiplier both MAXDWORD, a read returns at once with whatever is queued,
       and otherwise waits up to the constant for a first byte. */
    port.timeouts.ReadIntervalTimeout = MAXDWORD;
    port.timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    port.timeouts.ReadTotalTimeoutConstant = DEFAULT_READ_TIMEOUT_MS;
    /* A zero multiplier makes the limit independent of length: any write gets 1000 ms in total. */
    port.timeouts.WriteTotalTimeoutMultiplier = 0;
    port.timeouts.WriteTotalTimeoutConstant = WRITE_TIMEOUT_MS;
    /* The failure code is recorded here, before the cleanup calls below can overwrite it.
       serial_purge records its own, so it stands outside the succeeded call. */
    if (!succeeded(SetCommState(port.handle, &port.dcb) && SetupComm(port.handle, QUEUE_SIZE, QUEUE_SIZE) &&
                   SetCommTimeouts(port.handle, &port.timeouts)) ||
        !serial_purge()) {
        /* Release the device, as it was, rather than leak a handle the caller will never close. */
        SetCommState(port.handle, &port.saved_dcb);
        SetCommTimeouts(port.handle, &port.saved_timeouts);
        release();
        return 0;
    }
    return 1;
}

static int serial_close(void)
{
    if (port.handle == INVALID_HANDLE_VALUE)
        return 0;
    /* A failed restore makes the result 0, but the handle is closed all the same. */
    int ok = SetCommState(port.handle, &port.saved_dcb) && SetCommTimeouts(port.handle, &port.saved_timeouts);
    /* CloseHandle stands left of && so that it runs even when ok is already 0. */
    ok = CloseHandle(port.handle) && ok;
    port.handle = INVALID_HANDLE_VALUE;
    return ok;
}

static int serial_purge(void)
{
    /* The abort flags end reads and writes still in progress; the clear flags discard what both
       queues hold. */
    return succeeded(PurgeComm(port.handle, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR));
}

static int serial_flush(void)
{
    /* Blocks until the buffered output has been sent, where serial_purge would discard it. */
    return succeeded(FlushFileBuffers(port.handle));
}
static int serial_set_modem_lines(uint32_t function)
{
    /* The function number goes to Windows unchanged; the POSIX backend maps the same numbers in
       its own switch. */
    return succeeded(EscapeCommFunction(port.handle, function));
}
/* The outputs go through a DWORD of our own, so a failing call leaves the caller's value alone. */
static int serial_get_modem_lines(uint32_t *status)
{
    DWORD value = 0;
    if (!status || port.handle == INVALID_HANDLE_VALUE || !succeeded(GetCommModemStatus(port.handle, &value)))
        return 0;
    *status = value;
    return 1;
}
static int serial_get_mask(uint32_t *mask)
{
    DWORD value = 0;
    if (!mask || port.handle == INVALID_HANDLE_VALUE || !succeeded(GetCommMask(port.handle, &value)))
        return 0;
    *mask = value;
    return 1;
}
static int serial_set_mask(uint32_t mask)
{
    return succeeded(SetCommMask(port.handle, mask));
}
static int serial_wait_event(uint32_t *event)
{
    DWORD value = 0;
    /* Blocks until an event selected by serial_set_mask occurs; the read timeout does not limit
       this wait. */
    if (!event || port.handle == INVALID_HANDLE_VALUE || !succeeded(WaitCommEvent(port.handle, &value, NULL)))
        return 0;
    *event = value;
    return 1;
}

static int serial_write(const uint8_t *buf, size_t n)
{
    DWORD written = 0;
    /* A write that times out still succeeds as a call, with fewer bytes written: 6 of 10 sent
       gives 0 here, with no system error recorded. */
    return succeeded(WriteFile(port.handle, buf, (DWORD)n, &written, NULL)) && written == n;
}

int serial_set_read_timeout(uint32_t ms)
{
    /* Only the constant changes, so the MAXDWORD pair from serial_open stays in force. The value
       lasts until the next receive sets another or the port is reopened. */
    port.timeouts.ReadTotalTimeoutConstant = ms;
    return succeeded(SetCommTimeouts(port.handle, &port.timeouts));
}

int serial_read_byte(uint8_t *byte)
{
    DWORD got = 0;
    /* A timeout is a successful call with got at 0, so silence answers 0 without recording an
       error. That 0 ends the loop in serial_read, which then returns the bytes collected so far. */
    return succeeded(ReadFile(port.handle, byte, 1, &got, NULL)) && got == 1;
}

/* begin_receive and read are the byte-by-byte versions, which call back into
   serial_set_read_timeout and serial_read_byte; those two are therefore not static. */
const comframe_backend comframe_serial_backend = {
    .access = serial_access,
    .open = serial_open,
    .close = serial_close,
    .purge = serial_purge,
    .flush = serial_flush,
    .set_modem_lines = serial_set_modem_lines,
    .get_modem_lines = serial_get_modem_lines,
    .get_mask = serial_get_mask,
    .set_mask = serial_set_mask,
    .wait_event = serial_wait_event,
    .write = serial_write,
    .begin_receive = serial_begin_receive,
    .read = serial_read,
};
