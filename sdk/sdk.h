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
int32_t kvx_selectDevice(const char *serial, const char *name, int32_t vendorId, int32_t productId);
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
int32_t kvx_rescueReadLbus(uint32_t address, uint32_t *value);
int32_t kvx_rescueWriteLbus(uint32_t address, uint32_t value);

// Burning and versions. Callbacks as in kvxio.h.
typedef void (*SdkProgressCallback)(float percent);
typedef void (*SdkLogCallback)(const char *text, int32_t length);
typedef void (*SdkBeforeBurnCallback)();
// One (type, path) pair of a multi-file burn.
struct SdkFilePair {
    int32_t type;
    const char *path;
};
int32_t kvx_burnToFlash(const char *path, SdkProgressCallback progress);
int32_t kvx_burnToFlashWithLog(const char *path, SdkProgressCallback progress, SdkLogCallback log);
int32_t kvx_burnHDCP(const char *path);
int32_t kvx_burnMultiFiles(const SdkFilePair *pairs, int32_t count, SdkProgressCallback progress);
int32_t kvx_Get_Customer_version(const char *path, char *output);
int32_t kvx_Get_HDCP_Version_ByFile(const uint8_t *bytes, uint16_t size, uint8_t *output);
void kvx_setBeforeBurnCallBack(SdkBeforeBurnCallback callback);
// Burns an EDID area (wrapped as "EDID_Flash"); the EDID export calls it.
int32_t kvx_burnEDIDFlash(const uint8_t *bytes, uint32_t size);
// Burns a USB-descriptor file (wrapped as "USB_DT_HS", "USB_DT_SS" or "USB_DT_SSP").
int32_t kvx_burnUSBDesription(const char *path, int32_t type);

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
