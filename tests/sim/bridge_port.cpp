#include "sim/bridge_port.h"

#include "facade/ioinstance.h"
#include "protocol/roskvq5116protocol.h"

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

FakePort *installBridgeCarrier(CIoInstance &io, kvx::sim::SimBridge &bridge)
{
    io.m_chipId = 54;
    auto *port = new FakePort;
    connectBridge(*port, bridge);
    io.m_port = port;
    auto *carrier = new CRosKVQ5116Protocol(port);
    carrier->setRunningAccess(true);
    carrier->m_chipStatus = 0;
    io.installProtocol(carrier, PROTOCOL_TYPE_36);
    return port;
}
