#pragma once
// The simulated capture bridge behind a simulated UVC device: the device's SETs on the data and
// extra selectors reach the bridge's channels, and its GETs read the bridge's replies.
#include "platform/sim/simuvc.h"
#include "sim/sim_bridge.h"

#include <memory>

namespace kvx::sim {

class SimBridgeUvcPeer : public kvx::platform::SimUvcPeer {
public:
    explicit SimBridgeUvcPeer(std::shared_ptr<SimBridge> bridge);
    void received(unsigned selector, const std::string &bytes, unsigned announced) override;
    std::string deliver(unsigned selector, size_t max) override;
    size_t waiting(unsigned selector) override;

    // A simulated capture device with a bridge behind it.
    struct Pair {
        std::shared_ptr<kvx::platform::SimUvcDevice> device;
        std::shared_ptr<SimBridge> bridge;
    };
    static Pair make(const kvx::platform::SimUvcIdentity &identity = {});
    // After the upgrade's finish frame the device restarts: it leaves the device list for
    // absentMs of clock time and comes back, under `comeBack` when one is given.
    static void restartOnFinish(const Pair &pair, double absentMs,
                                const kvx::platform::SimUvcIdentity *comeBack = nullptr);

private:
    std::shared_ptr<SimBridge> m_bridge;
};

}  // namespace kvx::sim
