// Device commands through the carrier against the simulated bridge: request frames on the
// three channels, the reply data and its bounds, and the carrier's own retrying exchange.
#include "protocol/roskvq5116protocol.h"

#include "rosv2_fixture.h"
#include "sim/qt_log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>

using kvx::sim::Bytes;
using kvx::sim::SimBridge;

namespace {

using Carrier = BridgeSetup<CRosKVQ5116Protocol>;

enum Channel { Command, Extra, ExtraI2C };

Bytes block(uint32_t number, const Bytes &request)
{
    Bytes b(4 + request.size());
    for (size_t i = 0; i < 4; ++i)
        b[i] = uint8_t(number >> (8 * i));
    std::copy(request.begin(), request.end(), b.begin() + 4);
    return b;
}

int32_t send(Carrier &s, Channel ch, const Bytes &data, uint8_t *reply, uint32_t capacity,
             uint32_t cls = 1)
{
    const uint16_t n = uint16_t(data.size());
    switch (ch) {
    case Extra:
        return s.protocol.sendI2CATCommand(data.data(), n, reply, capacity, cls);
    case ExtraI2C:
        return s.protocol.sendI2CExtraATCommand(data.data(), n, reply, capacity, cls);
    default:
        return s.protocol.sendATCommand(data.data(), n, reply, capacity, cls);
    }
}

Bytes sequence(size_t n, uint8_t first = 1)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(first + i);
    return b;
}

}  // namespace

TEST(Kvq5116Carrier, RequestFramesInBothLengthForms)
{
    struct Case {
        const char *name;
        uint32_t cls;
        Bytes request;
        Bytes head;  // the frame's first four bytes
        size_t size;
    };
    const Case cases[] = {
        {"the example", 1, {0x01}, {0xA1, 0x07, 0x00, 0x00}, 10},
        {"class 0", 0, {}, {0xA0, 0x06, 0x00, 0x00}, 9},
        {"class 2", 2, {}, {0xA2, 0x06, 0x00, 0x00}, 9},
        {"125-byte block, one-byte form", 1, Bytes(121, 0x5A), {0xA1, 0x7F, 0x00, 0x00}, 130},
        {"127-byte block, two-byte form", 1, Bytes(123, 0x5A), {0xA1, 0x80, 0x80, 0x00}, 132},
        {"128 request bytes", 1, Bytes(128, 0x5A), {0xA1, 0x80, 0x85, 0x00}, 137},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Carrier s;
        s.bridge.setReply(c.cls, 3, {0x42});
        uint8_t reply[512] = {};
        EXPECT_EQ(send(s, Command, block(3, c.request), reply, sizeof reply, c.cls), 1);
        EXPECT_EQ(reply[0], 0x42);
        const std::vector<Bytes> frames = s.frames();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(Bytes(frames[0].begin(), frames[0].begin() + 4), c.head);
        EXPECT_EQ(frames[0].size(), c.size);
        EXPECT_EQ(frames[0], SimBridge::deviceRequest(c.cls, 3, c.request));
        EXPECT_TRUE(s.bridge.requestErrors().empty());
    }
    Carrier s;
    uint8_t reply[4];
    send(s, Command, block(3, {0x01}), reply, sizeof reply);
    EXPECT_EQ(s.frames()[0], (Bytes{0xA1, 0x07, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x54}));
}

TEST(Kvq5116Carrier, ResultFollowsTheReplyPayloadLength)
{
    struct Case {
        size_t payload;
        int32_t result;
        size_t skip;  // fill bytes before the reply data
    };
    const Case cases[] = {{0, 0, 0}, {1, -1, 0},    {2, 0, 0},
                          {3, 1, 2}, {127, 125, 2}, {128, 127, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.payload);
        Carrier s;
        const Bytes payload = sequence(c.payload);
        s.bridge.setRawPayload(1, 9, payload);
        uint8_t reply[512];
        std::fill(reply, reply + sizeof reply, 0xEE);
        EXPECT_EQ(send(s, Command, block(9, {}), reply, sizeof reply), c.result);
        if (c.result > 0) {
            EXPECT_EQ(Bytes(reply, reply + c.result),
                      Bytes(payload.begin() + c.skip, payload.end()));
        }
        EXPECT_EQ(reply[c.result > 0 ? c.result : 0], 0xEE) << "nothing beyond the reply data";
    }
}

TEST(Kvq5116Carrier, ReplyDataLongerThanTheBufferFailsTheCommand)
{
    Carrier s;
    s.bridge.setReply(1, 5, sequence(10));
    uint8_t reply[16];
    std::fill(reply, reply + sizeof reply, 0xEE);
    EXPECT_EQ(send(s, Command, block(5, {}), reply, 4), -1);
    EXPECT_EQ(Bytes(reply, reply + 16), Bytes(16, 0xEE)) << "nothing written";
    const CIoError &e = s.protocol.m_error;
    EXPECT_EQ(e.m_code, 2);
    EXPECT_EQ(e.m_message, "Reply data of 10 bytes exceeds the reply buffer of 4 bytes");
    EXPECT_EQ(e.m_sendCommands, "0xa1 0x06 0x00 0x00 0x05 0x00 0x00 0x00 0x54 ");
    EXPECT_EQ(e.m_icResponse,
              CIoError::hexText(
                  SimBridge::frame(0xA1, SimBridge::deviceReplyPayload(sequence(10))).data(), 15));
    EXPECT_EQ(send(s, Command, block(5, {}), reply, 10), 10) << "exactly the capacity fits";
    EXPECT_EQ(send(s, Command, block(5, {}), nullptr, 10), -1) << "no buffer holds nothing";
}

TEST(Kvq5116Carrier, RefusesBlocksThatHaveNoFrameAndSendsNothing)
{
    struct Case {
        const char *name;
        Channel ch;
        size_t length;
    };
    const Case cases[] = {
        {"126 bytes fit neither length form", Command, 126},
        {"the length would spill into bit 15", Command, 32767},
        // Cutting to the channel's size would drop the LRC.
        {"longer than the extra channel's 150 bytes", Extra, 146},
        {"longer than the extra I2C channel's 525 bytes", ExtraI2C, 521},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Carrier s;
        uint8_t reply[16];
        EXPECT_EQ(send(s, c.ch, Bytes(c.length, 0), reply, sizeof reply), -1);
        EXPECT_EQ(s.protocol.m_error.m_code, 2);
        EXPECT_FALSE(s.protocol.m_error.m_message.empty());
        EXPECT_TRUE(s.bridge.requests().empty());
        EXPECT_TRUE(s.port.written(c.ch).empty());
    }
    Carrier s;
    uint8_t reply[16];
    EXPECT_EQ(s.protocol.sendATCommand(nullptr, 8, reply, sizeof reply, 1), -1);
    EXPECT_EQ(s.protocol.m_error.m_code, 2);
    // The largest blocks that do fit go out.
    EXPECT_EQ(send(s, Extra, Bytes(145, 0), reply, sizeof reply), 0);
    EXPECT_EQ(send(s, ExtraI2C, Bytes(520, 0), reply, sizeof reply), 0);
    EXPECT_TRUE(s.bridge.requestErrors().empty());
}

TEST(Kvq5116Carrier, ExtraChannelsSendFixedFilledFrames)
{
    struct Case {
        Channel ch;
        size_t size;
    };
    for (const Case c : {Case{Extra, 150}, Case{ExtraI2C, 525}}) {
        SCOPED_TRACE(c.size);
        Carrier s;
        s.protocol.setSendPacketSize(8192);  // as on the extension unit
        s.bridge.setReply(2, 0x0102, {0x77, 0x88});
        uint8_t reply[8] = {};
        const Bytes data = block(0x0102, Bytes(11, 0x33));  // a 20-byte frame
        ASSERT_EQ(send(s, c.ch, data, reply, sizeof reply, 2), 2);
        EXPECT_EQ(Bytes(reply, reply + 2), (Bytes{0x77, 0x88}));
        EXPECT_EQ(s.bridge.writeSizes(SimBridge::Channel(c.ch)), std::vector<size_t>{c.size});
        EXPECT_TRUE(s.port.written(Command).empty());
        const std::vector<Bytes> frames = s.frames();
        ASSERT_EQ(frames.size(), 1u);
        Bytes expected = SimBridge::deviceRequest(2, 0x0102, Bytes(11, 0x33));
        ASSERT_EQ(expected.size(), 20u);
        expected.resize(c.size, 0);
        EXPECT_EQ(frames[0], expected);
        ASSERT_EQ(s.bridge.deviceCommands().size(), 1u);
        EXPECT_EQ(s.bridge.deviceCommands()[0].channel, SimBridge::Channel(c.ch));
    }
}

TEST(Kvq5116Carrier, FailureMatrixOnTheCommandChannel)
{
    struct Case {
        const char *name;
        SimBridge::Fault fault;
        int code;
        int sends;
        std::string detail;
        std::string icResponse;
        std::vector<std::string> stdoutLines;
        std::vector<std::string> critical;  // prefixes of the logged lines, in order
    };
    const Case cases[] = {
        {"time-out",
         SimBridge::Fault::Silence,
         10,
         3,
         "A total of 16 bytes needs to be received, but only 0 are received",
         "",
         {"*[used]:2000,[timeout]:2000", "*[used]:2000,[timeout]:2000",
          "*[used]:2000,[timeout]:2000"},
         {"[_SendAndAcceptBytes]Retry count...[2]", "[_SendAndAcceptBytes]Retry count...[3]"}},
        {"wrong first byte",
         SimBridge::Fault::WrongFirstByte,
         12,
         3,
         "The repsonse byte 0 is wrong",
         "0xf4 0x03 0x00 0x00 0x42 0xc7 ",
         {},
         {"[Pure]Elpased:", "[_SendAndAcceptBytes]Retry count...[2]",
          "[Pure]Elpased:", "[_SendAndAcceptBytes]Retry count...[3]"}},
        {"kernel error",
         SimBridge::Fault::Kernel,
         15,
         1,
         "Kernel error. Error code:0x07",
         "0x5e 0x01 0x07 0x9a ",
         {},
         {}},
        {"bad LRC",
         SimBridge::Fault::BadLrc,
         16,
         1,
         "LRC wrong. The response lrc is 0x1b. But calculate lrc is 0x1a",
         "0xa1 0x03 0x00 0x00 0x42 0x1b ",
         {},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Carrier s;
        s.bridge.setReply(1, 3, {0x42});
        failEveryReply(s.bridge, c.fault);
        QtLogCapture log;
        testing::internal::CaptureStdout();
        uint8_t reply[16];
        EXPECT_EQ(send(s, Command, block(3, {0x01}), reply, sizeof reply), -1);
        EXPECT_EQ(lines(testing::internal::GetCapturedStdout()), c.stdoutLines);
        const CIoError &e = s.protocol.m_error;
        EXPECT_EQ(e.m_code, c.code);
        EXPECT_EQ(e.m_message, "Send AT command failed!");
        EXPECT_EQ(e.m_detail, c.detail);
        EXPECT_EQ(e.m_sendCommands, "0xa1 0x07 0x00 0x00 0x03 0x00 0x00 0x00 0x01 0x54 ");
        EXPECT_EQ(e.m_icResponse, c.icResponse);
        EXPECT_NE(e.m_sourceCode.find("roskvq5116protocol.cpp\t_SendAndAcceptBytes\nBuild Time:"),
                  std::string::npos)
            << e.m_sourceCode;
        EXPECT_EQ(int(s.bridge.deviceCommands().size()), c.sends);
        const std::vector<std::string> critical = log.texts(QtCriticalMsg);
        ASSERT_EQ(critical.size(), c.critical.size());
        for (size_t i = 0; i < critical.size(); ++i)
            EXPECT_EQ(critical[i].rfind(c.critical[i], 0), 0u) << critical[i];
        for (const QtLogCapture::Message &m : log.messages())
            EXPECT_EQ(m.category, "default");
    }
}

TEST(Kvq5116Carrier, ExtraChannelTextsCarryTheirPrefix)
{
    struct Case {
        Channel ch;
        SimBridge::Fault fault;
        std::string message;
        std::string detail;
        std::string operation;
    };
    const Case cases[] = {
        {Extra, SimBridge::Fault::Silence, "sendI2CATCommand:Send AT command failed!",
         "extraSendAndAcceptBytes:A total of 16 bytes needs to be received, but only 0 are "
         "received",
         "_extraSendAndAcceptBytes"},
        {Extra, SimBridge::Fault::WrongFirstByte, "sendI2CATCommand:Send AT command failed!",
         "extraSendAndAcceptBytes:The repsonse byte 0 is wrong", "_extraSendAndAcceptBytes"},
        {ExtraI2C, SimBridge::Fault::Kernel, "sendI2CExtraATCommand:Send AT command failed!",
         "extraI2CSendAndAcceptBytes:Kernel error. Error code:0x07", "_extraI2CSendAndAcceptBytes"},
        {ExtraI2C, SimBridge::Fault::BadLrc, "sendI2CExtraATCommand:Send AT command failed!",
         "extraI2CSendAndAcceptBytes:LRC wrong. The response lrc is 0x5d. But calculate lrc is "
         "0x5c",
         "_extraI2CSendAndAcceptBytes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.detail);
        Carrier s;
        s.protocol.m_tryCount = 2;
        failEveryReply(s.bridge, c.fault);
        QtLogCapture log;
        testing::internal::CaptureStdout();
        uint8_t reply[16];
        EXPECT_EQ(send(s, c.ch, block(7, {}), reply, sizeof reply, 2), -1);
        const std::vector<std::string> out = lines(testing::internal::GetCapturedStdout());
        const CIoError &e = s.protocol.m_error;
        EXPECT_EQ(e.m_message, c.message);
        EXPECT_EQ(e.m_detail, c.detail);
        EXPECT_NE(e.m_sourceCode.find("\t" + c.operation + "\n"), std::string::npos);
        const bool retried =
            c.fault == SimBridge::Fault::Silence || c.fault == SimBridge::Fault::WrongFirstByte;
        const std::vector<std::string> critical = log.texts(QtCriticalMsg);
        if (retried) {
            const std::string prefix = c.detail.substr(0, c.detail.find(':') + 1);
            EXPECT_NE(std::find(critical.begin(), critical.end(),
                                prefix + "[" + c.operation + "]Retry count...[2]"),
                      critical.end());
            if (c.fault == SimBridge::Fault::WrongFirstByte) {
                ASSERT_FALSE(critical.empty());
                EXPECT_EQ(critical[0].rfind(prefix + "[Pure]Elpased:", 0), 0u) << critical[0];
            } else {
                // The standard-output line carries no prefix.
                ASSERT_EQ(out.size(), 2u);
                EXPECT_EQ(out[0], "*[used]:2000,[timeout]:2000");
            }
        } else {
            EXPECT_TRUE(critical.empty());
        }
        EXPECT_EQ(int(s.bridge.deviceCommands().size()), retried ? 2 : 1);
    }
}

TEST(Kvq5116Carrier, CollectsRepliesInPiecesAndIgnoresWhatFollows)
{
    struct Case {
        const char *name;
        size_t replyData;
        std::vector<size_t> pieces;
        Bytes trailing;
    };
    const Case cases[] = {
        {"one byte, two, then the rest", 4, {1, 2}, {}},
        {"two-byte header split after its first byte", 200, {1, 1}, {}},
        {"a 5-byte reply with more bytes in the same read", 1, {}, Bytes(20, 0xEE)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Carrier s;
        s.bridge.setReply(1, 4, sequence(c.replyData, 0x10));
        SimBridge::Plan plan;
        plan.pieces = c.pieces;
        plan.trailing = c.trailing;
        s.bridge.queuePlan(plan);
        uint8_t reply[512] = {};
        ASSERT_EQ(send(s, Command, block(4, {}), reply, sizeof reply), int32_t(c.replyData));
        EXPECT_EQ(Bytes(reply, reply + c.replyData), sequence(c.replyData, 0x10));
        EXPECT_EQ(s.bridge.deviceCommands().size(), 1u);
    }
}

TEST(Kvq5116Carrier, ALateReplyDoesNotReachTheNextCommand)
{
    Carrier s;
    uint8_t counter = 0;
    s.bridge.setHandler(1, 6, [&counter](SimBridge &, const SimBridge::DeviceCommand &) {
        return Bytes{++counter};
    });
    SimBridge::Plan late;
    late.delayMs = 2300;
    s.bridge.queuePlan(late);
    testing::internal::CaptureStdout();
    uint8_t reply[4] = {};
    // The first try times out at 2000 ms; the second gets the reply to its own request.
    ASSERT_EQ(send(s, Command, block(6, {}), reply, sizeof reply), 1);
    EXPECT_EQ(reply[0], 2);
    EXPECT_EQ(s.bridge.deviceCommands().size(), 2u);
    s.clock->advance(500);  // the first reply arrives now, stale
    ASSERT_EQ(send(s, Command, block(6, {}), reply, sizeof reply), 1);
    EXPECT_EQ(reply[0], 3) << "the purge before the send dropped the stale reply";
    testing::internal::GetCapturedStdout();
}

TEST(Kvq5116Carrier, AnswerToATimedOutTryIsDrainedBeforeTheNextCommand)
{
    // The first send of A is answered 10 ms after its resend was; B follows at once and is
    // answered 50 ms late. Without the drain B would take A's first answer as its own.
    for (Channel ch : {Command, Extra, ExtraI2C}) {
        SCOPED_TRACE(ch);
        Carrier s;
        uint8_t counter = 0;
        s.bridge.setHandler(1, 6, [&counter](SimBridge &, const SimBridge::DeviceCommand &) {
            return Bytes{++counter};
        });
        SimBridge::Plan late;
        late.delayMs = 2010;
        s.bridge.queuePlan(late);
        s.bridge.queuePlan(SimBridge::Plan());
        SimBridge::Plan slow;
        slow.delayMs = 50;
        s.bridge.queuePlan(slow);
        QtLogCapture log;
        uint8_t a[4] = {}, b[4] = {};
        testing::internal::CaptureStdout();
        const int32_t resultA = send(s, ch, block(6, {}), a, sizeof a);
        const int32_t resultB = send(s, ch, block(6, {}), b, sizeof b);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(resultA, 1);
        EXPECT_EQ(a[0], 2);
        ASSERT_EQ(resultB, 1);
        EXPECT_EQ(b[0], 3) << "B got the answer to A's first send";
        const std::vector<std::string> critical = log.texts(QtCriticalMsg);
        ASSERT_EQ(critical.size(), 2u);  // the retry and the drain
        EXPECT_NE(critical[1].find("[Pure]Elpased:"), std::string::npos) << critical[1];

        // A command answered on its first try pays no drain.
        const double start = s.clock->peekMs();
        ASSERT_EQ(send(s, ch, block(6, {}), a, sizeof a), 1);
        EXPECT_EQ(a[0], 4);
        EXPECT_LT(s.clock->peekMs() - start, 5.0);
        EXPECT_EQ(log.texts(QtCriticalMsg).size(), 2u);
    }
}

TEST(Kvq5116Carrier, RegisterAccessRunsThroughTheCarriersExchange)
{
    Carrier s;
    s.bridge.setWord(0xB8062610, 0x0A0B0C0D);
    uint8_t bytes[4] = {};
    ASSERT_TRUE(s.protocol.readBytes(0x18062610, bytes, 4, 'D'));
    EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{0x0A, 0x0B, 0x0C, 0x0D}));

    // 2000 ms for every try and no retry pause: three silent tries take six seconds, which
    // the read reports as slow.
    failEveryReply(s.bridge, SimBridge::Fault::Silence);
    QtLogCapture log;
    testing::internal::CaptureStdout();
    const double start = s.clock->peekMs();
    EXPECT_FALSE(s.protocol.readBytes(0x18062610, bytes, 4, 'D'));
    const std::vector<std::string> out = lines(testing::internal::GetCapturedStdout());
    EXPECT_EQ(out, std::vector<std::string>(3, "*[used]:2000,[timeout]:2000"));
    EXPECT_GE(s.clock->peekMs() - start, 6000.0);
    EXPECT_LT(s.clock->peekMs() - start, 6100.0);
    EXPECT_EQ(s.protocol.m_error.m_message, "Read failed!");
    EXPECT_EQ(s.protocol.m_error.m_code, 10);
    const std::vector<std::string> critical = log.texts(QtCriticalMsg);
    ASSERT_FALSE(critical.empty());
    EXPECT_EQ(critical.back().rfind("[readBytes]Elapsed: 60", 0), 0u) << critical.back();
    EXPECT_EQ(critical.back().substr(critical.back().size() - 3), " ms");

    // stop uses the carrier's exchange too.
    s.bridge.clearPlans();
    EXPECT_TRUE(s.protocol.stop(0));
    EXPECT_TRUE(s.protocol.m_stopped);
}

TEST(Kvq5116Carrier, EmptyFrameBufferSendsNothing)
{
    Carrier s;
    s.protocol.m_frame.clear();
    s.protocol.m_error.m_code = 77;
    CFrameBuffer reply;
    EXPECT_FALSE(s.protocol._SendAndAcceptBytes(0xA1, reply, 0, false));
    EXPECT_FALSE(s.protocol._extraSendAndAcceptBytes(0xA1, reply, 0, false));
    EXPECT_FALSE(s.protocol._extraI2CSendAndAcceptBytes(0xA1, reply, 0, false));
    EXPECT_EQ(s.protocol.m_error.m_code, 77);
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_TRUE(s.port.written(ch).empty());
}

TEST(Kvq5116Carrier, SendFailuresAreNotRetried)
{
    for (Channel ch : {Command, Extra, ExtraI2C}) {
        SCOPED_TRACE(ch);
        Carrier s;
        s.port.channel(ch).writeResults.push_back(3);
        uint8_t reply[16];
        EXPECT_EQ(send(s, ch, block(3, {}), reply, sizeof reply), -1);
        EXPECT_EQ(s.protocol.m_error.m_code, 3);
        EXPECT_EQ(s.port.channel(ch).writes.size(), 1u);
        EXPECT_EQ(s.protocol.m_error.m_icResponse, "");
    }
}
