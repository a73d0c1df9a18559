#pragma once
// Internal side of the exported C interface: the layer's process-wide state and the kvx_ bodies
// behind the exports. Hosts see only kvxio.h.
#include <cstdint>
#include <exception>

class CIoBase;

// The one facade; null until initialize succeeds and again after the last release.
extern CIoBase *g_sdkIo;
// Successful initialize calls not yet matched by uninitialize.
extern int32_t g_sdkUseCount;
// Name of the selected device: at most 511 8-bit characters and a terminating NUL.
constexpr int kDeviceNameSize = 512;
extern char g_deviceName[kDeviceNameSize];

// The name under which the layer registers its facade.
extern const char *const kSdkInstanceName;
// The chip the exports always work with: the capture bridge's entry in the chip database.
constexpr uint32_t kSdkChipId = 54;

// Lifecycle.
int32_t kvx_initialize();
int32_t kvx_uninitialize();
int32_t kvx_release(bool forced);

// Device selection and connection.
int32_t kvx_setUVCConnect();
int32_t kvx_selectPort(const char *text);
int32_t kvx_selectDevice(const char *serial, const char *name, int32_t vendorId,
                         int32_t productId);
const char *kvx_getDeviceName();
int32_t kvx_openPort();
int32_t kvx_closePort();
int32_t kvx_isOpen();
int32_t kvx_connect();
int32_t kvx_disconnect();

// Register bus and logging.
int32_t kvx_readLbus(uint32_t address, uint32_t *value);
int32_t kvx_writeLbus(uint32_t address, uint32_t value);
void kvx_enableLog(int32_t flags);

// Runs an export's body; anything thrown below it becomes the export's own failure status, so
// no exception ever reaches the host.
template <typename Body>
int32_t sdkGuard(int32_t failure, Body &&body) noexcept
{
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

// The same for an export without a result: a failure ends it quietly.
template <typename Body>
void sdkGuardVoid(Body &&body) noexcept
{
    try {
        body();
    } catch (...) {
    }
}
