/* The backends behind the exported port calls: the serial device of the platform and a network
 * connection to a serial gateway. port.c picks one by the port name and forwards
 * every call to the backend of the open port. */
#ifndef COMFRAME_BACKEND_H
#define COMFRAME_BACKEND_H

#include <stddef.h>
#include <stdint.h>

/* Each entry keeps the contract of the export of the same name in comframe.h; write, begin_receive
 * and read keep those of port.h. The dispatcher calls no entry but access and open while no port of
 * the backend is open. */
typedef struct comframe_backend {
    int (*access)(const char *name);
    int (*open)(const char *name, uint32_t baud);
    int (*close)(void);
    int (*purge)(void);
    int (*flush)(void);
    int (*set_modem_lines)(uint32_t function);
    int (*get_modem_lines)(uint32_t *status);
    int (*get_mask)(uint32_t *mask);
    int (*set_mask)(uint32_t mask);
    int (*wait_event)(uint32_t *event);
    int (*write)(const uint8_t *buf, size_t n);
    int (*begin_receive)(uint32_t ms);
    size_t (*read)(uint8_t *buf, size_t max);
} comframe_backend;

extern const comframe_backend comframe_serial_backend;
extern const comframe_backend comframe_network_backend;
/* ClosedTextCOM of the network backend. */
int net_closed_text(char *text, uint32_t size);

#ifdef _WIN32
/* The Win32 backend still reads a byte per call; port_bytewise.c builds its receive on these. */
int serial_set_read_timeout(uint32_t ms);
int serial_read_byte(uint8_t *byte);
int serial_begin_receive(uint32_t ms);
size_t serial_read(uint8_t *buf, size_t max);
#endif

#endif
