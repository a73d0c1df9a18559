// The simulated bridge is the peer of most later tests, so its own codec is checked here against
// literal frames, never against the library's frame code.
#include "sim/sim_bridge.h"

#include "platform/clock.h"

#include <gtest/gtest.h>

using kvx::sim::Bytes;
using kvx::sim::SimBridge;

namespace {

Bytes readAll(SimBridge &b, SimBridge::Channel ch = SimBridge::Command)
{
    Bytes out;
    uint8_t buf[64];
    while (size_t n = b.read(ch, buf, sizeof buf))
        out.insert(out.end(), buf, buf + n);
    return out;
}

void send(SimBridge &b, const Bytes &bytes, SimBridge::Channel ch = SimBridge::Command)
{
    b.write(ch, bytes.data(), bytes.size());
}

}  // namespace

TEST(SimBridgeCodec, FramesMatchLiteralBytes)
{
    EXPECT_EQ(SimBridge::frame(0xD7, {}), (Bytes{0xD7, 0x00, 0x29}));
    const Bytes big = SimBridge::frame(0xD3, Bytes(130, 0));
    EXPECT_EQ(big[1], 0x80);
    EXPECT_EQ(big[2], 0x82);
    EXPECT_EQ(big.size(), 134u);
    EXPECT_EQ(SimBridge::deviceRequest(1, 3, {0x01}),
              (Bytes{0xA1, 0x07, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x54}));
    const Bytes longReq = SimBridge::deviceRequest(1, 3, Bytes(128, 0));
    EXPECT_EQ(Bytes(longReq.begin(), longReq.begin() + 4), (Bytes{0xA1, 0x80, 0x85, 0x00}));
    EXPECT_EQ(longReq.size(), 137u);
    EXPECT_EQ(SimBridge::lrc(nullptr, 0), 0);
}

TEST(SimBridge, AnswersRegisterReadAndWriteFromBigEndianMemory)
{
    SimBridge b;
    b.setWord(0xB8062610, 0x11223344);
    send(b, {0xD0, 0x05, 0xB8, 0x06, 0x26, 0x10, 0x02, 0x35});
    EXPECT_EQ(readAll(b), (Bytes{0xD0, 0x08, 0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0, 0x7E}));
    send(b, {0xD1, 0x08, 0xB8, 0x06, 0x26, 0x14, 0xDE, 0xAD, 0xBE, 0xEF, 0xF7});
    EXPECT_EQ(readAll(b), (Bytes{0xD1, 0x00, 0x2F}));
    EXPECT_EQ(b.word(0xB8062614), 0xDEADBEEFu);
    EXPECT_TRUE(b.requestErrors().empty());
}

TEST(SimBridge, ReassemblesSplitRequestsAndAnswersDeviceCommands)
{
    SimBridge b;
    b.setReply(1, 3, {0x42});
    const Bytes req = SimBridge::deviceRequest(1, 3, {0x01});
    send(b, Bytes(req.begin(), req.begin() + 1));
    send(b, Bytes(req.begin() + 1, req.end()));
    EXPECT_EQ(readAll(b), (Bytes{0xA1, 0x03, 0x00, 0x00, 0x42, 0x1A}));
    ASSERT_EQ(b.deviceCommands().size(), 1u);
    EXPECT_EQ(b.deviceCommands()[0].number, 3u);
    EXPECT_EQ(b.deviceCommands()[0].request, Bytes{0x01});
}

TEST(SimBridge, ExtraChannelTakesFixedBlocks)
{
    SimBridge b;
    Bytes block = SimBridge::deviceRequest(2, 7, {});
    block.resize(SimBridge::kExtraBlock, 0);
    send(b, Bytes(block.begin(), block.begin() + 100), SimBridge::Extra);
    EXPECT_TRUE(b.deviceCommands().empty());
    send(b, Bytes(block.begin() + 100, block.end()), SimBridge::Extra);
    ASSERT_EQ(b.deviceCommands().size(), 1u);
    EXPECT_EQ(b.deviceCommands()[0].commandClass, 2u);
    EXPECT_EQ(readAll(b, SimBridge::Extra), (Bytes{0xA2, 0x02, 0x00, 0x00, 0x5C}));
    EXPECT_TRUE(readAll(b, SimBridge::Command).empty());
}

TEST(SimBridge, FaultKnobsShapeTheReply)
{
    kvx::platform::ScopedVirtualClock clock;
    SimBridge b;
    const Bytes stop = {0xC0, 0x01, 0x01, 0x3E};

    SimBridge::Plan split;
    split.pieces = {1, 2};
    split.trailing = {0xEE};
    b.queuePlan(split);
    send(b, stop);
    uint8_t buf[16];
    EXPECT_EQ(b.read(SimBridge::Command, buf, 16), 1u);
    EXPECT_EQ(b.read(SimBridge::Command, buf, 16), 2u);
    EXPECT_EQ(b.read(SimBridge::Command, buf, 16), 1u);  // the rest: the trailing byte
    EXPECT_EQ(buf[0], 0xEE);

    b.queueFault(SimBridge::Fault::Kernel);
    b.queueFault(SimBridge::Fault::WrongFirstByte);
    b.queueFault(SimBridge::Fault::BadLrc);
    b.queueFault(SimBridge::Fault::Silence);
    send(b, stop);
    EXPECT_EQ(readAll(b), (Bytes{0x3F, 0x01, 0x07, 0xB9}));
    send(b, stop);
    EXPECT_EQ(readAll(b)[0], 0xC0 ^ 0x55);
    send(b, stop);
    EXPECT_EQ(readAll(b), (Bytes{0xC0, 0x00, 0x41}));
    send(b, stop);
    EXPECT_TRUE(readAll(b).empty());

    // A late reply is in flight: a purge before it is due does not drop it.
    SimBridge::Plan late;
    late.delayMs = 2500;
    b.queuePlan(late);
    send(b, stop);
    b.purge(SimBridge::Command);
    clock->advance(2000);
    EXPECT_TRUE(readAll(b).empty());
    clock->advance(600);
    EXPECT_EQ(readAll(b), (Bytes{0xC0, 0x00, 0x40}));
    EXPECT_TRUE(b.stopped());
    EXPECT_EQ(b.lastStopMode(), 1);
}
