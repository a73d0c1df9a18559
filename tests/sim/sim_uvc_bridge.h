#pragma once
// The simulated capture bridge behind a simulated capture device: SETs on selectors 1, 3 and 4
// go to the bridge's command, extra and extra-I2C channels, GETs take its reply bytes, and the
// pending-length word counts the replies due on the command channel.
#include "platform/sim/simuvc.h"
#include "sim/sim_bridge.h"

namespace kvx::sim {

class SimUvcBridgePeer : public platform::SimUvcPeer {
public:
    explicit SimUvcBridgePeer(SimBridge &bridge) : m_bridge(bridge) {}
    void received(unsigned selector, const std::string &bytes, unsigned announced) override;
    std::string deliver(unsigned selector, size_t max) override;
    size_t waiting(unsigned selector) override;

private:
    static SimBridge::Channel channel(unsigned selector);
    SimBridge &m_bridge;
};

}  // namespace kvx::sim
