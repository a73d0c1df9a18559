// Register access of the facade against the fake protocol (pieces, fill values, widths, chip
// address rules, read-modify-write, I2C) and, for the exported road, the bridge's carrier.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include <string>
#include <vector>

#include "base/iofile.h"
#include "facade/ioinstance.h"
#include "platform/clock.h"
#include "protocol/roskvq5116protocol.h"
#include "sim/bridge_port.h"
#include "sim/fake_protocol.h"

namespace {

using Op = FakeProtocol::Op;

struct RegisterFacade {
    kvx::platform::ScopedVirtualClock clock;
    CIoInstance io{"register-test"};
    FakeProtocol *proto = new FakeProtocol;

    explicit RegisterFacade(int32_t chip = 54, uint32_t protocolType = PROTOCOL_TYPE_NONE)
    {
        io.m_chipId = chip;
        io.installProtocol(proto, protocolType);
    }

    // Accesses as "R addr len" / "W addr len" lines, widths checked separately.
    std::vector<std::string> trace() const
    {
        std::vector<std::string> out;
        for (const auto &a : proto->accesses) {
            char line[64];
            snprintf(line, sizeof line, "%c %08X %u",
                     a.op == Op::Read    ? 'R'
                     : a.op == Op::Write ? 'W'
                                         : 'I',
                     a.address, a.length);
            out.push_back(line);
        }
        return out;
    }
};

std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s.push_back(char(b));
    return s;
}

}  // namespace

TEST(FacadeRegister, WordReadSplitsIntoPiecesAndFillsAFailedPiece)
{
    RegisterFacade f;
    const uint32_t base = 0x1000;
    for (uint32_t i = 0; i < 65; ++i)
        f.proto->setWord(base + 4 * i, 0x01000000u + i);
    f.proto->failAccesses = {0};

    std::vector<uint32_t> words(65, 0);
    EXPECT_FALSE(f.io._BurstReadWord(base, words.data(), 65, EAccessWidth('#')));
    EXPECT_EQ(f.trace(), (std::vector<std::string>{"R 00001000 256", "R 00001100 4"}));
    for (uint32_t i = 0; i < 64; ++i)
        ASSERT_EQ(words[i], 0xDEADDEADu) << i;
    EXPECT_EQ(words[64], 0x01000040u);
    // '#' reaches the protocol as 'D'.
    EXPECT_EQ(f.proto->accesses[0].width, 'D');

    f.proto->failAccesses.clear();
    f.proto->accesses.clear();
    EXPECT_TRUE(f.io._BurstReadWord(base, words.data(), 65, ACCESS_WIDTH_DEFAULT));
    EXPECT_EQ(words[0], 0x01000000u);
    EXPECT_EQ(words[63], 0x0100003Fu);
}

TEST(FacadeRegister, WordWritePiecesAndStopAtTheFirstFailure)
{
    RegisterFacade f;
    std::vector<uint32_t> words(129);
    for (uint32_t i = 0; i < words.size(); ++i)
        words[i] = 0xA0B0C000u + i;

    EXPECT_TRUE(f.io._BurstWriteWord(0x2000, words.data(), 0, ACCESS_WIDTH_DEFAULT));
    EXPECT_TRUE(f.proto->accesses.empty());

    EXPECT_TRUE(f.io._BurstWriteWord(0x2000, words.data(), 64, EAccessWidth('#')));
    ASSERT_EQ(f.trace(), (std::vector<std::string>{"W 00002000 256"}));
    EXPECT_EQ(f.proto->accesses[0].width, 'D');
    EXPECT_EQ(f.proto->accesses[0].bytes.substr(0, 4), bytes({0xA0, 0xB0, 0xC0, 0x00}));
    EXPECT_EQ(f.proto->word(0x2000 + 4 * 63), 0xA0B0C03Fu);

    f.proto->accesses.clear();
    f.proto->failAccesses = {1};
    EXPECT_FALSE(f.io._BurstWriteWord(0x3000, words.data(), 129, ACCESS_WIDTH_DEFAULT));
    EXPECT_EQ(f.trace(), (std::vector<std::string>{"W 00003000 256", "W 00003100 256"}));
}

TEST(FacadeRegister, HalfWordsArePiecesOf128AndBigEndian)
{
    RegisterFacade f;
    f.proto->memory[0x4000] = 0x12;
    f.proto->memory[0x4001] = 0x34;
    f.proto->memory[0x4100] = 0xAB;
    f.proto->memory[0x4101] = 0xCD;
    std::vector<uint16_t> values(129, 0);
    EXPECT_TRUE(f.io._BurstReadHalfWord(0x4000, values.data(), 129, ACCESS_WIDTH_DEFAULT));
    EXPECT_EQ(f.trace(), (std::vector<std::string>{"R 00004000 256", "R 00004100 2"}));
    EXPECT_EQ(values[0], 0x1234);
    EXPECT_EQ(values[128], 0xABCD);

    f.proto->accesses.clear();
    f.proto->failAccesses = {1};
    EXPECT_FALSE(f.io._BurstReadHalfWord(0x4000, values.data(), 129, ACCESS_WIDTH_DEFAULT));
    EXPECT_EQ(values[0], 0x1234);
    EXPECT_EQ(values[128], 0xDEAD);

    f.proto->accesses.clear();
    f.proto->failAccesses.clear();
    const uint16_t out[2] = {0x0102, 0xF0E0};
    EXPECT_TRUE(f.io._BurstWriteHalfWord(0x5000, out, 2, EAccessWidth('#')));
    ASSERT_EQ(f.proto->accesses.size(), 1u);
    EXPECT_EQ(f.proto->accesses[0].bytes, bytes({0x01, 0x02, 0xF0, 0xE0}));
    EXPECT_EQ(f.proto->accesses[0].width, 'D');
}

TEST(FacadeRegister, WidthCodesOfSingleWritesAndMaskWrites)
{
    struct Case {
        uint8_t width;
        std::string written;  // bytes of the one write; empty: nothing written
    };
    const Case cases[] = {
        {'#', bytes({0x5A})},  // bit 0x01 set
        {'A', bytes({0x5A})},
        {'D', bytes({0x00, 0x00, 0x00, 0x5A})},  // bit 0x04 set
        {'B', ""},                               // neither bit
    };
    for (const Case &c : cases) {
        RegisterFacade f;
        f.io.writeByte(0x6000, 0x5A, EAccessWidth(c.width));
        if (c.written.empty()) {
            EXPECT_TRUE(f.proto->accesses.empty()) << c.width;
            continue;
        }
        ASSERT_EQ(f.proto->accesses.size(), 1u) << c.width;
        EXPECT_EQ(f.proto->accesses[0].bytes, c.written) << c.width;
        EXPECT_EQ(f.proto->accesses[0].width, c.width == '#' ? 'D' : c.width);
    }

    // The mask-word write passes '#' unchanged and splits both arrays big-endian.
    RegisterFacade f;
    const uint32_t masks[1] = {0xFFFF0000u};
    const uint32_t values[1] = {0x00001234u};
    f.proto->setWord(0x7000, 0xAAAAAAAAu);
    EXPECT_TRUE(f.io.maskWriteWords(0x7000, masks, values, 1, EAccessWidth('#')));
    ASSERT_EQ(f.proto->accesses.size(), 2u);
    EXPECT_EQ(f.proto->accesses[0].width, '#');
    EXPECT_EQ(f.proto->accesses[1].width, '#');
    EXPECT_EQ(f.proto->word(0x7000), 0xAAAA1234u);
}

TEST(FacadeRegister, ChipAddressRules)
{
    struct Case {
        const char *what;
        int32_t chip;
        uint32_t protocolType;
        uint32_t bridgeChip;
        bool u2rWorkaround;
        uint32_t address;
        std::vector<std::string> trace;
    };
    const Case cases[] = {
        {"49 bridge 3", 49, 0, 3, false, 0xB8012345, {"R B8312345 4"}},
        {"49 bridge 0", 49, 0, 0, false, 0xB8012345, {"R B8012345 4"}},
        {"49 bridge 6", 49, 0, 6, false, 0xB8012345, {"R B8012345 4"}},
        {"54 ignores the bridge", 54, 0, 3, false, 0xB8012345, {"R B8012345 4"}},
        {"39 double-read window", 39, 0, 6, false, 0x180BE100, {"R 180BE100 4", "R 180BE100 4"}},
        {"39 outside the window", 39, 0, 6, false, 0x180BEA00, {"R 180BEA00 4"}},
        {"45 U2R inside the plain window", 45, 25, 3, false, 0x18001000, {"R 18001000 4"}},
        {"45 U2R outside: guarded",
         45,
         25,
         3,
         false,
         0x18200000,
         {"R 1801A7EC 4", "W 1801A7EC 4", "R 18200000 4", "W 1801A7EC 4"}},
        {"45 U2R with the workaround", 45, 25, 3, true, 0x18200000, {"R 18200000 4"}},
        {"45 other protocol", 45, 14, 3, false, 0x18200000, {"R 18200000 4"}},
    };
    for (const Case &c : cases) {
        RegisterFacade f(c.chip, c.protocolType);
        f.io.m_bridgeChip = c.bridgeChip;
        f.io.m_u2rWorkaround = c.u2rWorkaround;
        f.proto->setWord(0x1801A7EC, 0x123456F7u);
        const double before = f.clock->peekMs();
        uint32_t word = 0;
        EXPECT_TRUE(f.io._BurstReadWord(c.address, &word, 1, ACCESS_WIDTH_DEFAULT)) << c.what;
        EXPECT_EQ(f.trace(), c.trace) << c.what;
        if (c.trace.size() == 4) {
            EXPECT_GE(f.clock->peekMs() - before, 1.0) << c.what;
            // Bits 4-7 of the guard word become 0001, then the saved word goes back.
            EXPECT_EQ(f.proto->accesses[1].bytes, bytes({0x12, 0x34, 0x56, 0x17}));
            EXPECT_EQ(f.proto->accesses[3].bytes, bytes({0x12, 0x34, 0x56, 0xF7}));
        }
    }

    // Writes follow the bridge rule of chip 49 too.
    RegisterFacade f(49);
    f.io.m_bridgeChip = 3;
    EXPECT_TRUE(f.io.writeWord(0xB8012345, 1));
    EXPECT_EQ(f.trace(), (std::vector<std::string>{"W B8312345 4"}));
}

TEST(FacadeRegister, GuardRegisterOfChip45IsRestoredAfterAFailedRead)
{
    RegisterFacade f(45, 25);
    f.proto->setWord(0x1801A7EC, 0x123456F7u);
    std::vector<std::string> guardWrites;
    f.proto->onAccess = [&](const FakeProtocol::Access &a, uint8_t *, bool &) {
        if (a.op == Op::Write && a.address == 0x1801A7EC)
            guardWrites.push_back(a.bytes);
        return true;
    };
    f.proto->failAccesses = {2};  // the guarded read itself
    uint32_t word = 0;
    EXPECT_FALSE(f.io._BurstReadWord(0x18200000, &word, 1, ACCESS_WIDTH_DEFAULT));
    EXPECT_EQ(word, 0xDEADDEADu);
    EXPECT_EQ(guardWrites, (std::vector<std::string>{bytes({0x12, 0x34, 0x56, 0x17}),
                                                     bytes({0x12, 0x34, 0x56, 0xF7})}));
    EXPECT_EQ(f.proto->word(0x1801A7EC), 0x123456F7u);
    // The failure reported is the read's (access 2), not the restore's.
    EXPECT_EQ(f.proto->m_error.m_detail, "2");

    // A failed guard write leaves the register alone and reads nothing.
    f.proto->accesses.clear();
    guardWrites.clear();
    f.proto->failAccesses = {1};
    EXPECT_FALSE(f.io._BurstReadWord(0x18200000, &word, 1, ACCESS_WIDTH_DEFAULT));
    EXPECT_EQ(f.proto->accesses.size(), 2u);
}

TEST(FacadeRegister, SingleValuesAndTheirFailureValues)
{
    RegisterFacade f;
    f.proto->setWord(0x100, 0x11223344u);
    EXPECT_EQ(f.io.readWord(0x100), 0x11223344u);
    EXPECT_EQ(f.io.readRegister(0x100), 0x11223344u);
    EXPECT_EQ(f.io.readValue(0x100, EAccessWidth('A')), 0x11u);
    EXPECT_EQ(f.proto->accesses.back().length, 1u);

    f.proto->failAccesses = {3, 4};
    EXPECT_EQ(f.io.readWord(0x100), 0xDEADDEADu);
    EXPECT_EQ(f.io.readValue(0x100, EAccessWidth('A')), 0xFFFFFFFFu);
}

TEST(FacadeRegister, WithoutAProtocol)
{
    CIoInstance io("no-protocol");
    uint32_t word = 7;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(io._BurstReadWord(0, &word, 1, ACCESS_WIDTH_DEFAULT));
    EXPECT_EQ(io.readWord(0), 0xDEADDEADu);
    EXPECT_EQ(io.readValue(0, ACCESS_WIDTH_DEFAULT), 0xFFFFFFFFu);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "m_protocol is nullm_protocol is nullm_protocol is null");
    EXPECT_EQ(io.m_error.m_detail, "protocol is null");
    EXPECT_EQ(io.m_error.m_code, 0);

    // The burst writes print their own line on the standard output stream instead.
    io.m_error.m_detail.clear();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(io.writeWord(0, 1));
    EXPECT_FALSE(io.writeByte(0, 1, EAccessWidth('A')));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(out.find("_BurstWriteWord"), std::string::npos);
    EXPECT_NE(out.find("_BurstWriteByte"), std::string::npos);
    EXPECT_NE(out.find("check protocol fail\n"), std::string::npos);
    EXPECT_EQ(io.m_error.m_detail, "");
    // The chip's I2C master fails silently.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(io.i2cMasterWrite(0, &word, 1, ACCESS_WIDTH_DEFAULT));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(FacadeRegister, ReadModifyWriteAndBitFields)
{
    struct Case {
        const char *what;
        uint32_t before;
        std::function<bool(CIoInstance &)> op;
        uint32_t after;
    };
    const Case cases[] = {
        {"maskWriteWord", 0x12345678u,
         [](CIoInstance &io) { return io.maskWriteWord(0x40, 0xFFFF00FFu, 0xAB00u); }, 0x1234AB78u},
        {"writeBits 31..0", 0x12345678u,
         [](CIoInstance &io) { return io.writeBits(0x40, 31, 0, 0xCAFEBABEu); }, 0xCAFEBABEu},
        {"writeBits 7..4", 0xFFFFFFFFu,
         [](CIoInstance &io) { return io.writeBits(0x40, 7, 4, 0x3); }, 0xFFFFFF3Fu},
        {"writeBitsWidth 8,3", 0x00000000u,
         [](CIoInstance &io) {
             return io.writeBitsWidth(0x40, 8, 3, 0xFFFF, ACCESS_WIDTH_DEFAULT);
         },
         0x000001F8u},
        {"writeBitsWidth 3,8", 0x00000000u,
         [](CIoInstance &io) {
             return io.writeBitsWidth(0x40, 3, 8, 0xFFFF, ACCESS_WIDTH_DEFAULT);
         },
         0x000001F8u},
        {"writeBitsWidth b=40", 0x00000000u,
         [](CIoInstance &io) {
             return io.writeBitsWidth(0x40, 28, 40, 0xFFFF, ACCESS_WIDTH_DEFAULT);
         },
         0xF0000000u},
        {"writeBitsWidth cuts the value", 0xFFFFFFFFu,
         [](CIoInstance &io) { return io.writeBitsWidth(0x40, 4, 7, 0x12, ACCESS_WIDTH_DEFAULT); },
         0xFFFFFF2Fu},
    };
    for (const Case &c : cases) {
        RegisterFacade f;
        f.proto->setWord(0x40, c.before);
        EXPECT_TRUE(c.op(f.io)) << c.what;
        EXPECT_EQ(f.proto->word(0x40), c.after) << c.what;
        EXPECT_EQ(f.trace(), (std::vector<std::string>{"R 00000040 4", "W 00000040 4"})) << c.what;
    }

    // A failed read writes nothing.
    RegisterFacade f;
    f.proto->failAccesses = {0, 1};
    EXPECT_FALSE(f.io.maskWriteWord(0x40, 0, 1));
    EXPECT_FALSE(f.io.writeBitsWidth(0x40, 0, 3, 1, ACCESS_WIDTH_DEFAULT));
    EXPECT_EQ(f.proto->accesses.size(), 2u);
    for (const auto &a : f.proto->accesses)
        EXPECT_EQ(a.op, Op::Read);
}

TEST(FacadeRegister, I2CBridgeForms)
{
    RegisterFacade f;
    f.proto->i2cMemory = {{0x30, 0x12}, {0x31, 0x34}, {0x32, 0x56}, {0x33, 0x78}};
    uint16_t half[2] = {0, 0};
    EXPECT_TRUE(f.io.readHalfWordsI2C(0x30, half, 2));
    EXPECT_EQ(half[0], 0x1234);
    EXPECT_EQ(half[1], 0x5678);
    uint32_t word = 0;
    EXPECT_TRUE(f.io.readWordsI2C(0x30, &word, 1));
    EXPECT_EQ(word, 0x12345678u);

    const uint32_t words[2] = {0x01020304u, 0xA1A2A3A4u};
    EXPECT_TRUE(f.io.writeWordsI2C(0x80, words, 2));
    EXPECT_EQ(f.proto->accesses.back().bytes, bytes({1, 2, 3, 4, 0xA1, 0xA2, 0xA3, 0xA4}));
    const uint16_t halves[1] = {0xBEEF};
    EXPECT_TRUE(f.io.writeHalfWordsI2C(0x90, halves, 1));
    EXPECT_EQ(f.proto->accesses.back().bytes, bytes({0xBE, 0xEF}));

    const size_t before = f.proto->accesses.size();
    EXPECT_FALSE(f.io.readHalfWordsI2C(0x30, nullptr, 2));
    EXPECT_FALSE(f.io.writeHalfWordsI2C(0x30, halves, 0));
    EXPECT_EQ(f.proto->accesses.size(), before);

    f.proto->failAccesses = {before};
    EXPECT_FALSE(f.io.readHalfWordsI2C(0x30, half, 2));
    EXPECT_EQ(half[0], 0xDEAD);
    EXPECT_EQ(half[1], 0xDEAD);
}

namespace {

// The chip's I2C master as registers behind the fake protocol: the data/command word records
// what is written and hands out queued receive bytes, the status word has the write-done bit
// and the receive-level word says whether a byte waits.
struct I2CMaster {
    static constexpr uint32_t kBase = 0x18060000;
    std::vector<uint32_t> commands;
    std::vector<std::string> order;
    std::vector<uint8_t> receive;
    bool writeDone = true;

    void attach(FakeProtocol &p)
    {
        p.onAccess = [this](const FakeProtocol::Access &a, uint8_t *buffer, bool &handled) {
            const uint32_t off = a.address - kBase;
            if (a.op == Op::Write && off == 0x110) {
                const auto *b = reinterpret_cast<const uint8_t *>(a.bytes.data());
                commands.push_back((uint32_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3]);
                order.push_back("cmd");
                handled = true;
            } else if (a.op == Op::Read) {
                uint32_t v = 0;
                if (off == 0x170) {
                    v = writeDone ? 0x4 : 0x0;
                    order.push_back("status");
                } else if (off == 0x178) {
                    v = receive.empty() ? 0 : 1;
                    order.push_back("level");
                } else if (off == 0x110) {
                    v = receive.empty() ? 0 : receive.front();
                    if (!receive.empty())
                        receive.erase(receive.begin());
                    order.push_back("data");
                }
                buffer[0] = uint8_t(v >> 24);
                buffer[1] = uint8_t(v >> 16);
                buffer[2] = uint8_t(v >> 8);
                buffer[3] = uint8_t(v);
                handled = true;
            }
            return true;
        };
    }
};

void useBase(CIoInstance &io)
{
    AArray i2c;
    i2c.set("i2c-base-addr", int(I2CMaster::kBase));
    io.m_protocol->getConfig().set("serial_i2c", i2c);
}

}  // namespace

TEST(FacadeRegister, I2CMasterWriteSequence)
{
    RegisterFacade f;
    useBase(f.io);
    I2CMaster m;
    m.attach(*f.proto);
    const uint32_t values[2] = {0x11, 0x22};
    EXPECT_TRUE(f.io.i2cMasterWrite(0xA1B2C3D4u, values, 2, EAccessWidth('A')));
    EXPECT_EQ(m.commands, (std::vector<uint32_t>{0xD4, 0xC3, 0xB2, 0xA1, 0x11, 0x222}));
    EXPECT_EQ(m.order, (std::vector<std::string>{"cmd", "cmd", "cmd", "cmd", "cmd", "status", "cmd",
                                                 "status"}));

    // Two address bytes and two data bytes per value for the double-quote width.
    m.commands.clear();
    const uint32_t one[1] = {0xBEEF};
    EXPECT_TRUE(f.io.i2cMasterWrite(0x1234, one, 1, EAccessWidth('"')));
    EXPECT_EQ(m.commands, (std::vector<uint32_t>{0x34, 0x12, 0xEF, 0x2BE}));

    // A status that never reports the write: time-out after 50 ms with code 10.
    m.writeDone = false;
    const double start = f.clock->peekMs();
    EXPECT_FALSE(f.io.i2cMasterWrite(0x10, one, 1, EAccessWidth('!')));
    EXPECT_GE(f.clock->peekMs() - start, 50.0);
    EXPECT_EQ(f.io.m_error.m_code, 10);
    EXPECT_EQ(f.io.m_error.m_message, "I2C Write Data TimeOut");
}

TEST(FacadeRegister, I2CSlaveReadSequence)
{
    RegisterFacade f;
    useBase(f.io);
    I2CMaster m;
    m.attach(*f.proto);
    m.receive = {0x5C};
    uint32_t value = 0;
    EXPECT_TRUE(f.io.i2cSlaveRead(0x0203, &value, 1, EAccessWidth('!')));
    EXPECT_EQ(m.commands, (std::vector<uint32_t>{0x03, 0x02, 0x500}));
    EXPECT_EQ(value, 0x5Cu);

    // Two values of two bytes: 0x500, 0x100 | 0x100, 0x300; bytes lowest first.
    m.commands.clear();
    m.receive = {0x01, 0x02, 0x03, 0x04};
    uint32_t values[2] = {0, 0};
    EXPECT_TRUE(f.io.i2cSlaveRead(0x0203, values, 2, EAccessWidth('"')));
    EXPECT_EQ(m.commands, (std::vector<uint32_t>{0x03, 0x02, 0x500, 0x100, 0x100, 0x300}));
    EXPECT_EQ(values[0], 0x0201u);
    EXPECT_EQ(values[1], 0x0403u);

    // Nothing arrives: "Slave Send Data TimeOut".
    m.receive.clear();
    EXPECT_FALSE(f.io.i2cSlaveRead(0x0203, &value, 1, EAccessWidth('!')));
    EXPECT_EQ(f.io.m_error.m_code, 10);
    EXPECT_EQ(f.io.m_error.m_message, "Slave Send Data TimeOut");
}

TEST(FacadeRegister, WordStreams)
{
    RegisterFacade f;
    FakePort *port = new FakePort;
    f.io.m_port = port;
    f.proto->setPort(port);
    port->open();
    const uint32_t words[2] = {0x01020304u, 0x05060708u};
    EXPECT_TRUE(f.io.sendWords(words, 2));
    EXPECT_EQ(port->written(), bytes({1, 2, 3, 4, 5, 6, 7, 8}));

    // Six bytes arrive for two words: the rest of the second word stays 0.
    port->deliver(bytes({0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2}));
    uint32_t in[2] = {9, 9};
    EXPECT_TRUE(f.io.acceptWords(in, 2));
    EXPECT_EQ(in[0], 0xA1A2A3A4u);
    EXPECT_EQ(in[1], 0xB1B20000u);

    // A failed read is no success, although the count it gives is not 0.
    port->channel(FakePort::Main).readResults.push_back(-1);
    EXPECT_FALSE(f.io.acceptWords(in, 2));
}

TEST(FacadeRegister, ByteOrderHelpers)
{
    uint8_t b[5] = {1, 2, 3, 4, 5};
    CIoInstance::swapBytes(b, 5, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(b), 5), bytes({2, 1, 4, 3, 5}));
    CIoInstance::swapBytesChecked(b, 5, 0);
    CIoInstance::swapBytesChecked(nullptr, 5, 4);
    CIoInstance::swapBytesChecked(b, 5, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(b), 5), bytes({3, 4, 1, 2, 5}));
    uint32_t w[4] = {0, 0, 0, 0};
    CIoInstance::wordToBytes(0x11223344u, w, 3);
    EXPECT_EQ(w[0], 0x44u);
    EXPECT_EQ(w[2], 0x22u);
    EXPECT_EQ(w[3], 0u);
    w[3] = 0x111;
    EXPECT_EQ(CIoInstance::bytesToWord(w), 0x11223344u);
}

TEST(FacadeRegister, LbusPortAddresses)
{
    CIoInstance io("lbus");
    ASSERT_TRUE(io.create_comm(54, "", "", ""));
    EXPECT_EQ(io.getLbusPortAddr(), 0xFFF4u);
    EXPECT_EQ(io.getLbusPortData(), 0xFFF5u);
    // A chip without an lbus record gets the not-found record (id -1).
    io.m_pIoConfig->setChip(9999);
    EXPECT_EQ(io.getLbusPortAddr(), 0xFFFFFFFFu);
    EXPECT_EQ(io.getLbusPortData(), 0xFFFFFFFFu);
}

TEST(FacadeRegister, ExportedRoadThroughTheBridgeCarrier)
{
    kvx::platform::ScopedVirtualClock clock;
    CIoInstance io("register-bridge");
    kvx::sim::SimBridge bridge;
    installBridgeCarrier(io, bridge);
    ASSERT_TRUE(io.openPort());

    uint32_t value = 0xC0FFEE01u;
    EXPECT_TRUE(io._BurstWriteWord(0x20001000, &value, 1, ACCESS_WIDTH_DEFAULT));
    EXPECT_EQ(bridge.word(0x20001000), 0xC0FFEE01u);
    bridge.setWord(0x20001004, 0x0BADF00Du);
    uint32_t read[2] = {0, 0};
    EXPECT_TRUE(io._BurstReadWord(0x20001000, read, 2, ACCESS_WIDTH_DEFAULT));
    EXPECT_EQ(read[0], 0xC0FFEE01u);
    EXPECT_EQ(read[1], 0x0BADF00Du);
}
