#include "sim/bridge_port.h"

void connectBridge(FakePort &port, kvx::sim::SimBridge &bridge)
{
    using kvx::sim::SimBridge;
    for (int ch = FakePort::Main; ch <= FakePort::ExtraI2C; ++ch)
        port.channel(ch).enabled = true;
    port.onWrite = [&bridge](int ch, const std::string &bytes) {
        bridge.write(SimBridge::Channel(ch), bytes.data(), bytes.size());
    };
    port.onRead = [&bridge](int ch, char *buffer, uint32_t length) {
        return int(bridge.read(SimBridge::Channel(ch), buffer, length));
    };
    port.onPurge = [&bridge](unsigned) { bridge.purgeAll(); };
}
