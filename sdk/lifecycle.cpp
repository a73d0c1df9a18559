// Library lifecycle: initialize, uninitialize, the release of the facade and the detach hook.
#include "kvxio.h"
#include "sdk.h"

#include "burn/burnmethod.h"
#include "facade/ioinstance.h"
#include "platform/crash.h"

#include <cstdint>

CIoBase *g_sdkIo = nullptr;
int32_t g_sdkUseCount = 0;
char g_deviceName[kDeviceNameSize] = {};
const char *const kSdkInstanceName = "wqlnbrxeyotgha";

namespace {

// One more user; a count that would turn negative (or overflow) starts again at 1.
void countUp()
{
    g_sdkUseCount = (g_sdkUseCount < 0 || g_sdkUseCount == INT32_MAX) ? 1 : g_sdkUseCount + 1;
}

// The library leaves the process (exit, or dlclose where the library is really unloaded): the
// facade is released whatever the count. The objects the release reaches are never destroyed,
// so they are still there when this runs after the C++ static destructors.
__attribute__((destructor)) void kvxDetach()
{
    sdkGuardVoid([] { kvx_release(true); });
}

}  // namespace

int32_t kvx_initialize()
{
    if (g_sdkIo) {
        countUp();
        return 0;
    }
    g_sdkUseCount = 0;
    g_sdkIo = CIoInstance::getInstance(kSdkInstanceName);
    if (!g_sdkIo
        || !g_sdkIo->create_comm(kSdkChipId, std::string(), std::string(), std::string())) {
        kvx_uninitialize();
        return 1;
    }
    countUp();
    return 0;
}

int32_t kvx_uninitialize()
{
    CBurnMethod::release(QString());
    return kvx_release(false);
}

int32_t kvx_release(bool forced)
{
    if (g_sdkUseCount > 0) {
        --g_sdkUseCount;
        if (!forced && g_sdkUseCount > 0)
            return 0;
    }
    // Cleared first, so that a failure inside the release never leaves a dangling facade.
    g_sdkIo = nullptr;
    g_sdkUseCount = 0;
    CIoInstance::releaseInstance(kSdkInstanceName);
    return 0;
}

extern "C" {

KVXIO_API int32_t initialize(void)
{
    const int32_t status = sdkGuard(-1, [] {
        kvx::platform::installCrashHandler();
        return kvx_initialize();
    });
    if (status >= 0)
        return status;
    // Stopped half-way through a first start: leave the library as if it had never started.
    if (g_sdkUseCount <= 0)
        sdkGuardVoid([] { kvx_uninitialize(); });
    return KVXIO_INIT_FAILED;
}

KVXIO_API int32_t uninitialize(void)
{
    return sdkGuard(KVXIO_INIT_FAILED, [] { return kvx_uninitialize(); });
}

}  // extern "C"
