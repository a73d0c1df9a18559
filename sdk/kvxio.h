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
 * 0, or 1 when initialisation failed (also when it stopped on an unexpected error). */
KVXIO_API int32_t initialize(void);
/* Releases every burn method, counts down and releases the facade at zero. 0; 1 when the release
 * stopped on an unexpected error. */
KVXIO_API int32_t uninitialize(void);

/* ---- Device selection and connection -------------------------------------------------------- */

/* Selects a capture device. portType must be 2 (USB video-class extension unit), else 4 at once.
 * name: empty (the first listed device), a serial number, a text holding "PORT<n>" (the device on
 * USB port n) or a device name; serial numbers and names compare without regard to case.
 * Prints "Connect '<name>'..." on success. 0; 4 when nothing matched (or on an unexpected error);
 * 2 without initialize. Strings are UTF-8; NULL counts as the empty text. */
KVXIO_API int32_t setPort(int32_t portType, const char *name);
/* Selects the first capture device that meets every given criterion: the serial number and the
 * name when not empty (compared without regard to case), the vendor and product id when 0 or more.
 * Results as setPort. */
KVXIO_API int32_t setDevice(const char *serialNumber, const char *deviceName, int32_t vendorId,
                            int32_t productId);
/* Opens the selected device. 0 when it is open afterwards; 5 when opening failed; 2. */
KVXIO_API int32_t openPort(void);
/* Closes the device when it is open. 0; 3 when closing stopped on an unexpected error; 2. */
KVXIO_API int32_t closePort(void);
/* 0 when the device is open; 3 when it is not (or on an unexpected error); 2. */
KVXIO_API int32_t isOpen(void);

/* ---- Register bus and logging --------------------------------------------------------------- */

/* Reads the 32-bit register at address into *value. 0; 8 when the read failed (*value is then
 * 0xDEADDEAD); 2. */
KVXIO_API int32_t readLbus(uint32_t address, uint32_t *value);
/* Writes the 32-bit register at address. 0; 9 when the write failed; 2. */
KVXIO_API int32_t writeLbus(uint32_t address, uint32_t value);
/* Bit 0 set: starts the port log (a fresh one) unless it already runs; clear: stops it. Other
 * bits are ignored; does nothing before initialize. */
KVXIO_API void enableLog(int32_t flags);

#ifdef __cplusplus
}
#endif

#endif /* KVXIO_H */
