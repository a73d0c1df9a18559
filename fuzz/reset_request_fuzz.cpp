// The reset request: fuzzed request text (any key, any kind of value) reaches resetToStatus on
// chip 28, whose firmware answers as the simulated capture bridge behind a simulated capture
// device. The detection, the watchdog preparation and the strategy run on a coarse virtual
// clock. Requests whose time-out is longer than a minute are skipped: the hardware reset
// toward firmware loops over the whole time-out in 100 ms steps.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <QString>

#include "facade/ioinstance.h"
#include "facade/reset.h"
#include "platform/clock.h"
#include "platform/sim/simuvc.h"
#include "sim/sim_bridge_uvc.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    kvx::fuzz::quiet();
    kvx::platform::simUvcRegistry().setSystemDevices(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    uint32_t timeout = 0;
    if (resetRequestNumber(AArray::fromJson(QString::fromStdString(text)), "timeout", &timeout)
        && timeout > 60000)
        return 0;

    kvx::platform::ScopedVirtualClock clock(5.0);
    kvx::platform::SimUvcIdentity identity;
    identity.serial = "RESET-FUZZ";
    const auto pair = kvx::sim::SimBridgeUvcPeer::make(identity);
    kvx::platform::simUvcRegistry().attach(pair.device);
    pair.bridge->setWord(kResetMarkerRegister, 0x0000C0DE);
    {
        CIoInstance io("reset-fuzz");
        if (io.create_comm(28, "", "", "")) {
            io.setConnectType(CONNECT_TYPE_USB_UVC_EX);
            AArray select;
            select.set("usb-serialNum", identity.serial.c_str());
            select.set("usb-vid", identity.vid);
            select.set("usb-pid", identity.pid);
            io.mergePortSettings(AArray::toJson(select).toUtf8().constData());
            const bool result = io.resetToStatus(text);
            if (kvx::fuzz::verbose())
                std::printf("result %d, chip status %u\n", result, io.m_chipStatus);
        }
    }
    kvx::platform::simUvcRegistry().detachAll();
    return 0;
}
