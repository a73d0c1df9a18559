// The facade's forwarders of the version-2 services reach the simulated bridge through the
// carrier, as the exported functions use them.
#include <gtest/gtest.h>

#include <string>

#include "facade/ioinstance.h"
#include "platform/clock.h"
#include "protocol/iodmastatus.h"
#include "sim/bridge_port.h"

TEST(FacadeServices, OneForwarderOfEachServiceReachesTheBridge)
{
    kvx::platform::ScopedVirtualClock clock;
    CIoInstance io("services-bridge");
    kvx::sim::SimBridge bridge;
    installBridgeCarrier(io, bridge);
    ASSERT_TRUE(io.openPort());

    // Target commands.
    bridge.setWord(0x40, 0x01020304);
    uint32_t word = 0;
    EXPECT_TRUE(io.readTargetWords(3, 0x40, &word, 1));
    EXPECT_EQ(word, 0x01020304u);

    // Bus monitor: a negative count of the facade is refused before anything is sent.
    const uint32_t address = 0x40;
    EXPECT_TRUE(io.StartBusMonitor(&address, 1));
    uint32_t watched = 0;
    EXPECT_TRUE(io.StopBusMonitor(&watched, 1));
    EXPECT_EQ(watched, 0x01020304u);
    const size_t sent = bridge.requests().size();
    EXPECT_FALSE(io.StopBusMonitor(&watched, -1));
    EXPECT_EQ(bridge.requests().size(), sent);

    // DMA status: the facade hands out the protocol's tree.
    bridge.setServicePayload(0xF8, {0x01, 0x01, 0x02, 0x01, 0x03, 0x00, 0x00, 0x00, 0x2A});
    CIoDMAStatus *tree = io.getDMAStatus(0, 0, 0);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->m_ips.count(1), 1u);

    // Chip services.
    EXPECT_EQ(io.query_set_info(0), "V2");

    // Device files.
    bridge.setFile("/cfg/a.bin", kvx::sim::Bytes(5000, 7));
    EXPECT_EQ(io.getFileSize("/cfg/a.bin"), 5000u);

    std::string commands;
    for (const auto &r : bridge.requests())
        commands += std::to_string(r.command()) + " ";
    EXPECT_EQ(commands, "204 214 215 248 194 203 203 ");
    EXPECT_TRUE(bridge.requestErrors().empty());
}
