/*
 * Joins a simulated UVC device to a simulated bridge. Host SETs become channel writes and GETs
 * become channel reads, with one selector mapping for both directions, so a reply is looked for on
 * the channel its command went to. The device holds the peer and the peer holds the bridge; the
 * restart hook runs the other way, from the bridge's finish handler back to the device.
 */
#include "sim/sim_bridge_uvc.h"

#include "platform/clock.h"

namespace kvx::sim {

namespace {

SimBridge::Channel channelFor(unsigned selector)
{
    switch (selector) {
    case kvx::platform::UvcSelectorExtra:
        return SimBridge::Extra;
    case kvx::platform::UvcSelectorExtraI2C:
        return SimBridge::ExtraI2C;
    default:
        return SimBridge::Command;
    }
}

}  // namespace

SimBridgeUvcPeer::SimBridgeUvcPeer(std::shared_ptr<SimBridge> bridge) : m_bridge(std::move(bridge))
{
}

void SimBridgeUvcPeer::received(unsigned selector, const std::string &bytes, unsigned)
{
    m_bridge->write(channelFor(selector), bytes.data(), bytes.size());
}

std::string SimBridgeUvcPeer::deliver(unsigned selector, size_t max)
{
    // The buffer starts at max bytes and shrinks to the count the bridge read, so a read of 0
    // bytes gives an empty string.
    std::string out(max, '\0');
    out.resize(m_bridge->read(channelFor(selector), &out[0], max));
    return out;
}

size_t SimBridgeUvcPeer::waiting(unsigned selector)
{
    return m_bridge->pending(channelFor(selector));
}

SimBridgeUvcPeer::Pair SimBridgeUvcPeer::make(const kvx::platform::SimUvcIdentity &identity)
{
    Pair pair{std::make_shared<kvx::platform::SimUvcDevice>(identity),
              std::make_shared<SimBridge>()};
    pair.device->setPeer(std::make_shared<SimBridgeUvcPeer>(pair.bridge));
    return pair;
}

void SimBridgeUvcPeer::restartOnFinish(const Pair &pair, double absentMs,
                                       const kvx::platform::SimUvcIdentity *comeBack)
{
    // The device owns the bridge through its peer: hold the device weakly.
    std::weak_ptr<kvx::platform::SimUvcDevice> device = pair.device;
    const bool newIdentity = comeBack != nullptr;
    // Copied into the handler, because comeBack may point to an object that is gone when the
    // finish frame arrives.
    const kvx::platform::SimUvcIdentity identity =
        comeBack ? *comeBack : kvx::platform::SimUvcIdentity();
    pair.bridge->setFinishHandler([device, absentMs, newIdentity, identity] {
        if (auto d = device.lock()) {
            if (newIdentity)
                d->setIdentity(identity);
            d->setAbsentUntil(kvx::platform::monotonicMs() + absentMs);
        }
    });
}

}  // namespace kvx::sim
