// The output rate in force on a serial device, also one outside the standard table; 0 when unknown.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t LineOutputSpeed(int fd);

#ifdef __cplusplus
}
#endif
