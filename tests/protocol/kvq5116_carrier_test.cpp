// Device commands through the carrier against the simulated bridge.
#include "protocol/roskvq5116protocol.h"

#include "rosv2_fixture.h"

#include <gtest/gtest.h>

using kvx::sim::Bytes;
using kvx::sim::SimBridge;

namespace {

using Carrier = BridgeSetup<CRosKVQ5116Protocol>;

Bytes block(uint32_t number, const Bytes &request)
{
    Bytes b = {uint8_t(number), uint8_t(number >> 8), uint8_t(number >> 16), uint8_t(number >> 24)};
    b.insert(b.end(), request.begin(), request.end());
    return b;
}

}  // namespace

TEST(Kvq5116Carrier, SendsTheDeviceCommandFrameAndCopiesTheReplyData)
{
    Carrier s;
    s.bridge.setReply(1, 3, {0x11, 0x22, 0x33});
    const Bytes data = block(3, {0x01});
    uint8_t reply[512] = {};
    EXPECT_EQ(s.protocol.sendATCommand(data.data(), uint16_t(data.size()), reply, sizeof reply, 1), 3);
    EXPECT_EQ(s.frames(), (std::vector<Bytes>{{0xA1, 0x07, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x54}}));
    EXPECT_EQ(Bytes(reply, reply + 4), (Bytes{0x11, 0x22, 0x33, 0x00}));
}
