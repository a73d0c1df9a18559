// The two version-2 exchanges against the simulated bridge: how they wait, retry, drain and
// judge a reply, and what they leave in the error record.
#include "protocol/roscmdv2protocol.h"

#include "rosv2_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

using kvx::sim::Bytes;
using kvx::sim::SimBridge;

namespace {

using V2 = BridgeSetup<CRosCmdV2Protocol>;

// Read of one word at 0xB8062610; the bridge holds 11 22 33 44 there.
const Bytes kRead = {0xD0, 0x05, 0xB8, 0x06, 0x26, 0x10, 0x01, 0x36};
const char *kReadHex = "0xd0 0x05 0xb8 0x06 0x26 0x10 0x01 0x36 ";

void load(CByteProtocol &p, const Bytes &frame)
{
    p.m_frame.clear();
    p.m_frame.append(frame.data(), uint32_t(frame.size()));
}

int sends(const SimBridge &b, uint8_t cmd)
{
    int n = 0;
    for (const auto &r : b.requests())
        n += r.command() == cmd;
    return n;
}

enum class Form { CallerBuffer, FrameBuffer };

// Runs one exchange of kRead; payload receives what it delivered.
bool exchange(V2 &s, Form form, Bytes &payload)
{
    load(s.protocol, kRead);
    s.bridge.setWord(0xB8062610, 0x11223344);
    if (form == Form::CallerBuffer) {
        uint8_t reply[4];
        uint32_t length = sizeof reply;
        const bool ok = s.protocol._SendAndAcceptBytes(0xD0, reply, &length, 0, false);
        payload.assign(reply, reply + (ok ? length : 0));
        return ok;
    }
    CFrameBuffer reply;
    const bool ok = s.protocol._SendAndAcceptBytes(0xD0, reply, 0, false);
    payload.assign(reply.data(), reply.data() + reply.length());
    return ok;
}

}  // namespace

TEST(RosV2Exchange, FailureMatrix)
{
    struct Case {
        const char *name;
        Form form;
        SimBridge::Fault fault;
        int code;
        int sends;
        int purges;  // the frame-buffer form drains with 501 purges after a wrong first byte
        std::string detail;
        std::string icResponse;
        // The time limits printed at each time-out, in order.
        std::vector<std::string> timeouts;
    };
    const std::string wrongReply = "0x85 0x04 0x11 0x22 0x33 0x44 0xcd ";
    const Case cases[] = {
        {"A time-out",
         Form::CallerBuffer,
         SimBridge::Fault::Silence,
         10,
         3,
         3,
         "A total of 4 bytes needs to be received, but only 0 are received",
         "",
         // One restart per call, at the first limit; the doubled limit carries over.
         {"timeout:500ms", "timeout:1000ms", "timeout:1000ms", "timeout:1000ms"}},
        {"B time-out",
         Form::FrameBuffer,
         SimBridge::Fault::Silence,
         10,
         3,
         3,
         "A total of 16 bytes needs to be received, but only 0 are received",
         "",
         // Nothing received: each try waits half as long as the one before.
         {",[timeout]:500", ",[timeout]:250", ",[timeout]:125"}},
        {"A wrong first byte",
         Form::CallerBuffer,
         SimBridge::Fault::WrongFirstByte,
         12,
         3,
         3,
         "The repsonse byte 0 is wrong",
         wrongReply,
         {}},
        {"B wrong first byte",
         Form::FrameBuffer,
         SimBridge::Fault::WrongFirstByte,
         12,
         3,
         3 + 2 * 501,
         "The repsonse byte 0 is wrong",
         wrongReply,
         {}},
        {"A kernel error",
         Form::CallerBuffer,
         SimBridge::Fault::Kernel,
         15,
         1,
         1,
         "Kernel error. Error code:0x07",
         "0x2f 0x01 0x07 0xc9 ",
         {}},
        {"B kernel error",
         Form::FrameBuffer,
         SimBridge::Fault::Kernel,
         15,
         1,
         1,
         "Kernel error. Error code:0x07",
         "0x2f 0x01 0x07 0xc9 ",
         {}},
        {"A bad LRC",
         Form::CallerBuffer,
         SimBridge::Fault::BadLrc,
         16,
         1,
         1,
         "LRC wrong. The response lrc is 0x83. But calculate lrc is 0x82",
         "0xd0 0x04 0x11 0x22 0x33 0x44 0x83 ",
         {}},
        {"B bad LRC",
         Form::FrameBuffer,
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
        V2 s;
        failEveryReply(s.bridge, c.fault);
        s.protocol.m_error.m_message = "earlier";
        testing::internal::CaptureStdout();
        Bytes payload;
        EXPECT_FALSE(exchange(s, c.form, payload));
        const std::vector<std::string> out = lines(testing::internal::GetCapturedStdout());
        const CIoError &e = s.protocol.m_error;
        EXPECT_EQ(e.m_code, c.code);
        EXPECT_EQ(e.m_detail, c.detail);
        EXPECT_EQ(e.m_sendCommands, kReadHex);
        EXPECT_EQ(e.m_icResponse, c.icResponse);
        // A wrong first byte keeps the message; the other failures clear the record first.
        EXPECT_EQ(e.m_message, c.code == 12   ? "earlier"
                               : c.code == 10 ? "Accept response timeout!"
                                              : "");
        EXPECT_NE(e.m_sourceCode.find("\t_SendAndAcceptBytes\nBuild Time:"), std::string::npos)
            << e.m_sourceCode;
        EXPECT_EQ(sends(s.bridge, 0xD0), c.sends);
        EXPECT_EQ(s.bridge.purgeCount(SimBridge::Command), c.purges);
        ASSERT_EQ(out.size(), c.timeouts.size());
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_NE(out[i].find(c.timeouts[i]), std::string::npos) << out[i];
            EXPECT_EQ(out[i].rfind(c.form == Form::CallerBuffer ? "used:" : "*[used]:", 0), 0u)
                << out[i];
        }
        EXPECT_TRUE(payload.empty());
    }
}

TEST(RosV2Exchange, RetriesAfterAWrongFirstByteAndSucceeds)
{
    for (Form form : {Form::CallerBuffer, Form::FrameBuffer}) {
        SCOPED_TRACE(form == Form::CallerBuffer ? "A" : "B");
        V2 s;
        s.bridge.queueFault(SimBridge::Fault::WrongFirstByte);
        const double start = s.clock->peekMs();
        Bytes payload;
        EXPECT_TRUE(exchange(s, form, payload));
        EXPECT_EQ(payload, (Bytes{0x11, 0x22, 0x33, 0x44}));
        EXPECT_EQ(sends(s.bridge, 0xD0), 2);
        const double took = s.clock->peekMs() - start;
        if (form == Form::CallerBuffer) {
            EXPECT_GE(took, 150.0) << "a pause before the next try";
            EXPECT_LT(took, 400.0);
        } else {
            // Drained after the wrong byte, and again before the second try's reply is judged.
            EXPECT_GE(took, 1002.0);
            EXPECT_EQ(s.bridge.purgeCount(SimBridge::Command), 2 + 2 * 501);
        }
    }
}

TEST(RosV2Exchange, CollectsRepliesThatArriveInPieces)
{
    struct Case {
        const char *name;
        std::vector<size_t> pieces;
        Bytes trailing;
    };
    const Case cases[] = {
        {"one byte, two, then the rest", {1, 2}, {}},
        {"header split after its first byte", {1, 1}, {}},
        // More bytes than the frame in one read: the frame ends after its LRC.
        {"trailing bytes in the same read", {}, Bytes(13, 0xEE)},
    };
    for (const Case &c : cases) {
        for (Form form : {Form::CallerBuffer, Form::FrameBuffer}) {
            SCOPED_TRACE(std::string(c.name) + (form == Form::CallerBuffer ? " A" : " B"));
            V2 s;
            SimBridge::Plan plan;
            plan.pieces = c.pieces;
            plan.trailing = c.trailing;
            s.bridge.queuePlan(plan);
            Bytes payload;
            EXPECT_TRUE(exchange(s, form, payload));
            EXPECT_EQ(payload, (Bytes{0x11, 0x22, 0x33, 0x44}));
            EXPECT_EQ(sends(s.bridge, 0xD0), 1);
        }
    }
}

TEST(RosV2Exchange, TwoByteLengthHeaderSplitAcrossReads)
{
    V2 s;
    for (uint32_t i = 0; i < 40; ++i)
        s.bridge.setWord(0xB8000000 + 4 * i, 0xA0000000 + i);  // 0x18... maps to 0xB8... in state 0
    SimBridge::Plan plan;
    plan.pieces = {1, 1};
    s.bridge.queuePlan(plan, 2);

    // Frame-buffer form through readBytes: 40 words, length field 80 A0.
    uint8_t bytes[160] = {};
    ASSERT_TRUE(s.protocol.readBytes(0x18000000, bytes, sizeof bytes, 'D'));
    EXPECT_EQ(Bytes(bytes + 156, bytes + 160), (Bytes{0xA0, 0x00, 0x00, 0x27}));

    // Caller-buffer form through MultiRead.
    uint32_t addresses[40], values[40] = {};
    for (uint32_t i = 0; i < 40; ++i)
        addresses[i] = 0x18000000 + 4 * i;
    ASSERT_TRUE(s.protocol.MultiRead(addresses, values, 40));
    EXPECT_EQ(values[0], 0xA0000000u);
    EXPECT_EQ(values[39], 0xA0000027u);
}

TEST(RosV2Exchange, CallerBufferFormBoundsTheCopyByTheCapacity)
{
    V2 s;
    s.bridge.setWord(0xB8062610, 0x11223344);
    s.bridge.setWord(0xB8062614, 0x55667788);
    const Bytes twoWords = {0xD0, 0x05, 0xB8, 0x06, 0x26, 0x10, 0x02, 0x35};

    uint8_t reply[6] = {0, 0, 0, 0, 0xAA, 0xAA};
    uint32_t length = 4;
    load(s.protocol, twoWords);
    ASSERT_TRUE(s.protocol._SendAndAcceptBytes(0xD0, reply, &length, 0, false));
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(Bytes(reply, reply + 6), (Bytes{0x11, 0x22, 0x33, 0x44, 0xAA, 0xAA}));

    // No reply buffer: the reply is still read and judged, and the count reported.
    length = 100;
    ASSERT_TRUE(s.protocol._SendAndAcceptBytes(0xD0, nullptr, &length, 0, false));
    EXPECT_EQ(length, 8u);
    s.bridge.queueFault(SimBridge::Fault::BadLrc);
    EXPECT_FALSE(s.protocol._SendAndAcceptBytes(0xD0, nullptr, &length, 0, false));
    EXPECT_EQ(s.protocol.m_error.m_code, 16);
}

TEST(RosV2Exchange, CallerBufferFormTakesALateReplyWithinTheDoubledLimitAndDrains)
{
    V2 s;
    SimBridge::Plan late;
    late.delayMs = 700;
    s.bridge.queuePlan(late);
    testing::internal::CaptureStdout();
    Bytes payload;
    const double start = s.clock->peekMs();
    EXPECT_TRUE(exchange(s, Form::CallerBuffer, payload));
    const std::vector<std::string> out = lines(testing::internal::GetCapturedStdout());
    EXPECT_EQ(payload, (Bytes{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(sends(s.bridge, 0xD0), 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(QRegularExpression("^used:50[0-9]ms,timeout:500ms$")
                    .match(QString::fromStdString(out[0]))
                    .hasMatch())
        << out[0];
    EXPECT_GE(s.clock->peekMs() - start, 700.0 + 51 * 10)
        << "51 drain reads of 10 ms after the restart";
}

TEST(RosV2Exchange, FrameBufferFormWaitsLongerWhileBytesKeepComing)
{
    // The first byte comes at once, the rest 700 ms later: at the 500 ms limit something has
    // arrived, so the limit doubles and the wait goes on.
    V2 s;
    SimBridge::Plan slow;
    slow.pieces = {1};
    slow.gapMs = 700;
    s.bridge.queuePlan(slow);
    testing::internal::CaptureStdout();
    Bytes payload;
    EXPECT_TRUE(exchange(s, Form::FrameBuffer, payload));
    EXPECT_EQ(lines(testing::internal::GetCapturedStdout()).size(), 1u);
    EXPECT_EQ(payload, (Bytes{0x11, 0x22, 0x33, 0x44}));

    // Too slow: 500, then 1000; a limit doubled past 1999 ms fails the try.
    V2 t;
    t.protocol.m_tryCount = 1;
    slow.gapMs = 5000;
    t.bridge.queuePlan(slow);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(exchange(t, Form::FrameBuffer, payload));
    const std::vector<std::string> out = lines(testing::internal::GetCapturedStdout());
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NE(out[0].find(",[timeout]:500"), std::string::npos);
    EXPECT_NE(out[1].find(",[timeout]:1000"), std::string::npos);
    EXPECT_EQ(t.protocol.m_error.m_detail,
              "A total of 16 bytes needs to be received, but only 1 are received");
    EXPECT_EQ(t.protocol.m_error.m_icResponse, "0xd0 ");
}

TEST(RosV2Exchange, EmptyFrameOrNoTrySendsNothing)
{
    for (Form form : {Form::CallerBuffer, Form::FrameBuffer}) {
        V2 s;
        s.protocol.m_frame.clear();
        s.protocol.m_error.m_code = 77;
        uint32_t length = 0;
        CFrameBuffer reply;
        const bool ok = form == Form::CallerBuffer
                            ? s.protocol._SendAndAcceptBytes(0xD0, nullptr, &length, 0, false)
                            : s.protocol._SendAndAcceptBytes(0xD0, reply, 0, false);
        EXPECT_FALSE(ok);
        EXPECT_EQ(s.protocol.m_error.m_code, 77) << "the record is untouched";
        EXPECT_TRUE(s.port.written().empty());

        // try_count 0 makes no try: a failure that says so, not a success with no reply.
        s.protocol.m_tryCount = 0;
        load(s.protocol, kRead);
        EXPECT_FALSE(form == Form::CallerBuffer
                         ? s.protocol._SendAndAcceptBytes(0xD0, nullptr, &length, 0, false)
                         : s.protocol._SendAndAcceptBytes(0xD0, reply, 0, false));
        EXPECT_EQ(s.protocol.m_error.m_code, 2);
        EXPECT_TRUE(s.port.written().empty());
    }
}

TEST(RosV2Exchange, ChunkedSendWritesPiecesWithADelayAfterEach)
{
    V2 s;
    s.protocol.m_writeSize = 3;
    s.protocol.m_delay = 5;
    load(s.protocol, kRead);
    uint8_t reply[4];
    uint32_t length = 4;
    const double start = s.clock->peekMs();
    ASSERT_TRUE(s.protocol._SendAndAcceptBytes(0xD0, reply, &length, 0, true));
    EXPECT_EQ(s.bridge.writeSizes(SimBridge::Command), (std::vector<size_t>{3, 3, 2}));
    EXPECT_GE(s.clock->peekMs() - start, 15.0);
}

TEST(RosV2Protocol, ParserGoesToThePortAndIsTakenBackOnDestruction)
{
    FakePort port, other;
    auto *p = new CRosCmdV2Protocol(&port);
    ASSERT_NE(port.parser(), nullptr);
    EXPECT_EQ(port.parser(), p->m_parser);
    p->setPort(nullptr);  // must not crash
    EXPECT_EQ(port.parser(), nullptr) << "the old port no longer points at the parser";
    p->setPort(&other);
    EXPECT_EQ(other.parser(), p->m_parser);
    delete p;
    EXPECT_EQ(other.parser(), nullptr);

    // A port that holds another parser by then keeps it.
    CRosCmdV2Protocol a(&port);
    {
        CRosCmdV2Protocol b(&port);
        a.setPort(&port);
    }
    EXPECT_EQ(port.parser(), a.m_parser);
}

TEST(RosV2Protocol, TraceToFileAppendsOneLinePerCall)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    ASSERT_TRUE(QDir().mkdir("D:"));
    {
        FakePort port;
        CRosCmdV2Protocol p(&port);
        const uint8_t bytes[] = {0x01, 0xAB};
        const uint32_t words[] = {0x1234ABCD};
        p.traceToFile(true, bytes, 2, "x");
        p.traceToFile(false, words, 1, "w");
        p.traceToFile(true, bytes, 2, nullptr);
    }
    QFile f("D:/io_test.txt");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(),
              "[QT_IO]x Send 0x01 0xab \r\n[QT_IO]w Accept 0x1234abcd \r\n[QT_IO]");
    f.close();
    QDir::setCurrent(previous);
}

TEST(RosV2Exchange, PortFailuresEndWithoutARetry)
{
    for (Form form : {Form::CallerBuffer, Form::FrameBuffer}) {
        SCOPED_TRACE(form == Form::CallerBuffer ? "A" : "B");
        // A short write ends the call at once with the send's own record.
        V2 s;
        s.port.channel(FakePort::Main).writeResults.push_back(0);
        Bytes payload;
        EXPECT_FALSE(exchange(s, form, payload));
        EXPECT_EQ(s.protocol.m_error.m_code, 3);
        EXPECT_EQ(s.port.channel(FakePort::Main).writes.size(), 1u);
        EXPECT_EQ(s.protocol.m_error.m_sendCommands, kReadHex);
        EXPECT_EQ(s.protocol.m_error.m_icResponse, "");

        // A closed port fails every purge, so nothing is ever sent.
        V2 t;
        t.port.close();
        EXPECT_FALSE(exchange(t, form, payload));
        EXPECT_EQ(t.protocol.m_error.m_code, 5);
        EXPECT_TRUE(t.port.written().empty());
    }
}
