// The ROM-code protocols against the simulated ROM behind the fake port: request frames, the
// check byte, catching the ROM per class, time-outs and refusals.
#include "protocol/coralinromprotocol.h"
#include "protocol/riridaridozuromprotocol.h"
#include "protocol/romprotocol.h"

#include "platform/clock.h"
#include "sim/fake_port.h"
#include "sim/sim_rom_chip.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;
using kvx::sim::SimRomChip;

namespace {

template <typename Protocol = CRomProtocol>
struct Rom {
    kvx::platform::ScopedVirtualClock clock;
    FakePort port;
    SimRomChip chip{port};
    Protocol protocol{&port};
    Rom() { port.open(); }
    std::string lastWrite() const
    {
        const auto &w = const_cast<FakePort &>(port).channel(FakePort::Main).writes;
        return w.empty() ? std::string() : w.back();
    }
};

std::string str(const Bytes &b) { return std::string(b.begin(), b.end()); }

}  // namespace

TEST(RomProtocol, ReadRequestsForEveryWidth)
{
    struct Case {
        const char *name;
        uint32_t address;
        uint32_t length;
        uint8_t width;
        int addressBytes;  // what the ROM expects in modes 06 and 00
        Bytes request;
    };
    const Case cases[] = {
        {"32-bit address",
         0x18062204,
         4,
         0x44,
         4,
         {0x26, 0x38, 0x06, 0x01, 0x18, 0x06, 0x22, 0x04}},
        {"32-bit address, 5 bytes as 2 words",
         0x18062204,
         5,
         0x44,
         4,
         {0x26, 0x38, 0x06, 0x02, 0x18, 0x06, 0x22, 0x04}},
        {"16-bit address, 8-bit data", 0x2204, 2, 0x21, 2, {0x26, 0x38, 0x0D, 0x01, 0x22, 0x04}},
        {"16-bit address, 32-bit data", 0x2204, 8, 0x24, 2, {0x26, 0x38, 0x06, 0x01, 0x22, 0x04}},
        {"16-bit address, 16-bit data", 0x12204, 4, 0x22, 2, {0x26, 0x38, 0x00, 0x00, 0x22, 0x04}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rom<> r;
        r.chip.addressBytes = c.addressBytes;
        const Bytes memory = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18};
        r.chip.setBytes(c.address & (c.addressBytes == 2 ? 0xFFFF : 0xFFFFFFFF), memory);
        Bytes out(c.length + 1, 0xEE);
        ASSERT_TRUE(r.protocol.readBytes(c.address, out.data(), c.length, c.width))
            << r.protocol.m_error.report(true);
        EXPECT_EQ(r.lastWrite(), str(c.request));
        EXPECT_EQ(Bytes(out.begin(), out.begin() + c.length),
                  Bytes(memory.begin(), memory.begin() + c.length));
        EXPECT_EQ(out[c.length], 0xEE);
        EXPECT_TRUE(r.chip.errors.empty());
    }
}

TEST(RomProtocol, WritesAndTheirCheckByte)
{
    struct Case {
        const char *name;
        uint32_t address;
        Bytes data;
        uint8_t width;
        int addressBytes;
        Bytes head;
    };
    const Case cases[] = {
        {"32-bit address",
         0x18062204,
         {0x11, 0x22, 0x33, 0x44},
         0x44,
         4,
         {0x26, 0x38, 0x07, 0x01, 0x18, 0x06, 0x22, 0x04}},
        {"32-bit address, 5 bytes",
         0x18062204,
         {1, 2, 3, 4, 5},
         0x44,
         4,
         {0x26, 0x38, 0x07, 0x02, 0x18, 0x06, 0x22, 0x04}},
        {"16-bit address, 32-bit data",
         0x2204,
         {1, 2, 3, 4},
         0x24,
         2,
         {0x26, 0x38, 0x0E, 0x03, 0x22, 0x04}},
        {"16-bit address, 8-bit data",
         0x2204,
         {1, 2, 3, 4, 5, 6, 7, 8},
         0x21,
         2,
         {0x26, 0x38, 0x07, 0x01, 0x22, 0x04}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rom<> r;
        r.chip.addressBytes = c.addressBytes;
        ASSERT_TRUE(
            r.protocol.writeBytes(c.address, c.data.data(), uint32_t(c.data.size()), c.width))
            << r.protocol.m_error.report(true);
        Bytes request = c.head;
        request.insert(request.end(), c.data.begin(), c.data.end());
        EXPECT_EQ(r.lastWrite(), str(request));
        EXPECT_EQ(r.chip.bytes(c.address, c.data.size()), c.data);
        EXPECT_TRUE(r.chip.errors.empty());
    }

    Rom<> r;
    r.chip.wrongCheckByte = true;
    const Bytes data = {0x11, 0x22, 0x33, 0x44};
    EXPECT_FALSE(r.protocol.writeBytes(0x18062204, data.data(), 4, 0x44));
    EXPECT_EQ(r.protocol.m_error.m_code, 16);
    EXPECT_EQ(r.protocol.m_error.m_message, "write failed");
    // 0x7a is the check byte of the request; the ROM answered 0x7a ^ 0x5a.
    EXPECT_EQ(r.protocol.m_error.m_detail, "The lrc of response is 0x20But the calc lrc is 0x7a");
    EXPECT_NE(r.protocol.m_error.report(true).find("20"), std::string::npos);
}

TEST(RomProtocol, RefusalsSendNothing)
{
    struct Case {
        const char *name;
        bool write;
        uint32_t length;
        uint8_t width;
        uint32_t tries;
        uint32_t code;
        const char *detail;
    };
    const Case cases[] = {
        {"8-bit address read", false, 4, 0x14, 3, 11, "Not support 8 bits address read"},
        {"8-bit address write", true, 4, 0x11, 3, 11, "Not support 8 bits address read"},
        {"read of 256 words", false, 1021, 0x44, 3, 2, nullptr},
        {"byte-mode read of 257 bytes", false, 257, 0x21, 3, 2, nullptr},
        {"byte-mode write of 257 bytes", true, 257, 0x24, 3, 2, nullptr},
        {"read with try_count 0", false, 4, 0x44, 0, 2, nullptr},
        {"write with try_count 0", true, 4, 0x44, 0, 2, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rom<> r;
        r.protocol.m_tryCount = c.tries;
        Bytes buffer(c.length, 0x5A);
        const bool ok = c.write ? r.protocol.writeBytes(0x2204, buffer.data(), c.length, c.width)
                                : r.protocol.readBytes(0x2204, buffer.data(), c.length, c.width);
        EXPECT_FALSE(ok);
        EXPECT_EQ(r.protocol.m_error.m_code, c.code);
        EXPECT_EQ(r.protocol.m_error.m_message, c.write ? "write failed" : "read failed");
        if (c.detail) {
            EXPECT_EQ(r.protocol.m_error.m_detail, c.detail);
        }
        EXPECT_TRUE(r.port.written().empty());
    }

    Rom<> r;
    EXPECT_TRUE(r.protocol.readBytes(0, nullptr, 0, 0x44));
    EXPECT_TRUE(r.protocol.writeBytes(0, nullptr, 0, 0x44));
    EXPECT_TRUE(r.port.written().empty());
}

TEST(RomProtocol, ASilentRomFailsReadsAndWrites)
{
    Rom<> r;
    r.chip.silent = true;
    uint8_t out[4];
    EXPECT_FALSE(r.protocol.readBytes(0x18062204, out, 4, 0x44));
    EXPECT_EQ(r.protocol.m_error.m_code, 10);
    EXPECT_EQ(r.protocol.m_error.m_message, "read failed");
    EXPECT_FALSE(r.protocol.writeBytes(0x18062204, out, 4, 0x44));
    EXPECT_EQ(r.protocol.m_error.m_code, 10);
    EXPECT_EQ(r.protocol.m_error.m_message, "write failed");
}

TEST(RomProtocol, CatchingTheRomPerClass)
{
    enum Class { Plain, Coralin, Riridaridozu };
    struct Case {
        Class cls;
        bool answersY;
        bool caught;
    };
    const Case cases[] = {
        {Plain, false, true},  {Plain, true, true},         {Coralin, false, true},
        {Coralin, true, true}, {Riridaridozu, false, true}, {Riridaridozu, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(int(c.cls)) + (c.answersY ? " y" : " n"));
        kvx::platform::ScopedVirtualClock clock;
        FakePort port;
        port.open();
        SimRomChip chip(port);
        chip.answersY = c.answersY;
        std::unique_ptr<CRomProtocol> p;
        if (c.cls == Coralin)
            p = std::make_unique<CCoralinRomProtocol>(&port);
        else if (c.cls == Riridaridozu)
            p = std::make_unique<CRiridaridozuRomProtocol>(&port);
        else
            p = std::make_unique<CRomProtocol>(&port);
        const double start = kvx::platform::monotonicMs();
        EXPECT_EQ(p->connect(), c.caught);
        EXPECT_EQ(p->m_stopped, c.caught);
        EXPECT_EQ(chip.setUpFrames, c.cls == Coralin ? 1 : 0);
        if (!c.caught) {
            // It keeps trying until its 50 ms pass, and adds no message.
            EXPECT_GE(kvx::platform::monotonicMs() - start, 50.0);
            EXPECT_GT(chip.controlCodes, 5);
            EXPECT_EQ(p->m_error.m_code, 10);
            EXPECT_EQ(p->m_error.m_message, "");
        }
        // isConnect takes 'n' and 'y' in every class.
        EXPECT_TRUE(p->isConnect(0));
        EXPECT_TRUE(p->m_stopped);
        EXPECT_TRUE(chip.errors.empty());
    }
}

TEST(RomProtocol, TimeOutsOfConnectAndIsConnect)
{
    Rom<> r;
    r.chip.silent = true;
    double start = kvx::platform::monotonicMs();
    EXPECT_FALSE(r.protocol.connect());
    double elapsed = kvx::platform::monotonicMs() - start;
    EXPECT_GE(elapsed, 50.0);
    EXPECT_LT(elapsed, 60.0);
    EXPECT_EQ(r.protocol.m_error.m_code, 10);
    EXPECT_EQ(r.protocol.m_error.m_message, "connect with romcode failed!");
    EXPECT_FALSE(r.protocol.m_stopped);

    r.protocol.m_stopped = true;
    start = kvx::platform::monotonicMs();
    EXPECT_FALSE(r.protocol.isConnect(0));
    elapsed = kvx::platform::monotonicMs() - start;
    EXPECT_GE(elapsed, 10.0);
    EXPECT_LT(elapsed, 15.0);
    EXPECT_EQ(r.protocol.m_error.m_code, 10);
    EXPECT_FALSE(r.protocol.m_stopped);

    // Without an open port: portIsOk's code, nothing sent.
    r.port.close();
    EXPECT_FALSE(r.protocol.connect());
    EXPECT_EQ(r.protocol.m_error.m_code, 5);
}

TEST(RomProtocol, CoralinSetUpFrameThatCannotBeSent)
{
    for (bool noTries : {false, true}) {
        SCOPED_TRACE(noTries ? "try_count 0" : "a failed write");
        Rom<CCoralinRomProtocol> r;
        if (noTries)
            r.protocol.m_tryCount = 0;
        else
            r.port.channel(FakePort::Main).writeResults = {1, 0};
        EXPECT_FALSE(r.protocol.connect());
        EXPECT_FALSE(r.protocol.m_stopped);
        EXPECT_EQ(r.chip.setUpFrames, 0);
    }
    Rom<CCoralinRomProtocol> r;
    ASSERT_TRUE(r.protocol.connect());
    EXPECT_EQ(r.lastWrite(), std::string("\x26\x38\x0A\x00\x00\x01\x9A\x28", 8));
}

TEST(RomProtocol, ControlCodeFromTheSettings)
{
    struct Case {
        const char *json;
        uint8_t code;
    };
    const Case cases[] = {
        {"{}", 0xFF},
        {R"({"rom": {"control-code": 27}})", 0x1B},
        {R"({"control-code": 300})", 0x2C},
        {R"({"rom": {"other": 1}, "control-code": 5})", 0xFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        Rom<> r;
        r.protocol.configure(AArray::fromJson(QString::fromUtf8(c.json)));
        EXPECT_EQ(r.protocol.m_controlCode, c.code);
        EXPECT_EQ(r.protocol.getConfig().get("rom").m_table->get("control-code").toUInt(), c.code);
        r.chip.controlCode = c.code;
        EXPECT_TRUE(r.protocol.connect());
        EXPECT_EQ(r.port.channel(FakePort::Main).writes.front(), std::string(1, char(c.code)));
    }
}
