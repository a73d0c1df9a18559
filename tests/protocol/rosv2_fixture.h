#pragma once
// The version-2 protocol or the carrier talking to the simulated bridge through the fake port,
// under the virtual clock.
#include "platform/clock.h"
#include "sim/bridge_port.h"

#include <string>
#include <vector>

// The lines of a captured text, without their line ends.
inline std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        out.push_back(text.substr(at, nl - at));
    return out;
}

// The bridge replies to every request with this fault until told otherwise.
inline void failEveryReply(kvx::sim::SimBridge &bridge, kvx::sim::SimBridge::Fault fault)
{
    kvx::sim::SimBridge::Plan plan;
    plan.fault = fault;
    bridge.setDefaultPlan(plan);
}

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
