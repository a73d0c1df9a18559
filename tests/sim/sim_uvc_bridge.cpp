/*
 * Passes a simulated capture device's control traffic to a bridge held by reference, choosing the
 * channel from the selector; a selector that is neither of the two extra ones lands on the command
 * channel.
 */
#include "sim/sim_uvc_bridge.h"

namespace kvx::sim {

SimBridge::Channel SimUvcBridgePeer::channel(unsigned selector)
{
    switch (selector) {
    case platform::UvcSelectorExtra:
        return SimBridge::Extra;
    case platform::UvcSelectorExtraI2C:
        return SimBridge::ExtraI2C;
    default:
        return SimBridge::Command;
    }
}

void SimUvcBridgePeer::received(unsigned selector, const std::string &bytes, unsigned announced)
{
    (void)announced;  // the bridge finds its frames by their own length fields
    m_bridge.write(channel(selector), bytes.data(), bytes.size());
}

std::string SimUvcBridgePeer::deliver(unsigned selector, size_t max)
{
    std::string out(max, '\0');
    // Trims the buffer to the count read, so a short reply carries no trailing zeros.
    out.resize(m_bridge.read(channel(selector), &out[0], max));
    return out;
}

size_t SimUvcBridgePeer::waiting(unsigned selector)
{
    return m_bridge.pending(channel(selector));
}

}  // namespace kvx::sim
