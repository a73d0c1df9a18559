/*
 * Keeps a shared pointer to each device it registers, so that devices a test has not unplugged
 * itself leave the registry when this object is destroyed.
 */
#include "sim/sim_uvc_devices.h"

#include <algorithm>

namespace kvx::sim {

SimUvcDevices::~SimUvcDevices()
{
    for (const auto &device : m_devices)
        platform::simUvcRegistry().detach(device);
}

std::shared_ptr<platform::SimUvcDevice>
SimUvcDevices::attach(const platform::SimUvcIdentity &identity)
{
    auto device = std::make_shared<platform::SimUvcDevice>(identity);
    platform::simUvcRegistry().attach(device);
    m_devices.push_back(device);
    return device;
}

void SimUvcDevices::detach(const std::shared_ptr<platform::SimUvcDevice> &device)
{
    platform::simUvcRegistry().detach(device);
    // Dropped here too, so the destructor does not detach it again.
    m_devices.erase(std::remove(m_devices.begin(), m_devices.end(), device), m_devices.end());
}

}  // namespace kvx::sim
