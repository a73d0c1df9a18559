#pragma once
// The device-command exports against one simulated capture bridge, selected and initialised;
// the bridge's clock is virtual, so time-outs cost no real time.
#include "kvxio.h"
#include "sdk.h"

#include "platform/clock.h"
#include "platform/sim/simuvc.h"
#include "sim/sim_bridge.h"
#include "sim/sim_bridge_uvc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kvx::attest {

using kvx::sim::Bytes;
using kvx::sim::SimBridge;

// n bytes 0x11, 0x22, ... (wrapping), so every offset of a reply is told apart.
inline Bytes pattern(size_t n, uint8_t start = 0x11)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(start + 0x11 * i);
    return b;
}

inline Bytes le(uint64_t v, size_t width)
{
    Bytes b(width);
    for (size_t i = 0; i < width; ++i)
        b[i] = uint8_t(v >> (8 * i));
    return b;
}

inline Bytes cat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes slice(const Bytes &b, size_t at, size_t n)
{
    return Bytes(b.begin() + at, b.begin() + at + n);
}

class AtTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kvx::platform::simUvcRegistry().setSystemDevices(false);
        kvx::platform::SimUvcIdentity id;
        id.serial = "AT-0001";
        id.name = "Bridge";
        m_sim = kvx::sim::SimBridgeUvcPeer::make(id);
        kvx::platform::simUvcRegistry().attach(m_sim.device);
        ASSERT_EQ(initialize(), KVXIO_OK);
        ::testing::internal::CaptureStdout();
        const int32_t selected = setDevice("AT-0001", "", -1, -1);
        ::testing::internal::GetCapturedStdout();
        ASSERT_EQ(selected, KVXIO_OK);
    }
    void TearDown() override
    {
        while (g_sdkIo)
            uninitialize();
        kvx::platform::simUvcRegistry().detachAll();
    }

    SimBridge &bridge() { return *m_sim.bridge; }
    std::vector<SimBridge::DeviceCommand> commands() const
    {
        return m_sim.bridge->deviceCommands();
    }
    // Every reply fails (the bridge answers with a kernel error) until the plan is reset.
    void failEveryReply()
    {
        SimBridge::Plan plan;
        plan.fault = SimBridge::Fault::Kernel;
        bridge().setDefaultPlan(plan);
    }
    void answerProperly() { bridge().setDefaultPlan(SimBridge::Plan()); }

    kvx::platform::ScopedVirtualClock m_clock;
    kvx::sim::SimBridgeUvcPeer::Pair m_sim;
};

}  // namespace kvx::attest
