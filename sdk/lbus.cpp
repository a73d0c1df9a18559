// Register-bus access and the port-log switch.
#include "kvxio.h"
#include "sdk.h"

#include "base/iodefs.h"
#include "facade/iobase.h"

int32_t kvx_readLbus(uint32_t address, uint32_t *value)
{
    if (!g_sdkIo)
        return KVXIO_NOT_INITIALIZED;
    // Nowhere to put the value: refused rather than written through a null pointer.
    if (!value)
        return KVXIO_READ_FAILED;
    return g_sdkIo->_BurstReadWord(address, value, 1, ACCESS_WIDTH_DEFAULT) ? KVXIO_OK
                                                                            : KVXIO_READ_FAILED;
}

int32_t kvx_writeLbus(uint32_t address, uint32_t value)
{
    if (!g_sdkIo)
        return KVXIO_NOT_INITIALIZED;
    return g_sdkIo->_BurstWriteWord(address, &value, 1, ACCESS_WIDTH_DEFAULT) ? KVXIO_OK
                                                                              : KVXIO_WRITE_FAILED;
}

void kvx_enableLog(int32_t flags)
{
    if (!g_sdkIo)
        return;
    const bool logging = g_sdkIo->isPortLogging();
    if (flags & 1) {
        if (!logging) {
            g_sdkIo->clearPortLog();
            g_sdkIo->startPortLog(false);
        }
    } else if (logging) {
        g_sdkIo->stopPortLog();
    }
}

extern "C" {

KVXIO_API int32_t readLbus(uint32_t address, uint32_t *value)
{
    return sdkGuard(KVXIO_READ_FAILED, [&] { return kvx_readLbus(address, value); });
}

KVXIO_API int32_t writeLbus(uint32_t address, uint32_t value)
{
    return sdkGuard(KVXIO_WRITE_FAILED, [&] { return kvx_writeLbus(address, value); });
}

KVXIO_API void enableLog(int32_t flags)
{
    sdkGuardVoid([&] { kvx_enableLog(flags); });
}

}  // extern "C"
