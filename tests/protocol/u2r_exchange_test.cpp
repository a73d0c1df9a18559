// The U2R exchange against the simulated bridge's U2R mode: how it waits, resends, drains and
// judges a reply, what it prints and what it leaves in the error record.
#include "protocol/u2rprotocol.h"

#include "u2r_fixture.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using kvx::sim::Bytes;
using kvx::sim::SimBridge;

namespace {

using U2R = U2RSetup<CU2RProtocol>;

// Read of one word at 0x18062610; the bridge holds 11 22 33 44 there.
const Bytes kRead = {0xD0, 0x05, 0x18, 0x06, 0x26, 0x10, 0x01, 0xD6};
const char *kReadHex = "0xd0 0x05 0x18 0x06 0x26 0x10 0x01 0xd6 ";

bool exchange(U2R &s, Bytes &payload, bool whole = false)
{
    s.protocol.m_frame.clear();
    s.protocol.m_frame.append(kRead.data(), uint32_t(kRead.size()));
    s.bridge.setWord(0x18062610, 0x11223344);
    CFrameBuffer reply;
    reply.append(uint8_t(0x99));  // a failure must empty it
    const bool ok = s.protocol.sendAndAcceptBytesCmdV2(0xD0, reply, 0, whole);
    payload.assign(reply.data(), reply.data() + reply.length());
    return ok;
}

int sends(const SimBridge &b)
{
    int n = 0;
    for (const auto &r : b.requests())
        n += r.command() == 0xD0;
    return n;
}

// Each printed line must match its pattern, in order.
void expectLines(const std::vector<std::string> &out, const std::vector<std::string> &patterns)
{
    ASSERT_EQ(out.size(), patterns.size()) << testing::PrintToString(out);
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_TRUE(QRegularExpression(QString::fromStdString("^" + patterns[i] + "$"))
                        .match(QString::fromStdString(out[i]))
                        .hasMatch())
            << out[i] << " against " << patterns[i];
}

}  // namespace

TEST(U2RExchange, FailureMatrix)
{
    struct Case {
        const char *name;
        SimBridge::Fault fault;
        int code;
        int sends;
        int purges;
        std::string detail;
        std::string icResponse;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"silence",
         SimBridge::Fault::Silence,
         10,
         3,
         3,
         "A total of 16 bytes needs to be received, but only 0 are received",
         "",
         // Nothing received: each attempt waits half as long as the one before, whole ms.
         {R"(\*\[used\]:50[0-9],\[timeout\]:500)", "fReSend: 1",
          R"(\*\[used\]:25[0-9],\[timeout\]:250)", "fReSend: 1",
          R"(\*\[used\]:12[0-9],\[timeout\]:125)", "fReSend: 1"}},
        {"wrong first byte",
         SimBridge::Fault::WrongFirstByte,
         12,
         3,
         3 + 2 * 501,
         "The repsonse byte 0 is wrong",
         "0x85 0x04 0x11 0x22 0x33 0x44 0xcd ",
         {}},
        {"kernel error",
         SimBridge::Fault::Kernel,
         15,
         1,
         1,
         "Kernel error. Error code:0x07",
         "0x2f 0x01 0x07 0xc9 ",
         {}},
        {"bad LRC",
         SimBridge::Fault::BadLrc,
         16,
         1,
         1,
         "LRC wrong. The response lrc is 0x83. But calculate lrc is 0x82",
         "0xd0 0x04 0x11 0x22 0x33 0x44 0x83 ",
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        U2R s;
        failEveryReply(s.bridge, c.fault);
        s.protocol.m_error.m_message = "earlier";
        testing::internal::CaptureStdout();
        Bytes payload;
        EXPECT_FALSE(exchange(s, payload));
        expectLines(lines(testing::internal::GetCapturedStdout()), c.lines);
        const CIoError &e = s.protocol.m_error;
        EXPECT_EQ(e.m_code, c.code);
        EXPECT_EQ(e.m_detail, c.detail);
        EXPECT_EQ(e.m_sendCommands, kReadHex);
        EXPECT_EQ(e.m_icResponse, c.icResponse);
        // A wrong first byte keeps the message; the other failures clear the record first.
        EXPECT_EQ(e.m_message, c.code == 12   ? "earlier"
                               : c.code == 10 ? "Accept response timeout!"
                                              : "");
        EXPECT_NE(e.m_sourceCode.find(
                      "\tmodules/system/io/protocol/u2rprotocol.cpp\tsendAndAcceptBytesCmdV2\n"),
                  std::string::npos)
            << e.m_sourceCode;
        EXPECT_EQ(sends(s.bridge), c.sends);
        EXPECT_EQ(s.bridge.purgeCount(SimBridge::Command), c.purges);
        EXPECT_TRUE(payload.empty());
    }
}

// Three bytes of a seven-byte reply arrive: the first limit doubles and the wait goes on, the
// second doubling passes 1999 and the request goes out again, the next attempt starting from
// the doubled limit.
TEST(U2RExchange, APartialReplyDoublesTheLimitBeforeItResends)
{
    U2R s;
    SimBridge::Plan partial;
    partial.pieces = {3};
    partial.gapMs = 1e9;  // the rest never comes
    s.bridge.setDefaultPlan(partial);
    testing::internal::CaptureStdout();
    Bytes payload;
    EXPECT_FALSE(exchange(s, payload));
    expectLines(lines(testing::internal::GetCapturedStdout()),
                {R"(\*\[used\]:50[0-9],\[timeout\]:500)", "fReSend: 0",
                 R"(\*\[used\]:100[0-9],\[timeout\]:1000)", "fReSend: 1",
                 R"(\*\[used\]:200[0-9],\[timeout\]:2000)", "fReSend: 1",
                 R"(\*\[used\]:400[0-9],\[timeout\]:4000)", "fReSend: 1"});
    EXPECT_EQ(s.protocol.m_error.m_code, 10);
    EXPECT_EQ(s.protocol.m_error.m_detail,
              "A total of 7 bytes needs to be received, but only 3 are received");
    EXPECT_EQ(s.protocol.m_error.m_icResponse, "0xd0 0x04 0x11 ");
    EXPECT_EQ(sends(s.bridge), 3);
}

TEST(U2RExchange, SucceedsOnALaterAttemptAfterTheDrain)
{
    U2R s;
    s.bridge.queueFault(SimBridge::Fault::Silence);
    const double start = s.clock->peekMs();
    testing::internal::CaptureStdout();
    Bytes payload;
    EXPECT_TRUE(exchange(s, payload));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(payload, (Bytes{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(sends(s.bridge), 2);
    // The silent attempt's 500 ms, then 501 passes of read, purge and 1 ms before the judge.
    EXPECT_GE(s.clock->peekMs() - start, 500.0 + 501.0);
    EXPECT_EQ(s.bridge.purgeCount(SimBridge::Command), 2 + 501);
}

TEST(U2RExchange, TrailingBytesInTheSameReadAreDropped)
{
    for (bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "whole frame" : "payload");
        U2R s;
        SimBridge::Plan plan;
        plan.trailing = {0xAA, 0xBB, 0xCC};
        s.bridge.queuePlan(plan);
        Bytes payload;
        EXPECT_TRUE(exchange(s, payload, whole));
        const Bytes expected = whole ? Bytes{0xD0, 0x04, 0x11, 0x22, 0x33, 0x44, 0x82}
                                     : Bytes{0x11, 0x22, 0x33, 0x44};
        EXPECT_EQ(payload, expected);
        EXPECT_EQ(sends(s.bridge), 1);
    }
}

TEST(U2RExchange, TryCountZeroSendsNothing)
{
    U2R s;
    s.protocol.m_tryCount = 0;
    Bytes payload;
    EXPECT_FALSE(exchange(s, payload));
    EXPECT_EQ(s.protocol.m_error.m_code, 2);
    EXPECT_EQ(s.protocol.m_error.m_detail, "try_count is 0: the request was not sent");
    EXPECT_NE(s.protocol.m_error.m_sourceCode.find("u2rprotocol.cpp\tsendAndAcceptBytesCmdV2"),
              std::string::npos);
    EXPECT_TRUE(s.bridge.requests().empty());
    EXPECT_TRUE(payload.empty());

    // An empty frame buffer returns at once and leaves the record alone.
    s.protocol.m_tryCount = 3;
    s.protocol.m_error.clear();
    s.protocol.m_frame.clear();
    CFrameBuffer reply;
    EXPECT_FALSE(s.protocol.sendAndAcceptBytesCmdV2(0xD0, reply, 0, false));
    EXPECT_EQ(s.protocol.m_error.m_code, 0);
    EXPECT_TRUE(s.bridge.requests().empty());
}
