/* The exported port calls: the port name picks the backend, and every call goes to the backend of the
 * open port. */
#include "port.h"
#include "backend.h"
#include "comframe.h"
#include "failure.h"
#include "net_name.h"

#include <stddef.h>

/* Set by a successful OpenCOM and cleared by CloseCOM, this pointer steers the calls that need an
   open port; while it is NULL they return 0. AccessCOM and OpenCOM choose by name instead, and
   ClosedTextCOM needs no port. Except for port_read, every call first starts a new record, so the
   reads of a receive add none after port_begin_receive. */
static const comframe_backend *active; /* backend of the open port; NULL while none is open */

int COMFRAME_CALL ClosedTextCOM(char *text, uint32_t size)
{
    comframe_new_record();
    if (!text)
        return 0;
    return net_closed_text(text, size);
}

static const comframe_backend *backend_for(const char *name)
{
    return net_name_is_network(name) ? &comframe_network_backend : &comframe_serial_backend;
}

int COMFRAME_CALL AccessCOM(const char *name)
{
    comframe_new_record();
    return backend_for(name)->access(name);
}

int COMFRAME_CALL OpenCOM(const char *name, uint32_t baud)
{
    /* The old port goes first, so the same device can be opened again despite its exclusive lock;
       if the new open fails, no port is left open. */
    if (active)
        CloseCOM();
    comframe_new_record();
    const comframe_backend *backend = backend_for(name);
    if (!backend->open(name, baud))
        return 0;
    /* Set only after success, so a failed open leaves nothing to close. */
    active = backend;
    return 1;
}

int COMFRAME_CALL CloseCOM(void)
{
    comframe_new_record();
    const comframe_backend *backend = active;
    /* Cleared before the backend closes: even if that fails, the port counts as closed and a
       second CloseCOM returns 0. */
    active = NULL;
    return backend && backend->close();
}

int COMFRAME_CALL PurgeCOM(void)
{
    comframe_new_record();
    return active && active->purge();
}

int COMFRAME_CALL FlushCOM(void)
{
    comframe_new_record();
    return active && active->flush();
}

int COMFRAME_CALL SetModLns(uint32_t function)
{
    comframe_new_record();
    return active && active->set_modem_lines(function);
}

int COMFRAME_CALL GetModLns(uint32_t *status)
{
    comframe_new_record();
    return active && status && active->get_modem_lines(status);
}

int COMFRAME_CALL GetMaskCOM(uint32_t *mask)
{
    comframe_new_record();
    return active && mask && active->get_mask(mask);
}

int COMFRAME_CALL SetMaskCOM(uint32_t mask)
{
    comframe_new_record();
    return active && active->set_mask(mask);
}

int COMFRAME_CALL WaitEventCOM(uint32_t *event)
{
    comframe_new_record();
    return active && event && active->wait_event(event);
}

/* The frame layer's calls. */
int port_write(const uint8_t *buf, size_t n)
{
    comframe_new_record();
    return active && active->write(buf, n);
}

int port_begin_receive(uint32_t ms)
{
    comframe_new_record();
    return active && active->begin_receive(ms);
}

size_t port_read(uint8_t *buf, size_t max)
{
    /* 0 means no open port as well as nothing received. */
    return active ? active->read(buf, max) : 0;
}
