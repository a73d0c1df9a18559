#pragma once
// Simulated capture devices attached for the lifetime of a test (detached again at its end).
#include "platform/sim/simuvc.h"

#include <memory>
#include <vector>

namespace kvx::sim {

class SimUvcDevices {
public:
    SimUvcDevices() = default;
    ~SimUvcDevices();
    SimUvcDevices(const SimUvcDevices &) = delete;
    SimUvcDevices &operator=(const SimUvcDevices &) = delete;

    // Attaches a new device with the identity (after those attached before).
    std::shared_ptr<platform::SimUvcDevice>
    attach(const platform::SimUvcIdentity &identity = platform::SimUvcIdentity());
    // Unplugs one of them.
    void detach(const std::shared_ptr<platform::SimUvcDevice> &device);

private:
    std::vector<std::shared_ptr<platform::SimUvcDevice>> m_devices;
};

}  // namespace kvx::sim
