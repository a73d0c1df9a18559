#pragma once
// Burn tests against a device: a facade on the UVC extension unit of a simulated capture device
// with the simulated bridge behind it, on a virtual clock, and the image method working through
// that facade. Progress reports are recorded.
#include <memory>
#include <string>
#include <vector>

#include "burntest.h"
#include "facade/ioinstance.h"
#include "platform/clock.h"
#include "platform/sim/simuvc.h"
#include "sim/sim_bridge_uvc.h"

namespace burntest {

using kvx::sim::Bytes;
using kvx::sim::SimBridge;
using kvx::sim::SimBridgeUvcPeer;

inline std::vector<float> &progress()
{
    static std::vector<float> values;
    return values;
}

inline void captureProgress(float percent) { progress().push_back(percent); }

inline kvx::platform::SimUvcIdentity deviceIdentity(int vid = 0x1234, int pid = 0x5678)
{
    kvx::platform::SimUvcIdentity id;
    id.serial = "BURN-0001";
    id.name = "Burn Bridge";
    id.vid = vid;
    id.pid = pid;
    return id;
}

inline std::string text(const std::vector<std::string> &lines)
{
    std::string all;
    for (const std::string &line : lines)
        all += line + "\n";
    return all;
}

class DeviceTest : public BurnTest {
protected:
    static constexpr const char *kFacadeName = "burn-device-test";

    void SetUp() override
    {
        BurnTest::SetUp();
        progress().clear();
        kvx::platform::simUvcRegistry().setSystemDevices(false);
        pair = SimBridgeUvcPeer::make(deviceIdentity());
        bridge = pair.bridge.get();
        kvx::platform::simUvcRegistry().attach(pair.device);
        io = CIoInstance::getInstance(kFacadeName);
        ASSERT_TRUE(io->create_comm(54, "", "", ""));
        io->setConnectType(CONNECT_TYPE_USB_UVC_EX);
        io->setChipStatus(CHIP_STATUS_ROS);
        select(deviceIdentity());
        ASSERT_TRUE(io->openPort());
        method.setIo(io, captureProgress);
    }

    void TearDown() override
    {
        CIoInstance::releaseInstance(kFacadeName);
        kvx::platform::simUvcRegistry().detachAll();
        BurnTest::TearDown();
    }

    // Hands the device's identity to the facade, as the exported selection does.
    void select(const kvx::platform::SimUvcIdentity &id)
    {
        AArray group;
        group.set("usb-serialNum", id.serial.c_str());
        group.set("usb-vid", id.vid);
        group.set("usb-pid", id.pid);
        io->mergePortSettings(AArray::toJson(group).toUtf8().constData());
    }

    // Virtual time spent by f.
    template <class F>
    double timed(F &&f)
    {
        const double start = clock->peekMs();
        f();
        return clock->peekMs() - start;
    }

    // The upgrade sub-commands the bridge received, in order; data frames as 0.
    std::vector<unsigned> upgradeSequence() const
    {
        std::vector<unsigned> seq;
        for (const SimBridge::UpgradeFrame &f : bridge->upgradeFrames())
            if (f.data || f.word == "upgrade")
                seq.push_back(f.data ? 0u : f.sub);
        return seq;
    }

    static QByteArray bytesOf(const Bytes &b)
    {
        return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size()));
    }

    kvx::platform::ScopedVirtualClock clock;
    SimBridgeUvcPeer::Pair pair;
    SimBridge *bridge = nullptr;
    CIoBase *io = nullptr;
};

}  // namespace burntest
