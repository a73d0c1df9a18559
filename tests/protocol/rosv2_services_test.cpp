// Version-2 services against the simulated bridge: the exact request frames on the version-2
// protocol and on the carrier, the reply decoding with its edge cases, the gates, and what a
// reply too short for its decoding does.
#include "protocol/iodmastatus.h"
#include "protocol/roscmdv2protocol.h"
#include "protocol/roskvq5116protocol.h"

#include "rosv2_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

using kvx::sim::Bytes;
using kvx::sim::SimBridge;

namespace {

using V2 = BridgeSetup<CRosCmdV2Protocol>;

Bytes be(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }

template <typename T>
class RosV2ServiceFrames : public testing::Test {
};
using Protocols = testing::Types<CRosCmdV2Protocol, CRosKVQ5116Protocol>;
TYPED_TEST_SUITE(RosV2ServiceFrames, Protocols);

}  // namespace

// Every service builds its frame in the frame buffer and goes through the exchange workers, so
// the carrier sends the very same bytes.
TYPED_TEST(RosV2ServiceFrames, ExactRequestFrames)
{
    using Setup = BridgeSetup<TypeParam>;
    struct Case {
        const char *name;
        std::function<void(CRosCmdV2Protocol &)> call;
        Bytes frame;    // the first frame the bridge received (or its first bytes, see prefix)
        size_t prefix;  // 0: the whole frame
    };
    const std::vector<uint32_t> words31(31, 0x01020304);
    const std::vector<uint32_t> words32(32, 0);
    const Bytes data130(130, 0x11);
    const Case cases[] = {
        {"target read, one word",
         [](CRosCmdV2Protocol &p) {
             uint32_t w = 0;
             p.readTargetWords(5, 0x12345678, &w, 1);
         },
         SimBridge::frame(0xCC, {0x00, 0x05, 0x12, 0x34, 0x56, 0x78}), 0},
        {"target read, two words",
         [](CRosCmdV2Protocol &p) {
             uint32_t w[2];
             p.readTargetWords(5, 0x10, w, 2);
         },
         SimBridge::frame(0xCC, {0x00, 0x05, 0, 0, 0, 0x10, 0, 0, 0, 8}), 0},
        {"target write, 31 words: two length bytes",
         [&](CRosCmdV2Protocol &p) { p.writeTargetWords(1, 0x20, words31.data(), 31); },
         {0xCC, 0x80, 0x82, 0x01, 0x01, 0, 0, 0, 0x20, 1, 2, 3, 4}, 13},
        {"target bytes",
         [](CRosCmdV2Protocol &p) {
             const uint8_t d[2] = {0xAA, 0xBB};
             uint8_t r[256];
             p.sendTargetBytes(3, d, 2, r);
         },
         SimBridge::frame(0xCD, {0x03, 0xAA, 0xBB}), 0},
        {"bus monitor stop", [](CRosCmdV2Protocol &p) { p.StopBusMonitor(nullptr, 0); },
         {0xD7, 0x00, 0x29}, 0},
        {"bus monitor start, addresses unmapped",
         [](CRosCmdV2Protocol &p) {
             const uint32_t a[2] = {0x18000000, 0xB8000004};
             p.StartBusMonitor(a, 2);
         },
         SimBridge::frame(0xD6, cat({{2}, be(0x18000000), be(0xB8000004)})), 0},
        {"bandwidth start",
         [](CRosCmdV2Protocol &p) {
             const uint8_t e[3] = {7, 8, 9};
             p.BW_Check_Start(1, 0x11223344, 1, e);
         },
         SimBridge::frame(0xD8, {1, 0x11, 0x22, 0x33, 0x44, 1, 7, 8, 9}), 0},
        {"bandwidth info",
         [](CRosCmdV2Protocol &p) {
             BWCheckInfo info{};
             p.BW_Check_Get_Info(4, &info);
         },
         SimBridge::frame(0xD9, {4}), 0},
        {"measurement run", [](CRosCmdV2Protocol &p) {
             std::vector<MCMeasureItem> items(2);
             items[0].select1 = 1, items[0].select2 = 2, items[0].kind = 0;
             items[1].select1 = 3, items[1].select2 = 4, items[1].kind = 2;
             p.MCMeasureRun(items, 1000);
         },
         {0xF9, 0x0B, 0x01, 0x02, 0x00, 0x03, 0x04, 0x02, 0x84, 0x00, 0x00, 0x03, 0xE8, 0x81}, 0},
        {"measurement info", [](CRosCmdV2Protocol &p) {
             std::vector<MCMeasureItem> items;
             p.MCMeasureGetInfo(items, 1);
         },
         SimBridge::frame(0xFA, {1}), 0},
        {"counter run", [](CRosCmdV2Protocol &p) { p.CounterRun(2, 0xB8000000); },
         SimBridge::frame(0xFC, {2, 0xB8, 0, 0, 0}), 0},
        {"DMA status", [](CRosCmdV2Protocol &p) { p.getDMAStatus(1, 2, 3); },
         SimBridge::frame(0xF8, {1, 2, 3}), 0},
        {"system info kind 7", [](CRosCmdV2Protocol &p) { p.query_set_info(7); },
         {0xC8, 0x01, 0x80, 0xB7}, 0},
        {"system parameter byte", [](CRosCmdV2Protocol &p) { p.setSystemParameterByte(5); },
         {0xCA, 0x02, 0x00, 0x05, 0x2F}, 0},
        {"system parameter of 130 bytes",
         [&](CRosCmdV2Protocol &p) { p.setSystemParameter(9, 130, data130.data()); },
         {0xCA, 0x80, 0x83, 0x09, 0x11}, 5},
        {"ICM SRAM write of 32 words",
         [&](CRosCmdV2Protocol &p) { p.writeICMSram(words32.data(), 1, 2, 32); },
         {0xEA, 0x80, 0x82, 0x01, 0x02}, 5},
        {"DDR alloc",
         [](CRosCmdV2Protocol &p) {
             uint32_t a = 0;
             p.alloc_ddr_memory(0x1000, &a);
         },
         SimBridge::frame(0xCA, be(0x1000)), 0},
        {"DDR free", [](CRosCmdV2Protocol &p) { p.free_ddr_memory(); },
         SimBridge::frame(0xCB, {}), 0},
        {"PCB value", [](CRosCmdV2Protocol &p) { p.readPCBParaValue("vol"); },
         SimBridge::frame(0xC9, {0x00, 'v', 'o', 'l'}), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Setup s;
        c.call(s.protocol);
        const auto frames = s.frames();
        ASSERT_FALSE(frames.empty());
        const Bytes got =
            c.prefix ? Bytes(frames[0].begin(), frames[0].begin() + c.prefix) : frames[0];
        EXPECT_EQ(got, c.frame);
        EXPECT_TRUE(s.bridge.requestErrors().empty()) << s.bridge.requestErrors()[0];
    }
}

TYPED_TEST(RosV2ServiceFrames, FileSizeOpensAndCloses)
{
    BridgeSetup<TypeParam> s;
    s.bridge.setFile("/cfg/a.bin", Bytes(5000, 1));
    EXPECT_EQ(s.protocol.getFileSize("/cfg/a.bin"), 5000u);
    const auto frames = s.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], SimBridge::frame(0xCB, cat({{0x00}, text("/cfg/a.bin"), {0x00}})));
    EXPECT_EQ(frames[1], (Bytes{0xCB, 0x01, 0x02, 0x32}));
    EXPECT_FALSE(s.bridge.fileOpen());
}

// ---------------------------------------------------------------- raw, text, handshake

TEST(RosV2Raw, EnquiryAnswers)
{
    struct Case {
        const char *name;
        SimBridge::EnquiryReply reply;
        bool result;
        size_t sent;
        double seconds;  // at least this long
    };
    const Case cases[] = {
        {"ACK", SimBridge::EnquiryReply::Ack, true, 1, 0.5},
        {"NAK ends after one attempt", SimBridge::EnquiryReply::Nak, false, 1, 0.5},
        {"silent: three attempts", SimBridge::EnquiryReply::Silence, false, 3, 1.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        V2 s;
        s.bridge.setRawMode(true);
        s.bridge.setEnquiryReply(c.reply);
        const double start = kvx::platform::monotonicMs();
        EXPECT_EQ(s.protocol.sendEnquiry(), c.result);
        const double elapsed = kvx::platform::monotonicMs() - start;
        EXPECT_EQ(s.frames(), std::vector<Bytes>(c.sent, Bytes{0x05}));
        EXPECT_GE(elapsed, c.seconds * 1000);
        EXPECT_LT(elapsed, c.seconds * 1000 + 100);
    }
}

TEST(RosV2Raw, ControlBytesAndCodes)
{
    V2 s;
    s.bridge.setRawMode(true);
    EXPECT_TRUE(s.protocol.sendEot());
    EXPECT_FALSE(s.protocol.sendStxCode07("AB"));
    EXPECT_FALSE(s.protocol.sendStxCode08("ABCD"));
    EXPECT_FALSE(s.protocol.sendStxCode07(nullptr));
    EXPECT_EQ(s.protocol.error().m_code, 2);
    EXPECT_TRUE(s.protocol.sendStxCode07("ABC"));
    EXPECT_TRUE(s.protocol.sendStxCode08("xyz"));
    EXPECT_EQ(s.frames(),
              (std::vector<Bytes>{
                  {0x04}, {0x02, 0x07, 'A', 'B', 'C', 0x03}, {0x02, 0x08, 'x', 'y', 'z', 0x03}}));
    EXPECT_TRUE(s.bridge.requestErrors().empty());

    // A closed port refuses before anything is sent.
    s.port.close();
    EXPECT_FALSE(s.protocol.sendEot());
    EXPECT_FALSE(s.protocol.sendEnquiry());
    EXPECT_FALSE(s.protocol.sendStxCode07("ABC"));
    uint8_t reply[8];
    EXPECT_FALSE(s.protocol.sendTextCommand("ver", reply, sizeof reply));
    EXPECT_EQ(s.protocol.error().m_code, 5);
    EXPECT_EQ(s.frames().size(), 3u);
}

TEST(RosV2Raw, TextCommand)
{
    struct Case {
        const char *name;
        Bytes answer;
        std::vector<size_t> pieces;
        uint64_t capacity;
        bool result;
        std::string reply;
        int code;
    };
    const Case cases[] = {
        {"two reads: letters, then CR LF", text("ok\r\n"), {2}, 16, true, "ok", 0},
        {"one read", text("v1.2\r"), {}, 16, true, "v1.2", 0},
        {"the line and its NUL fill the buffer", text("abc\r"), {}, 4, true, "abc", 0},
        {"one byte short: refused, the size named", text("abcd\r"), {}, 4, false, "", 2},
        {"text after a zero byte is dropped", {'a', 0, 'z', '\r'}, {}, 8, false, "", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        V2 s;
        s.clock->setStep(0.5);
        s.bridge.setRawMode(true);
        s.bridge.setTextReply(c.answer);
        SimBridge::Plan plan;
        plan.pieces = c.pieces;
        plan.gapMs = 5;
        s.bridge.queuePlan(plan);
        uint8_t reply[16];
        std::memset(reply, 0xEE, sizeof reply);
        const bool ok = s.protocol.sendTextCommand("ver", reply, c.capacity);
        EXPECT_EQ(s.frames(), std::vector<Bytes>{text("ver\r")});
        if (c.code < 0) {
            // Nothing after the zero reaches the text, so no carriage return arrives in time.
            EXPECT_FALSE(ok);
            continue;
        }
        EXPECT_EQ(ok, c.result);
        if (c.result) {
            EXPECT_STREQ(reinterpret_cast<const char *>(reply), c.reply.c_str());
        } else {
            EXPECT_EQ(s.protocol.error().m_code, c.code);
            EXPECT_NE(s.protocol.error().m_detail.find("needs a buffer of 5 bytes"),
                      std::string::npos)
                << s.protocol.error().m_detail;
        }
    }
}

TEST(RosV2Raw, TextCommandGivesUpAtTenSeconds)
{
    V2 s;
    s.clock->setStep(0.5);
    s.bridge.setRawMode(true);
    const double start = kvx::platform::monotonicMs();
    uint8_t reply[8];
    EXPECT_FALSE(s.protocol.sendTextCommand("ver", reply, sizeof reply));
    const double elapsed = kvx::platform::monotonicMs() - start;
    EXPECT_GE(elapsed, 10000);
    EXPECT_LT(elapsed, 10100);
    EXPECT_FALSE(s.protocol.sendTextCommand(nullptr, reply, sizeof reply));
    EXPECT_EQ(s.protocol.error().m_code, 2);
}

TEST(RosV2Raw, RawCommand)
{
    const Bytes request = SimBridge::frame(0xC2, {});
    const Bytes answer = SimBridge::frame(0xC2, {0x01, 0x02});
    struct Case {
        const char *name;
        bool withReply;
        bool withLength;
        uint32_t capacity;
        SimBridge::Fault fault;
        bool result;
        uint32_t length;  // *replyLength afterwards
        size_t sent;
    };
    const Case cases[] = {
        {"reply copied", true, true, 64, SimBridge::Fault::None, true, 5, 1},
        {"exact capacity", true, true, 5, SimBridge::Fault::None, true, 5, 1},
        {"capacity too small: nothing copied", true, true, 4, SimBridge::Fault::None, false, 0, 1},
        {"no reply buffer: length stored", false, true, 0, SimBridge::Fault::None, true, 5, 1},
        {"no length: nothing stored", false, false, 0, SimBridge::Fault::None, true, 0, 1},
        {"reply without capacity: unsent", true, false, 0, SimBridge::Fault::None, false, 0, 0},
        {"complement", true, true, 64, SimBridge::Fault::Kernel, false, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        V2 s;
        s.bridge.queueFault(c.fault);
        uint8_t reply[64];
        std::memset(reply, 0xEE, sizeof reply);
        uint32_t length = c.capacity;
        const bool ok = s.protocol.sendRawCommand(request.data(), uint32_t(request.size()),
                                                  c.withReply ? reply : nullptr,
                                                  c.withLength ? &length : nullptr);
        EXPECT_EQ(ok, c.result);
        if (c.withLength) {
            EXPECT_EQ(length, c.length);
        }
        EXPECT_EQ(s.frames().size(), c.sent);
        if (ok && c.withReply) {
            EXPECT_EQ(Bytes(reply, reply + 5), answer);
        } else
            EXPECT_EQ(reply[0], 0xEE);
        if (!ok && c.fault == SimBridge::Fault::None) {
            EXPECT_EQ(s.protocol.error().m_code, 2);
        }
    }
}

// ---------------------------------------------------------------- target commands

TEST(RosV2Target, ReadWriteAndBytes)
{
    V2 s;
    const uint32_t words[3] = {0x11223344, 0x55667788, 0x99AABBCC};
    ASSERT_TRUE(s.protocol.writeTargetWords(2, 0x100, words, 3));
    uint32_t back[3] = {};
    ASSERT_TRUE(s.protocol.readTargetWords(2, 0x100, back, 3));
    EXPECT_EQ(std::vector<uint32_t>(back, back + 3), std::vector<uint32_t>(words, words + 3));
    uint32_t none = 7;
    EXPECT_TRUE(s.protocol.readTargetWords(2, 0x100, &none, 0));
    EXPECT_EQ(none, 7u);

    const uint8_t data[3] = {1, 2, 3};
    uint8_t reply[256] = {};
    EXPECT_EQ(s.protocol.sendTargetBytes(4, data, 3, reply), 3);
    EXPECT_EQ(Bytes(reply, reply + 3), Bytes(data, data + 3));

    // Refusals: nothing sent.
    s.bridge.clearLog();
    EXPECT_EQ(s.protocol.sendTargetBytes(4, data, 3, nullptr), 2);
    EXPECT_EQ(s.protocol.sendTargetBytes(4, nullptr, 3, reply), 2);
    EXPECT_EQ(s.protocol.sendTargetBytes(4, data, -1, reply), 2);
    EXPECT_FALSE(s.protocol.readTargetWords(2, 0x100, nullptr, 1));
    EXPECT_FALSE(s.protocol.readTargetWords(2, 0x100, back, -1));
    EXPECT_FALSE(s.protocol.readTargetWords(2, 0x100, back, 8192));
    EXPECT_FALSE(s.protocol.writeTargetWords(2, 0x100, words, 8191));
    EXPECT_FALSE(s.protocol.writeTargetWords(2, 0x100, nullptr, 1));
    EXPECT_EQ(s.protocol.error().m_code, 2);
    EXPECT_TRUE(s.frames().empty());

    s.bridge.queueFault(SimBridge::Fault::Kernel);
    EXPECT_EQ(s.protocol.sendTargetBytes(4, data, 3, reply), -5);
}

TEST(RosV2Target, ShortReplyLeavesWordsUntouched)
{
    V2 s;
    s.bridge.setPayloadLimit(0xCC, 6);
    uint32_t words[2] = {1, 2};
    EXPECT_FALSE(s.protocol.readTargetWords(0, 0x100, words, 2));
    EXPECT_EQ(s.protocol.error().m_code, 13);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[1], 2u);
}

// ---------------------------------------------------------------- gates

TEST(RosV2Services, GatesRefuseAndNameTheOperation)
{
    struct Case {
        const char *name;
        std::function<bool(CRosCmdV2Protocol &)> call;
    };
    uint32_t w[4] = {};
    uint8_t b[8] = {};
    std::vector<MCMeasureItem> items(1);
    const Case gated[] = {
        {"StartBusMonitor", [&](CRosCmdV2Protocol &p) { return p.StartBusMonitor(w, 1); }},
        {"StopBusMonitor", [&](CRosCmdV2Protocol &p) { return p.StopBusMonitor(w, 1); }},
        {"BW_Check_Start", [&](CRosCmdV2Protocol &p) { return p.BW_Check_Start(0, 0, 0, b); }},
        {"BW_Check_Get_Info",
         [&](CRosCmdV2Protocol &p) {
             BWCheckInfo info{};
             return p.BW_Check_Get_Info(0, &info);
         }},
        {"BW_Check_Stop", [&](CRosCmdV2Protocol &p) { return p.BW_Check_Stop(); }},
        {"BW_Check_Get_Status", [&](CRosCmdV2Protocol &p) { return p.BW_Check_Get_Status() != 2; }},
        {"MCMeasureRun", [&](CRosCmdV2Protocol &p) { return p.MCMeasureRun(items, 1); }},
        {"MCMeasureGetInfo", [&](CRosCmdV2Protocol &p) { return p.MCMeasureGetInfo(items, 0); }},
        {"MCMeasureRun", [&](CRosCmdV2Protocol &p) { return p.MCMeasureRun(b, 3); }},
        {"MCMeasureStop", [&](CRosCmdV2Protocol &p) { return p.MCMeasureStop(); }},
        {"getDMAStatus", [&](CRosCmdV2Protocol &p) { return p.getDMAStatus(0, 0, 0) != nullptr; }},
        {"getICMSramInfo", [&](CRosCmdV2Protocol &p) { return p.getICMSramInfo(b); }},
        {"readICMSram", [&](CRosCmdV2Protocol &p) { return p.readICMSram(w, 0, 0, 1); }},
        {"writeICMSram", [&](CRosCmdV2Protocol &p) { return p.writeICMSram(w, 0, 0, 1); }},
        {"readSystemInfo", [&](CRosCmdV2Protocol &p) { return p.readSystemInfo(b, 0); }},
        {"query_set_info", [&](CRosCmdV2Protocol &p) { return p.query_set_info(1) != "N/A"; }},
        {"alloc_ddr_memory", [&](CRosCmdV2Protocol &p) { return p.alloc_ddr_memory(4, w) != 0; }},
        {"free_ddr_memory", [&](CRosCmdV2Protocol &p) { return p.free_ddr_memory(); }},
        {"setSystemParameter", [&](CRosCmdV2Protocol &p) { return p.setSystemParameterByte(1); }},
        {"getAllPCBNames", [&](CRosCmdV2Protocol &p) { return !p.getAllPCBNames().empty(); }},
        {"readPCBParaValue",
         [&](CRosCmdV2Protocol &p) { return !p.readPCBParaValue("x").empty(); }},
        {"copyFile", [&](CRosCmdV2Protocol &p) { return p.copyFile("C:/a", "/a"); }},
    };
    for (const Case &c : gated) {
        SCOPED_TRACE(c.name);
        V2 s;
        s.protocol.setRunningAccess(false);
        EXPECT_FALSE(c.call(s.protocol));
        EXPECT_EQ(s.protocol.error().m_code, 9);
        EXPECT_EQ(s.protocol.error().m_message, "Must be firstly stop");
        if (std::string(c.name) != "copyFile") {
            EXPECT_NE(s.protocol.error().m_sourceCode.find(std::string("\t") + c.name + "\n"),
                      std::string::npos)
                << s.protocol.error().m_sourceCode;
        }
        EXPECT_TRUE(s.frames().empty());
    }

    // Raw, target, counter, DDR request and range operations pass without the register gate.
    const Case ungated[] = {
        {"sendRawCommand",
         [&](CRosCmdV2Protocol &p) {
             const Bytes f = SimBridge::frame(0xC2, {});
             return p.sendRawCommand(f.data(), uint32_t(f.size()), nullptr, nullptr);
         }},
        {"readTargetWords", [&](CRosCmdV2Protocol &p) { return p.readTargetWords(0, 0, w, 1); }},
        {"CounterRun", [&](CRosCmdV2Protocol &p) { return p.CounterRun(0, 0); }},
        {"CounterStop", [&](CRosCmdV2Protocol &p) { return p.CounterStop(); }},
        {"request_ddr_memory", [&](CRosCmdV2Protocol &p) { return p.request_ddr_memory(16); }},
        {"getFileSize", [&](CRosCmdV2Protocol &p) { return p.getFileSize("/f") == 3; }},
    };
    for (const Case &c : ungated) {
        SCOPED_TRACE(c.name);
        V2 s;
        s.bridge.setFile("/f", {1, 2, 3});
        s.protocol.setRunningAccess(false);
        EXPECT_TRUE(c.call(s.protocol));
    }
}

// ---------------------------------------------------------------- bus monitor, bandwidth

TEST(RosV2BusMonitor, StartStopAndCounts)
{
    V2 s;
    s.bridge.setWord(0x100, 0xAABBCCDD);
    s.bridge.setWord(0x200, 0x01020304);
    const uint32_t addresses[2] = {0x100, 0x200};
    ASSERT_TRUE(s.protocol.StartBusMonitor(addresses, 2));
    EXPECT_EQ(s.bridge.busMonitorAddresses(), std::vector<uint32_t>(addresses, addresses + 2));
    uint32_t words[4] = {};
    ASSERT_TRUE(s.protocol.StopBusMonitor(words, 2));
    EXPECT_EQ(words[0], 0xAABBCCDDu);
    EXPECT_EQ(words[1], 0x01020304u);
    EXPECT_TRUE(s.protocol.StopBusMonitor(words, 0));

    // Four words asked, two in the reply (the payload is 8 bytes, not 16): refused.
    EXPECT_FALSE(s.protocol.StopBusMonitor(words, 4));
    EXPECT_EQ(s.protocol.error().m_code, 13);

    s.bridge.clearLog();
    std::vector<uint32_t> many(256, 0);
    EXPECT_FALSE(s.protocol.StartBusMonitor(many.data(), 0));
    EXPECT_FALSE(s.protocol.StartBusMonitor(many.data(), 256));
    EXPECT_FALSE(s.protocol.StartBusMonitor(nullptr, 1));
    EXPECT_FALSE(s.protocol.StopBusMonitor(words, 8192));
    EXPECT_FALSE(s.protocol.StopBusMonitor(words, uint32_t(-1)));
    EXPECT_FALSE(s.protocol.StopBusMonitor(nullptr, 1));
    EXPECT_EQ(s.protocol.error().m_code, 2);
    EXPECT_TRUE(s.frames().empty());
}

TEST(RosV2Bandwidth, Status)
{
    struct Case {
        const char *name;
        Bytes payload;
        SimBridge::Fault fault;
        int32_t status;
    };
    const Case cases[] = {
        {"one byte", {0x05}, SimBridge::Fault::None, 5},
        {"no byte", {}, SimBridge::Fault::None, 2},
        {"two bytes", {0x05, 0x06}, SimBridge::Fault::None, 2},
        {"failed", {0x05}, SimBridge::Fault::Kernel, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        V2 s;
        s.bridge.setServicePayload(0xDB, c.payload);
        s.bridge.queueFault(c.fault);
        EXPECT_EQ(s.protocol.BW_Check_Get_Status(), c.status);
        if (c.fault != SimBridge::Fault::None) {
            EXPECT_EQ(s.protocol.error().m_message, "BW check status error");
        }
    }
}

namespace {

// A data block of n bytes whose word at k is k + 1 for every word field of the layouts with
// the 18-byte block at B, so every field shows where it was read from.
Bytes numbered(size_t n, uint32_t B = 50)
{
    std::vector<uint32_t> at = {0, 4, 8, 12, 16, 22, 26, 30, 34, 38, 42};
    if (B == 50)
        at.push_back(46);
    const uint32_t C = B + 18;
    for (uint32_t k :
         {B, B + 6, B + 10, B + 14, C, C + 6, C + 10, C + 14, C + 18, C + 24, C + 28, C + 32})
        at.push_back(k);
    Bytes b(n, 0);
    for (uint32_t k : at) {
        if (k + 4 > n)
            continue;
        const Bytes w = be(k + 1);
        std::copy(w.begin(), w.end(), b.begin() + k);
    }
    return b;
}

Bytes entry16(uint32_t v) { return cat({be(v), be(v + 1), be(v + 2), be(v + 3)}); }

Bytes entry22(uint32_t v, uint16_t s)
{
    return cat({entry16(v), {uint8_t(s >> 8), uint8_t(s), 0, 1, 0, 2}});
}

}  // namespace

TEST(RosV2Bandwidth, InfoLayoutsAndEntries)
{
    struct Case {
        const char *name;
        Bytes payload;
        uint32_t capacity;
        bool result;
        uint32_t layout;
        uint8_t count;
        uint8_t valid0;
    };
    Bytes allOnes = numbered(22);
    std::fill(allOnes.begin() + 8, allOnes.begin() + 12, 0xFF);
    const Case cases[] = {
        {"22 bytes: layout 0, no entries", numbered(22), 4, true, 0, 0, 1},
        {"50 bytes: layout 1, one 16-byte entry", cat({numbered(34), entry16(100)}), 4, true, 1, 1,
         1},
        {"odd, m = 65 and 65 + 16k: layout 2, k entries",
         cat({{65}, numbered(64, 46), entry16(100), entry16(200)}), 4, true, 2, 2, 1},
        {"odd, m = 69: layout 3", cat({{69}, numbered(68), entry16(100)}), 4, true, 3, 1, 1},
        {"m = 0x81: layout 4, 22-byte entries",
         cat({{0x81, 0x00, 71}, numbered(68), entry22(100, 7)}), 4, true, 4, 1, 1},
        {"m = 0x82, H = 107: layout 5",
         cat({{0x82, 0x00, 107}, numbered(104), entry22(100, 7), entry22(200, 8)}), 4, true, 5, 2,
         1},
        {"capacity 2, five entries: two kept",
         cat({numbered(34), entry16(1), entry16(2), entry16(3), entry16(4), entry16(5)}), 2, true,
         1, 2, 1},
        {"an all-ones word in the first 16 bytes clears group 0", allOnes, 0, true, 0, 0, 0},
        {"31 bytes, 0x80 0x00 0x40: H = 64 above L", cat({{0x80, 0x00, 0x40}, Bytes(28, 0)}), 4,
         false, 0, 0, 0},
        {"odd, m >= 0x80 and fewer than 3 bytes", {0x80}, 4, false, 0, 0, 0},
        {"layout 5 whose block does not fit", cat({{0x82, 0x00, 20}, Bytes(60, 0)}), 4, false, 0, 0,
         0},
        {"odd, m = 5: H = 5, but the 22-byte block does not fit", cat({{5}, Bytes(20, 0)}), 4,
         false, 0, 0, 0},
        {"an empty payload", {}, 4, false, 0, 0, 0},
        {"an entry that does not fit from where the parse stands",
         cat({{0x81, 0x00, 60}, numbered(68), Bytes(10, 0)}), 4, true, 4, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        V2 s;
        s.bridge.setServicePayload(0xD9, c.payload);
        BWCheckEntry entries[4];
        std::memset(entries, 0x5A, sizeof entries);
        BWCheckInfo info;
        std::memset(&info, 0x77, sizeof info);
        info.capacity = c.capacity;
        info.entries = entries;
        const bool ok = s.protocol.BW_Check_Get_Info(1, &info);
        EXPECT_EQ(ok, c.result);
        EXPECT_EQ(info.layout, c.layout);
        EXPECT_EQ(info.count, c.count);
        EXPECT_EQ(info.valid[0], c.valid0);
        EXPECT_EQ(info.capacity, c.capacity);
        EXPECT_EQ(info.reserved1[0], 0x77) << "the gap is not touched";
        EXPECT_EQ(info.reserved2, 0x77777777u);
        EXPECT_EQ(info.spare[11], 0);
        if (!ok) {
            EXPECT_EQ(s.protocol.error().m_code, 1);
            EXPECT_EQ(s.protocol.error().m_detail, "Failed position:");
            EXPECT_EQ(s.protocol.error().m_message, "Get bandwidth info failed!");
            EXPECT_NE(s.protocol.error().m_sourceCode.find("\tBW_Check_Get_Info\n"),
                      std::string::npos);
            EXPECT_EQ(info.valid[1], 1);
            EXPECT_EQ(info.word22, 0xFFFFFFFFu);
        }
        // Slots beyond the count were zeroed, those past the capacity left alone.
        for (uint32_t i = c.count; i < c.capacity; ++i)
            EXPECT_EQ(entries[i].values[0], 0.0f);
        if (c.capacity < 4) {
            EXPECT_NE(entries[c.capacity].values[0], 0.0f);
        }
    }
}

TEST(RosV2Bandwidth, InfoValues)
{
    V2 s;
    // Layout 5: block at 50, extensions at 68 and 86; entries of 22 bytes.
    Bytes block = numbered(104);
    const Bytes total = be(200);
    std::copy(total.begin(), total.end(), block.begin());
    const Bytes total2 = be(0);
    std::copy(total2.begin(), total2.end(), block.begin() + 34);
    std::fill(block.begin() + 56, block.begin() + 60, 0xFF);  // block word 1: group 2
    s.bridge.setServicePayload(0xD9, cat({{0x82, 0x00, 107}, block, entry22(1000, 0xFFFF)}));
    BWCheckEntry entries[1];
    BWCheckInfo info{};
    info.capacity = 1;
    info.entries = entries;
    ASSERT_TRUE(s.protocol.BW_Check_Get_Info(0, &info));
    EXPECT_EQ(info.layout, 5u);
    EXPECT_EQ(info.total, 200u);
    EXPECT_FLOAT_EQ(info.share1, 5.0f / 200 * 100);
    EXPECT_FLOAT_EQ(info.share2, 9.0f / 200 * 100);
    EXPECT_FLOAT_EQ(info.value12, 13.0f / 100);
    EXPECT_FLOAT_EQ(info.pairHigh, 0.0f);
    EXPECT_FLOAT_EQ(info.pairLow, 17.0f / 100);
    EXPECT_FLOAT_EQ(info.value20, 0.0f);  // the high half of the word at 20 is 0
    EXPECT_EQ(info.word22, 23u);
    EXPECT_EQ(info.word30, 31u);
    EXPECT_EQ(info.total2, 0u);
    EXPECT_FLOAT_EQ(info.share3, 0.0f) << "a total of 0 gives shares of 0";
    EXPECT_FLOAT_EQ(info.value46, 47.0f / 100);
    EXPECT_FLOAT_EQ(info.blockLow, 51.0f / 100);
    EXPECT_EQ(info.blockWords[0], 0xFFFFFFFFu);
    EXPECT_EQ(info.blockWords[1], 61u);
    EXPECT_EQ(info.valid[2], 0);
    EXPECT_EQ(info.valid[1], 1);
    EXPECT_FLOAT_EQ(info.ext1Low, 69.0f / 100);
    EXPECT_EQ(info.ext1Words[0], 75u);
    EXPECT_EQ(info.ext2Words[2], 101u);
    ASSERT_EQ(info.count, 1);
    EXPECT_FLOAT_EQ(entries[0].values[0], 10.0f);
    EXPECT_FLOAT_EQ(entries[0].values[3], 10.03f);
    EXPECT_FLOAT_EQ(entries[0].extra[0], 65535.0f);
    EXPECT_FLOAT_EQ(entries[0].extra[2], 2.0f);
    EXPECT_EQ(info.valid[0], 0) << "an entry short of 0xFFFF clears group 0";

    // Null info fails; null entries mean no slots.
    EXPECT_FALSE(s.protocol.BW_Check_Get_Info(0, nullptr));
    EXPECT_EQ(s.protocol.error().m_code, 2);
    BWCheckInfo bare{};
    bare.capacity = 5;
    EXPECT_TRUE(s.protocol.BW_Check_Get_Info(0, &bare));
    EXPECT_EQ(bare.count, 0);
}

// ---------------------------------------------------------------- measurement, counters

TEST(RosV2Measure, GetInfo)
{
    auto items2 = [] {
        std::vector<MCMeasureItem> items(2);
        for (auto &i : items)
            std::memset(&i, 0xEE, sizeof i);
        items[0].kind = 0;
        items[1].kind = 1;
        return items;
    };
    // Mode 0, kinds 0 and 1: 12 bytes each.
    Bytes own;
    for (uint32_t v = 1; v <= 6; ++v)
        own = cat({own, be(v)});
    {
        SCOPED_TRACE("24 bytes: each item its own value");
        V2 s;
        s.bridge.setServicePayload(0xFA, own);
        auto items = items2();
        ASSERT_TRUE(s.protocol.MCMeasureGetInfo(items, 0));
        EXPECT_EQ(items[0].value, 1u);
        EXPECT_EQ(items[0].results0[0], 2u);
        EXPECT_EQ(items[0].results0[1], 3u);
        EXPECT_EQ(items[0].results0[2], 0u);
        EXPECT_EQ(items[1].value, 4u);
        EXPECT_EQ(items[1].results0[2], 5u);
        EXPECT_EQ(items[1].results0[3], 6u);
        EXPECT_EQ(items[1].results1[0], 0u);
    }
    {
        SCOPED_TRACE("28 bytes: a common value first");
        V2 s;
        s.bridge.setServicePayload(0xFA, cat({be(99), own}));
        auto items = items2();
        ASSERT_TRUE(s.protocol.MCMeasureGetInfo(items, 0));
        EXPECT_EQ(items[0].value, 99u);
        EXPECT_EQ(items[1].value, 99u);
        EXPECT_EQ(items[0].results0[0], 1u);
        EXPECT_EQ(items[1].results0[2], 3u);
    }
    {
        SCOPED_TRACE("mode 1: four words per group");
        V2 s;
        s.bridge.setServicePayload(0xFA,
                                   cat({be(1), be(2), be(3), be(4), be(5), be(6), be(7), be(8)}));
        auto items = items2();
        ASSERT_TRUE(s.protocol.MCMeasureGetInfo(items, 1));
        EXPECT_EQ(items[0].results2[0], 1u);
        EXPECT_EQ(items[0].results1[0], 2u);
        EXPECT_EQ(items[0].results2[1], 3u);
        EXPECT_EQ(items[0].results1[1], 4u);
        EXPECT_EQ(items[1].results2[2], 5u);
        EXPECT_EQ(items[1].results1[3], 8u);
    }
    struct Short {
        const char *name;
        uint32_t mode;
        Bytes payload;
        bool result;
    };
    const Short cases[] = {
        {"mode 2: only zeroed", 2, {}, true},
        {"mode 2 with three bytes: no common word", 2, {1, 2, 3}, false},
        {"mode 0, 20 bytes", 0, Bytes(own.begin(), own.begin() + 20), false},
        {"mode 0, 26 bytes: common word and one short item", 0, Bytes(26, 0), false},
    };
    for (const Short &c : cases) {
        SCOPED_TRACE(c.name);
        V2 s;
        s.bridge.setServicePayload(0xFA, c.payload);
        auto items = items2();
        EXPECT_EQ(s.protocol.MCMeasureGetInfo(items, c.mode), c.result);
        if (c.result) {
            EXPECT_EQ(items[0].results0[0], 0u);
            EXPECT_EQ(items[1].results2[7], 0u);
        } else {
            EXPECT_EQ(s.protocol.error().m_code, 13);
            EXPECT_EQ(items[0].results0[0], 0xEEEEEEEEu) << "items untouched";
        }
    }
    V2 s;
    std::vector<MCMeasureItem> none;
    s.bridge.setServicePayload(0xFA, {1, 2});
    EXPECT_TRUE(s.protocol.MCMeasureGetInfo(none, 0));
}

TEST(RosV2Measure, RawRunAndStop)
{
    V2 s;
    const Bytes frame = SimBridge::frame(0xF9, {0x84, 0, 0, 0, 1});
    EXPECT_TRUE(s.protocol.MCMeasureRun(frame.data(), uint32_t(frame.size())));
    EXPECT_TRUE(s.protocol.MCMeasureStop());
    EXPECT_FALSE(s.protocol.MCMeasureRun(nullptr, 3));
    EXPECT_FALSE(s.protocol.MCMeasureRun(frame.data(), 0));
    std::vector<MCMeasureItem> many(10921);
    EXPECT_FALSE(s.protocol.MCMeasureRun(many, 0));
    EXPECT_EQ(s.protocol.error().m_code, 2);
    EXPECT_EQ(s.frames(), (std::vector<Bytes>{frame, {0xFB, 0x00, 0x05}}));
}

TEST(RosV2Counter, GetInfo)
{
    struct Case {
        const char *name;
        Bytes payload;
        uint64_t count;
        bool result;
        int64_t first;
    };
    const Bytes two = cat({be(0xFFFFFFFE), be(0), be(7), be(0x11223344), be(0x55667788)});
    const Case cases[] = {
        {"word and two values", two, 2, true, -2},
        {"no values", be(5), 0, true, 5},
        {"one value short", Bytes(two.begin(), two.end() - 1), 2, false, 0},
        {"longer than asked", two, 1, true, -2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        V2 s;
        s.bridge.setServicePayload(0xFD, c.payload);
        uint64_t values[2] = {9, 9};
        int64_t first = 0;
        EXPECT_EQ(s.protocol.CounterGetInfo(values, c.count, &first), c.result);
        EXPECT_EQ(first, c.first);
        if (c.result && c.count >= 1) {
            EXPECT_EQ(values[0], 7u);
        }
        if (c.result && c.count == 2) {
            EXPECT_EQ(values[1], 0x1122334455667788u);
        }
        if (!c.result) {
            EXPECT_EQ(s.protocol.error().m_code, 13);
            EXPECT_EQ(values[0], 0u) << "zeroed before the exchange";
        }
    }
    V2 s;
    uint64_t v[1];
    int64_t first;
    EXPECT_FALSE(s.protocol.CounterGetInfo(v, 4096, &first));
    EXPECT_FALSE(s.protocol.CounterGetInfo(nullptr, 1, &first));
    EXPECT_TRUE(s.frames().empty());
}

// ---------------------------------------------------------------- DMA status

TEST(RosV2Dma, StatusTree)
{
    V2 s;
    s.bridge.setServicePayload(0xF8, {0x01, 0x01, 0x02, 0x01, 0x03, 0x00, 0x00, 0x00, 0x2A});
    CIoDMAStatus *tree = s.protocol.getDMAStatus(0, 0, 0);
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->m_ips.size(), 1u);
    CIoIPStatus *ip = tree->m_ips.at(1);
    ASSERT_EQ(ip->m_children.size(), 1u);
    auto *channel = dynamic_cast<CIoIPStatus *>(ip->m_children.at(2));
    ASSERT_NE(channel, nullptr);
    auto *data = dynamic_cast<CIoDMAData *>(channel->m_children.at(3));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->m_value, 42);

    // A repeated IP is read and dropped; the value is sign-extended.
    s.bridge.setServicePayload(0xF8, {0x01, 0x01, 0x02, 0x01, 0x03, 0xFF, 0xFF, 0xFF, 0xFE, 0x01,
                                      0x01, 0x05, 0x01, 0x06, 0x00, 0x00, 0x00, 0x01, 0x07, 0x00});
    EXPECT_EQ(s.protocol.getDMAStatus(0, 0, 0), tree) << "the same root, refilled";
    ASSERT_EQ(tree->m_ips.size(), 2u);
    ip = tree->m_ips.at(1);
    ASSERT_EQ(ip->m_children.size(), 1u);
    channel = dynamic_cast<CIoIPStatus *>(ip->m_children.at(2));
    EXPECT_EQ(dynamic_cast<CIoDMAData *>(channel->m_children.at(3))->m_value, -2);
    EXPECT_TRUE(tree->m_ips.at(7)->m_children.empty());

    // Failures keep the tree as the last success left it.
    struct Fail {
        const char *name;
        Bytes payload;
        SimBridge::Fault fault;
    };
    const Fail fails[] = {
        {"kernel error", {}, SimBridge::Fault::Kernel},
        {"cut inside a data record", {0x01, 0x01, 0x02, 0x01, 0x03, 0x00}, SimBridge::Fault::None},
        {"cut after the IP id", {0x09}, SimBridge::Fault::None},
        {"cut after a channel id", {0x01, 0x02, 0x02, 0x00, 0x03}, SimBridge::Fault::None},
    };
    for (const Fail &f : fails) {
        SCOPED_TRACE(f.name);
        s.bridge.setServicePayload(0xF8, f.payload);
        s.bridge.queueFault(f.fault);
        EXPECT_EQ(s.protocol.getDMAStatus(0, 0, 0), nullptr);
        EXPECT_EQ(s.protocol.error().m_message, "Get dma status failed!");
        EXPECT_EQ(tree->m_ips.size(), 2u);
        EXPECT_EQ(s.protocol.m_dmaStatus, tree);
    }
}

// ---------------------------------------------------------------- chip services

TEST(RosV2Chip, QueryInfoKinds)
{
    struct Case {
        const char *name;
        uint32_t kind;
        uint8_t cmd;
        Bytes payload;
        std::string result;
        size_t sent;
    };
    const Case cases[] = {
        {"kind 0, 01 02", 0, 0xC2, {0x01, 0x02}, "V2", 1},
        {"kind 0, 00 02", 0, 0xC2, {0x00, 0x02}, "N/A", 1},
        {"kind 0, one byte", 0, 0xC2, {0x01}, "N/A", 1},
        {"kind 7: text up to the zero", 7, 0xC8, {'a', 'b', 0, 'c'}, "ab", 1},
        {"kind 3: the whole payload", 3, 0xC8, {'x', 'y'}, "xy", 1},
        {"kind 8: PCB names", 8, 0xC9, {'n', 0}, "n", 1},
        {"kind 11: nothing sent", 11, 0xC8, {}, "N/A", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        V2 s;
        s.bridge.setServicePayload(c.cmd, c.payload);
        EXPECT_EQ(s.protocol.query_set_info(c.kind), c.result);
        EXPECT_EQ(s.frames().size(), c.sent);
    }
    V2 s;
    s.bridge.queueFault(SimBridge::Fault::Kernel);
    EXPECT_EQ(s.protocol.query_set_info(1), "N/A");
    EXPECT_EQ(s.protocol.getAllPCBNames(), "pcb_a,pcb_b");
    EXPECT_EQ(s.protocol.readPCBParaValue("vol"), "vol=1");
    s.bridge.queueFault(SimBridge::Fault::Kernel);
    EXPECT_EQ(s.protocol.readPCBParaValue("vol"), "");
}

TEST(RosV2Chip, DdrAndParameters)
{
    V2 s;
    uint32_t address = 7;
    EXPECT_EQ(s.protocol.alloc_ddr_memory(0x2000, &address), 0x2000u);
    EXPECT_EQ(address, 0x80100000u);
    s.bridge.setServicePayload(0xCA, be(0x12345678));
    address = 7;
    EXPECT_EQ(s.protocol.alloc_ddr_memory(0x2000, &address), 0u) << "a 4-byte payload";
    EXPECT_EQ(address, 7u);
    s.bridge.setServicePayload(0xCA, Bytes(9, 1));
    EXPECT_EQ(s.protocol.alloc_ddr_memory(0x2000, &address), 0u) << "a 9-byte payload";
    EXPECT_EQ(address, 7u);
    EXPECT_TRUE(s.protocol.request_ddr_memory(16));
    EXPECT_TRUE(s.protocol.free_ddr_memory());

    V2 p;
    const uint8_t data[2] = {0xAB, 0xCD};
    EXPECT_TRUE(p.protocol.setSystemParameter(3, 2, data));
    EXPECT_EQ(p.bridge.systemParameter(3), (Bytes{0xAB, 0xCD}));
    EXPECT_FALSE(p.protocol.setSystemParameter(3, 32767, data));
    EXPECT_FALSE(p.protocol.setSystemParameter(3, 1, nullptr));
    EXPECT_EQ(p.protocol.error().m_code, 2);
}

TEST(RosV2Chip, IcmSramAndSystemInfo)
{
    V2 s;
    const uint32_t words[2] = {0x01020304, 0xA0B0C0D0};
    ASSERT_TRUE(s.protocol.writeICMSram(words, 1, 2, 2));
    EXPECT_EQ(s.bridge.icmSram(1, 2), cat({be(0x01020304), be(0xA0B0C0D0)}));
    uint32_t back[4] = {};
    ASSERT_TRUE(s.protocol.readICMSram(back, 1, 2, 2));
    EXPECT_EQ(back[0], words[0]);
    EXPECT_EQ(back[1], words[1]);

    // Four words asked of an 8-byte reply, or a failed exchange: 0xDEADDEAD each.
    EXPECT_FALSE(s.protocol.readICMSram(back, 1, 2, 4));
    EXPECT_EQ(s.protocol.error().m_code, 13);
    EXPECT_EQ(back[3], 0xDEADDEADu);
    std::fill(back, back + 4, 0u);
    s.bridge.queueFault(SimBridge::Fault::Kernel);
    EXPECT_FALSE(s.protocol.readICMSram(back, 1, 2, 4));
    EXPECT_EQ(std::vector<uint32_t>(back, back + 4), std::vector<uint32_t>(4, 0xDEADDEADu));

    uint8_t info[4] = {};
    ASSERT_TRUE(s.protocol.getICMSramInfo(info));
    EXPECT_EQ(Bytes(info, info + 4), (Bytes{1, 2, 3, 4}));
    s.bridge.setPayloadLimit(0xE8, 3);
    EXPECT_FALSE(s.protocol.getICMSramInfo(info));
    EXPECT_EQ(s.protocol.error().m_code, 13);
    EXPECT_EQ(Bytes(info, info + 4), Bytes(4, 0xFF));

    uint8_t sys[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    s.bridge.setServicePayload(0xC8, {9, 8, 7, 6, 5});
    ASSERT_TRUE(s.protocol.readSystemInfo(sys, 1));
    EXPECT_EQ(Bytes(sys, sys + 4), (Bytes{9, 8, 7, 0xEE})) << "at most three bytes";
    EXPECT_FALSE(s.protocol.readICMSram(back, 1, 2, -1));
    EXPECT_FALSE(s.protocol.readICMSram(back, 1, 2, 8192));
    EXPECT_FALSE(s.protocol.writeICMSram(words, 1, 2, 8192));
    EXPECT_FALSE(s.protocol.getICMSramInfo(nullptr));
    EXPECT_EQ(s.protocol.error().m_code, 2);
}
