#pragma once
// The version-2 protocol or the carrier talking to the simulated bridge through the fake port,
// under the virtual clock.
#include "platform/clock.h"
#include "sim/bridge_port.h"

#include <string>
#include <vector>

template <typename Protocol>
struct BridgeSetup {
    kvx::platform::ScopedVirtualClock clock;
    FakePort port;
    kvx::sim::SimBridge bridge;
    Protocol protocol{&port};

    BridgeSetup()
    {
        connectBridge(port, bridge);
        port.open();
        protocol.setRunningAccess(true);
        protocol.m_chipStatus = 0;
    }

    // The frames the bridge received, in order.
    std::vector<kvx::sim::Bytes> frames() const
    {
        std::vector<kvx::sim::Bytes> out;
        for (const auto &r : bridge.requests())
            out.push_back(r.bytes);
        return out;
    }
};
