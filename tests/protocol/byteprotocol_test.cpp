// The fixed-length exchange of the byte-frame protocols: purge, send, wait for exactly the
// reply length within m_timeout per byte, retry.
#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "protocol/rosprotocol.h"
#include "sim/fake_port.h"

namespace {

using kvx::platform::ScopedVirtualClock;

struct Exchange {
    ScopedVirtualClock clock{0.01};
    FakePort port;
    CRosProtocol protocol{&port};
    Exchange()
    {
        port.open();
        const uint8_t frame[3] = {0xD4, 0x00, 0x2C};
        protocol.m_frame.append(frame, 3);
    }
    size_t writes() { return port.channel(FakePort::Main).writes.size(); }
};

TEST(ByteProtocolAppendLRC, AppendsTheLrcOfTheWholeFrame)
{
    FakePort port;
    CRosProtocol p(&port);
    const uint8_t frame[3] = {0x01, 0x02, 0x03};
    p.m_frame.append(frame, 3);
    p.appendLRC();
    ASSERT_EQ(p.m_frame.length(), 4u);
    EXPECT_EQ(p.m_frame.at(3), 0xFA);
}

TEST(ByteProtocolExchange, EmptyFrameAndNoTriesTouchNothing)
{
    Exchange x;
    uint8_t reply[4] = {9, 9, 9, 9};
    x.protocol.m_frame.clear();
    EXPECT_FALSE(x.protocol.SendAndGetResponse(reply, 4, 0));
    EXPECT_EQ(reply[0], 9);
    EXPECT_TRUE(x.port.purges.empty());
    EXPECT_EQ(x.writes(), 0u);

    Exchange y;
    y.protocol.m_tryCount = 0;
    EXPECT_TRUE(y.protocol.SendAndGetResponse(reply, 4, 0));
    EXPECT_EQ(reply[0], 0);  // zeroed, nothing sent
    EXPECT_EQ(y.writes(), 0u);
}

TEST(ByteProtocolExchange, NoReplyLengthMeansOneWriteAndNoRead)
{
    Exchange x;
    EXPECT_TRUE(x.protocol.SendAndGetResponse(nullptr, 0, 0));
    EXPECT_EQ(x.writes(), 1u);
    EXPECT_EQ(x.port.purges, (std::vector<unsigned>{3}));
    EXPECT_EQ(x.port.channel(FakePort::Main).readCalls, 0u);
}

TEST(ByteProtocolExchange, ASilentDeviceIsAskedTryCountTimesThenTimesOut)
{
    Exchange x;
    uint8_t reply[4];
    const double start = x.clock->peekMs();
    EXPECT_FALSE(x.protocol.SendAndGetResponse(reply, 4, 5));
    EXPECT_EQ(x.writes(), 3u);
    EXPECT_EQ(x.port.purges.size(), 3u);
    // Each attempt waits m_timeout x 4 + 5 = 45 ms.
    EXPECT_GE(x.clock->peekMs() - start, 3 * 45.0);
    EXPECT_LT(x.clock->peekMs() - start, 3 * 45.0 + 10);
    const CIoError &e = x.protocol.m_error;
    EXPECT_EQ(e.m_code, 10);
    EXPECT_EQ(e.m_message, "Accept response timeout!");
    EXPECT_EQ(e.m_detail, "A total of 4 bytes needs to be received, but only 0 are received\n");
    EXPECT_EQ(e.m_sendCommands, "0xd4 0x00 0x2c ");
    EXPECT_EQ(e.m_icResponse, "");
    EXPECT_NE(e.m_sourceCode.find("_GetResponse"), std::string::npos);
}

TEST(ByteProtocolExchange, ReplyInPiecesWithinTheDeadlineCompletes)
{
    Exchange x;
    FakePort::Reply r;
    r.bytes = "\x01\x02\x03\x04";
    r.splitAt = {2};
    r.gapMs = 20;  // within 40 ms
    x.port.queueReply(r);
    uint8_t reply[4] = {};
    EXPECT_TRUE(x.protocol.SendAndGetResponse(reply, 4, 0));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(reply), 4), "\x01\x02\x03\x04");
    EXPECT_EQ(x.writes(), 1u);
}

TEST(ByteProtocolExchange, APartialReplyIsRecordedAndTheNextAttemptSucceeds)
{
    Exchange x;
    FakePort::Reply partial;
    partial.bytes = "\xAA\xBB";
    x.port.queueReply(partial);
    x.port.queueReply(std::string("\x01\x02\x03\x04", 4));
    uint8_t reply[4] = {};
    EXPECT_TRUE(x.protocol.SendAndGetResponse(reply, 4, 0));
    EXPECT_EQ(x.writes(), 2u);
    EXPECT_EQ(reply[3], 0x04);
    // The first attempt's time-out stays in the record.
    EXPECT_EQ(x.protocol.m_error.m_code, 10);
    EXPECT_EQ(x.protocol.m_error.m_detail,
              "A total of 4 bytes needs to be received, but only 2 are received\n");
    EXPECT_EQ(x.protocol.m_error.m_icResponse, "0xaa 0xbb ");
}

TEST(ByteProtocolExchange, StaleBytesArePurgedBeforeTheRequest)
{
    Exchange x;
    x.port.deliver("STALE");
    x.port.queueReply(std::string("GOOD"));
    uint8_t reply[4] = {};
    EXPECT_TRUE(x.protocol.SendAndGetResponse(reply, 4, 0));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(reply), 4), "GOOD");
}

TEST(ByteProtocolExchange, AFailedWriteIsNotRetried)
{
    Exchange x;
    x.port.channel(FakePort::Main).writeResults = {1};
    EXPECT_FALSE(x.protocol.SendAndGetResponse(nullptr, 4, 0));
    EXPECT_EQ(x.writes(), 1u);
    EXPECT_EQ(x.protocol.m_error.m_code, 3);
}

TEST(ByteProtocolExchange, AWaitingReplyIsTakenEvenWithADeadlineOfZero)
{
    Exchange x;
    x.protocol.m_timeout = 0;
    x.protocol.m_revInterval = 0;
    x.port.queueReply(std::string("\x10", 1));
    uint8_t reply = 0;
    EXPECT_TRUE(x.protocol.SendAndGetResponse(&reply, 1, 0));
    EXPECT_EQ(reply, 0x10);
}

}  // namespace
