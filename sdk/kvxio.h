/*
 * kvxio: device access for display-processor chips and HDMI-to-USB capture bridges.
 *
 * Plain C interface (C99 and C++). Call order: initialize, setPort or setDevice, openPort
 * (device commands open the port themselves), register and device-command calls, closePort,
 * uninitialize. Every status-returning function returns one of the KVXIO_* codes below; no
 * function returns text. Functions are meant to be called from one host thread at a time.
 */
#ifndef KVXIO_H
#define KVXIO_H

#include <stdint.h>

#if defined(KVXIO_BUILDING_LIBRARY)
#define KVXIO_API __attribute__((visibility("default")))
#else
#define KVXIO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes. 6, 12 and 13 are not used; codes are never combined. */
enum {
    KVXIO_OK = 0,
    KVXIO_INIT_FAILED = 1,         /* initialize: no facade, or the chip database failed */
    KVXIO_NOT_INITIALIZED = 2,     /* the library is not initialised */
    KVXIO_PORT_NOT_OPEN = 3,       /* isOpen: the port is not open */
    KVXIO_NO_MATCH = 4,            /* setPort/setDevice: bad port type or no device matched */
    KVXIO_OPEN_FAILED = 5,         /* opening the port failed */
    KVXIO_CONNECT_FAILED = 7,      /* connecting to the chip failed */
    KVXIO_READ_FAILED = 8,         /* register read failed */
    KVXIO_WRITE_FAILED = 9,        /* register write failed */
    KVXIO_COMMAND_FAILED = 10,     /* device command failed; short HDCP key buffer */
    KVXIO_BURN_FAILED = 11,        /* the burn method reported failure */
    KVXIO_FILE_ERROR = 14,         /* empty path, missing or unreadable file, failed image build */
    KVXIO_MCU_FAILED = 15,         /* the external MCU reported failure */
    KVXIO_NO_BURN_METHOD = 16,     /* no burn method is available */
    KVXIO_EDID_SIZE = 17,          /* EDID table size not a multiple of 32 (or outside the area) */
    KVXIO_GPIO_FAILED = 18,
    KVXIO_LSADC_FAILED = 19,
    KVXIO_PWM_FAILED = 20,
    KVXIO_RESTORE_FAILED = 21
};

/* ---- Lifecycle ---------------------------------------------------------------------------- */

/* Installs the crash handler and creates the library's facade; later calls only count up.
 * 0, or 1 when initialisation failed. */
KVXIO_API int32_t initialize(void);
/* Counts down; releases everything at zero. Always 0. */
KVXIO_API int32_t uninitialize(void);

#ifdef __cplusplus
}
#endif

#endif /* KVXIO_H */
