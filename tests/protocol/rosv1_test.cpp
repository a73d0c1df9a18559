// Version-1 ROS frames against the simulated chip: register access by width, the scattered and
// bus-monitor transfers, ICM SRAM, I2C pieces, stop and run of the four leaf classes, and the
// request parser.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "protocol/ros2runprotocol.h"
#include "protocol/ros2stoprunprotocol.h"
#include "protocol/ros4stop2runprotocol.h"
#include "protocol/roscmdv1protocolparser.h"
#include "protocol/rosprotocol.h"
#include "sim/fake_port.h"
#include "sim/hex_bytes.h"
#include "sim/sim_ros1_chip.h"

namespace {

using kvx::platform::ScopedVirtualClock;
using kvx::sim::SimRos1Chip;

std::string hex(const std::string &bytes) { return kvx::sim::hexText(bytes); }

// Members are built in this order and destroyed in reverse: the clock is in place before the
// objects that work against it, and the port outlives the chip and the protocol that were given
// it.
template <class P = CRosProtocol>
struct Bench {
    ScopedVirtualClock clock{0.01};
    FakePort port;
    SimRos1Chip chip{port};
    P protocol{&port};
    Bench()
    {
        port.open();
        // Register access is refused with code 9 while m_stopped is false, so the bench starts as
        // if a stop had succeeded, without putting a stop frame in the log. With m_chipStatus 0 an
        // address such as 0x18062610 is sent as 0xB8062610, which the expected frames rely on.
        protocol.m_stopped = true;
        protocol.m_chipStatus = 0;
    }
    std::vector<std::string> frames() const
    {
        std::vector<std::string> out;
        for (const auto &r : chip.requests)
            out.push_back(hex(r.bytes));
        return out;
    }
};

TEST(RosV1ReadBytes, FramesByAccessWidth)
{
    // The width packs two sizes: the high hex digit is the address size (4 for 32 bits, 2 for 16,
    // 1 for 8) and the low digit the data size in the same way, so 'D' is 0x44 and '!' is 0x21.
    // Word reads send the count rounded up, 5 bytes giving 02; byte reads send the length less
    // one, 3 bytes giving 02. The last frame byte follows the width's lowest bit: 0x44 ends in 00,
    // 0x45 in 01.
    struct Case {
        uint8_t width;
        uint32_t address, length;
        const char *frame;  // nullptr: refused, nothing sent
        int code;
        const char *message;
    } cases[] = {
        {'D', 0x18062610, 8, "D8 B8 06 26 10 02 00", 0, ""},
        {0x45, 0x00000100, 4, "D8 00 00 01 00 01 01", 0, ""},
        {'D', 0x00000100, 5, "D8 00 00 01 00 02 00", 0, ""},
        {'!', 0x00001234, 3, "D0 12 34 02 01", 0, ""},
        {'$', 0x00001234, 8, "DC 12 34 02 00", 0, ""},
        {'A', 0x00000100, 4, nullptr, 11, "Only support read 32bits data with this address!"},
        {'"', 0x00001234, 2, nullptr, 11, "Not Support 16 bits data!"},
        {0x14, 0x00000012, 4, nullptr, 11, "Not Support 8 bits address!"},
        {0x04, 0x00000100, 4, nullptr, 0, ""},  // no address flag: nothing to send
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.width));
        Bench<> b;
        // The chip has to be filled at the address it will see: 0x18062610 arrives as 0xB8062610,
        // while the short addresses arrive unchanged. Word 0 holds 0x11 in each byte and word 1
        // holds 0x22, so a byte's value tells which word it came from.
        for (uint32_t i = 0; i < 16; ++i)
            b.chip.setWord(4 * i + (c.address & 0xFFFF0000u ? 0xB8062610 : c.address),
                           0x11111111 * (i + 1));
        std::vector<uint8_t> buffer(c.length, 0xEE);
        const bool ok = b.protocol.readBytes(c.address, buffer.data(), c.length, c.width);
        EXPECT_EQ(ok, c.frame != nullptr);
        EXPECT_EQ(b.protocol.m_error.m_code, c.code);
        EXPECT_EQ(b.protocol.m_error.m_message, c.message);
        if (!c.frame) {
            EXPECT_TRUE(b.chip.requests.empty());
            continue;
        }
        EXPECT_EQ(b.frames(), std::vector<std::string>{c.frame});
        // Exactly the asked length, taken from the chip's memory.
        EXPECT_EQ(buffer[0], 0x11);
        EXPECT_EQ(buffer[c.length - 1], c.length > 4 ? 0x22 : 0x11);
    }
}

TEST(RosV1ReadBytes, CountsThatDoNotFitTheirByteAreRefused)
{
    // The count travels in one byte. 1024 bytes are 256 words, and 1021 bytes round up to 256 as
    // well; a byte read sends its length less one, so 1 to 256 fit while 0 and 257 do not.
    struct Case {
        uint8_t width;
        uint32_t length;
    } cases[] = {{'D', 1024}, {'$', 1021}, {'!', 0}, {'!', 257}};
    for (const Case &c : cases) {
        Bench<> b;
        std::vector<uint8_t> buffer(1024);
        EXPECT_FALSE(b.protocol.readBytes(0x100, buffer.data(), c.length, c.width)) << c.length;
        EXPECT_EQ(b.protocol.m_error.m_code, 2);
        EXPECT_TRUE(b.chip.requests.empty());
    }
    Bench<> b;
    std::vector<uint8_t> buffer(1020);
    EXPECT_TRUE(b.protocol.readBytes(0x100, buffer.data(), 1020, 'D'));
    EXPECT_EQ(b.frames(), std::vector<std::string>{"D8 00 00 01 00 FF 00"});
}

TEST(RosV1WriteBytes, OneFramePerWordOrByteAndTheAddressMovesByFour)
{
    // A byte write takes one data byte per frame yet still steps the address by four, so three
    // bytes from 0x200 land at 0x200, 0x204 and 0x208. Word frames carry the caller's bytes in
    // buffer order.
    struct Case {
        uint8_t width;
        uint32_t address, length;
        std::vector<std::string> frames;
    } cases[] = {
        {'D', 0x18000010, 8, {"E8 B8 00 00 10 01 02 03 04", "E8 B8 00 00 14 05 06 07 08"}},
        {'!', 0x00000200, 3, {"E0 02 00 01", "E0 02 04 02", "E0 02 08 03"}},
        {'$', 0x00000200, 8, {"EC 02 00 01 02 03 04", "EC 02 04 05 06 07 08"}},
    };
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.width));
        Bench<> b;
        EXPECT_TRUE(b.protocol.writeBytes(c.address, data, c.length, c.width));
        EXPECT_EQ(b.frames(), c.frames);
    }
    Bench<> b;
    EXPECT_TRUE(b.protocol.writeBytes(0x18000010, data, 8, 'D'));
    EXPECT_EQ(b.chip.word(0xB8000014), 0x05060708u);
    EXPECT_TRUE(b.protocol.writeBytes(0x100, data, 0, 'D'));  // nothing to write
    EXPECT_EQ(b.chip.requests.size(), 2u);
}

TEST(RosV1WriteBytes, RefusedWidthsAndPartialWordsSendNothing)
{
    // Writes do not round up as reads do: 6 bytes would leave half a word without data, so the
    // whole call is refused before its first complete word goes out.
    struct Case {
        uint8_t width;
        uint32_t length;
        const char *message;
    } cases[] = {
        {'A', 4, "Only support write 32bits data with this address!"},
        {'"', 4, "Not support write 16bits data with this address!"},
        {0x14, 4, "Not support write 8bits address!"},
        {'D', 6, "Only support write whole 32bits words!"},
        {'$', 3, "Only support write whole 32bits words!"},
    };
    const uint8_t data[8] = {};
    for (const Case &c : cases) {
        Bench<> b;
        EXPECT_FALSE(b.protocol.writeBytes(0x100, data, c.length, c.width)) << int(c.width);
        EXPECT_EQ(b.protocol.m_error.m_code, 11);
        EXPECT_EQ(b.protocol.m_error.m_message, c.message);
        // Looks at the port rather than the chip's log, so a frame that was written but never
        // reached the chip would be caught too.
        EXPECT_TRUE(b.port.channel(FakePort::Main).writes.empty());
    }
}

TEST(RosV1WriteBytes, AFailedWordEndsTheWrite)
{
    Bench<> b;
    // The chip answers one request and is silent from then on, so word one succeeds and word two
    // runs out of attempts with code 10.
    b.chip.silentAfter = 1;
    const uint8_t data[12] = {};
    EXPECT_FALSE(b.protocol.writeBytes(0x100, data, 12, 'D'));
    EXPECT_EQ(b.protocol.m_error.m_code, 10);
    // The first word, then the second word's three attempts; the third word is never sent.
    EXPECT_EQ(b.frames().size(), 4u);
    EXPECT_EQ(b.frames().back(), "E8 00 00 01 04 00 00 00 00");
}

TEST(RosV1RegisterAccess, NeedsTheFirmwareStopped)
{
    Bench<> b;
    b.protocol.m_stopped = false;
    uint8_t buffer[4];
    EXPECT_FALSE(b.protocol.readBytes(0x100, buffer, 4, 'D'));
    EXPECT_EQ(b.protocol.m_error.m_code, 9);
    EXPECT_TRUE(b.chip.requests.empty());
}

TEST(RosV1MultiRead, ScatteredWordsAndTheirReplyChecks)
{
    const uint32_t addresses[2] = {0x100, 0x200};
    {
        Bench<> b;
        b.chip.setWord(0x100, 0xCAFEF00D);
        b.chip.setWord(0x200, 0x01020304);
        uint32_t values[2] = {};
        EXPECT_TRUE(b.protocol.MultiRead(addresses, values, 2));
        EXPECT_EQ(b.frames(), std::vector<std::string>{"FD 02 00 00 01 00 00 00 02 00"});
        EXPECT_EQ(values[0], 0xCAFEF00Du);
        EXPECT_EQ(values[1], 0x01020304u);
    }
    struct Case {
        bool echo, wrongCount;
        int code;
        const char *message;
    } cases[] = {
        {true, false, 12, "Response from IC is wrong!"},
        {false, true, 13, "Bytes count of response is wrong!!"},
    };
    for (const Case &c : cases) {
        Bench<> b;
        b.chip.echoRequest = c.echo;
        b.chip.wrongCount = c.wrongCount;
        uint32_t values[2] = {};
        EXPECT_FALSE(b.protocol.MultiRead(addresses, values, 2));
        EXPECT_EQ(b.protocol.m_error.m_code, c.code);
        EXPECT_EQ(b.protocol.m_error.m_message, c.message);
        EXPECT_EQ(b.protocol.m_error.m_sendCommands,
                  "0xfd 0x02 0x00 0x00 0x01 0x00 0x00 0x00 0x02 0x00 ");
        // Each logged byte takes five characters, such as "0x02 ", so ten bytes make 50: two
        // leading bytes and two groups of four.
        EXPECT_EQ(b.protocol.m_error.m_icResponse.size(), 10u * 5);
    }
    Bench<> b;
    std::vector<uint32_t> many(256);
    EXPECT_FALSE(b.protocol.MultiRead(many.data(), many.data(), 256));
    EXPECT_EQ(b.protocol.m_error.m_code, 2);
    EXPECT_TRUE(b.chip.requests.empty());
}

TEST(RosV1MultiWrite, PairsAndTheirAcknowledge)
{
    const uint32_t addresses[2] = {0x100, 0x104};
    const uint32_t values[2] = {0xAABBCCDD, 0x11223344};
    Bench<> b;
    EXPECT_TRUE(b.protocol.MultiWrite(addresses, values, 2));
    EXPECT_EQ(b.frames(),
              std::vector<std::string>{"FB 02 00 00 01 00 AA BB CC DD 00 00 01 04 11 22 33 44"});
    EXPECT_EQ(b.chip.word(0x104), 0x11223344u);
    b.chip.echoRequest = true;
    EXPECT_FALSE(b.protocol.MultiWrite(addresses, values, 2));
    EXPECT_EQ(b.protocol.m_error.m_code, 12);
    b.chip.echoRequest = false;
    b.chip.wrongCount = true;
    EXPECT_FALSE(b.protocol.MultiWrite(addresses, values, 2));
    EXPECT_EQ(b.protocol.m_error.m_code, 13);
    EXPECT_EQ(b.protocol.m_error.m_icResponse, "0x4b 0x03 ");
}

TEST(RosV1BusMonitor, StartAndStop)
{
    Bench<> b;
    const uint32_t addresses[3] = {0x10, 0x20, 0x30};
    EXPECT_TRUE(b.protocol.StartBusMonitor(addresses, 3));
    EXPECT_EQ(b.frames().back(), "DB 03 00 00 00 10 00 00 00 20 00 00 00 30");
    b.chip.monitorWords = {7, 8, 9};
    uint32_t values[3] = {};
    EXPECT_TRUE(b.protocol.StopBusMonitor(values, 3));
    EXPECT_EQ(b.frames().back(), "DC 11 22 33 44");
    EXPECT_EQ(values[2], 9u);

    // The start is acknowledged with the number of addresses, 4 here in place of 3. For the bus
    // monitor a wrong count gives code 12, where MultiRead and MultiWrite give 13.
    b.chip.wrongCount = true;
    EXPECT_FALSE(b.protocol.StartBusMonitor(addresses, 3));
    EXPECT_EQ(b.protocol.m_error.m_code, 12);
    EXPECT_EQ(b.protocol.m_error.m_message, "start bus monitor failed!");
    EXPECT_EQ(b.protocol.m_error.m_icResponse, "0x2b 0x00 0x00 0x00 0x00 0x04 ");
    EXPECT_FALSE(b.protocol.StopBusMonitor(values, 3));
    EXPECT_EQ(b.protocol.m_error.m_code, 12);
    EXPECT_EQ(b.protocol.m_error.m_message, "Stop Bus Monitor failed!");

    // The log already holds the earlier requests, so the refusals are checked against its size at
    // this point. m_code is read once, after both calls, and so speaks for StopBusMonitor; the
    // unchanged size covers both.
    const size_t sent = b.chip.requests.size();
    std::vector<uint32_t> many(256);
    EXPECT_FALSE(b.protocol.StartBusMonitor(many.data(), 256));
    EXPECT_FALSE(b.protocol.StopBusMonitor(many.data(), 256));
    EXPECT_EQ(b.protocol.m_error.m_code, 2);
    EXPECT_EQ(b.chip.requests.size(), sent);
}

TEST(RosV1IcmSram, WordsCheckedByTheirLrc)
{
    Bench<> b;
    b.chip.icmSram = {0x01020304, 0xA0B0C0D0};
    uint32_t words[2] = {};
    EXPECT_TRUE(b.protocol.readICMSram(words, 0x12, 0x34, 2));
    EXPECT_EQ(b.frames().back(), "D5 12 34");
    EXPECT_EQ(words[1], 0xA0B0C0D0u);

    // A checksum mismatch overwrites the caller's words with 0xDEADDEAD, so values from an earlier
    // read are not left standing. The kept response is nine bytes: two words of four and the LRC
    // byte.
    b.chip.badLrc = true;
    EXPECT_FALSE(b.protocol.readICMSram(words, 0x12, 0x34, 2));
    EXPECT_EQ(words[0], 0xDEADDEADu);
    EXPECT_EQ(words[1], 0xDEADDEADu);
    EXPECT_EQ(b.protocol.m_error.m_code, 16);
    EXPECT_EQ(b.protocol.m_error.m_message, "read failed");
    EXPECT_EQ(b.protocol.m_error.m_icResponse.size(), 9u * 5);

    // A count of 0 reads the lone LRC byte; a negative count is refused.
    b.chip.badLrc = false;
    b.chip.icmSram.clear();
    EXPECT_TRUE(b.protocol.readICMSram(words, 0, 0, 0));
    const size_t sent = b.chip.requests.size();
    EXPECT_FALSE(b.protocol.readICMSram(words, 0, 0, -1));
    EXPECT_EQ(b.protocol.m_error.m_code, 2);
    EXPECT_EQ(b.chip.requests.size(), sent);

    // A failed exchange leaves the words alone.
    b.chip.silent = true;
    // A known value that is neither chip data nor 0xDEADDEAD: seeing it again shows that a
    // time-out, unlike a checksum error, does not touch the words.
    words[0] = 5;
    EXPECT_FALSE(b.protocol.readICMSram(words, 0, 0, 1));
    EXPECT_EQ(words[0], 5u);
    EXPECT_EQ(b.protocol.m_error.m_code, 10);
    EXPECT_EQ(b.protocol.m_error.m_message, "read failed");
}

TEST(RosV1IcmSram, InfoBytesOrAllOnes)
{
    Bench<> b;
    uint8_t info[4] = {};
    EXPECT_TRUE(b.protocol.getICMSramInfo(info));
    EXPECT_EQ(b.frames().back(), "D4 00 2C");
    EXPECT_EQ(info[3], 4);
    // The bytes read before are still in info, so finding 0xFF shows that a failed call overwrites
    // them rather than leaving stale data.
    b.chip.silent = true;
    EXPECT_FALSE(b.protocol.getICMSramInfo(info));
    EXPECT_EQ(info[0], 0xFF);
    EXPECT_EQ(info[3], 0xFF);
}

TEST(RosV1PortWrite, OneFrameOfOneToSixtyFourWords)
{
    Bench<> b;
    // The second frame byte is the data length less one: two words are 8 bytes, sent as 07. That
    // is where the limit of 64 words comes from, 256 bytes giving FF, while 65 words would need
    // 259.
    const uint32_t words[2] = {0x11223344, 0x55667788};
    EXPECT_TRUE(b.protocol.portWrite(0x18000000, words, 2));
    EXPECT_EQ(b.frames().back(), "E9 07 B8 00 00 00 11 22 33 44 55 66 77 88");
    EXPECT_EQ(b.chip.portWords, (std::vector<uint32_t>{0x11223344, 0x55667788}));
    std::vector<uint32_t> many(65);
    EXPECT_FALSE(b.protocol.portWrite(0, many.data(), 65));
    EXPECT_EQ(b.protocol.m_error.m_code, 2);
    EXPECT_FALSE(b.protocol.portWrite(0, many.data(), 0));
    EXPECT_TRUE(b.protocol.portWrite(0, many.data(), 64));
    EXPECT_EQ(b.chip.requests.back().bytes.size(), 6u + 256);
    b.port.channel(FakePort::Main).writeResults = {0};
    EXPECT_FALSE(b.protocol.portWrite(0, words, 2));
    EXPECT_EQ(b.protocol.m_error.m_message, "read failed");
}

TEST(RosV1I2C, WritesGoOutInPiecesOfThirtyTwo)
{
    Bench<> b;
    // 70 bytes split into 32, 32 and 6, and each piece's address moves on by the bytes already
    // sent: 0x1000, 0x1020, 0x1040. Numbering the bytes from 0 makes a wrong offset show up in the
    // last piece, which must start at 64.
    std::vector<uint8_t> data(70);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i);
    EXPECT_TRUE(b.protocol.writeBytesI2C(0x1000, data.data(), 70));
    EXPECT_EQ(b.chip.i2cAddresses, (std::vector<uint32_t>{0x1000, 0x1020, 0x1040}));
    ASSERT_EQ(b.chip.i2cWrites.size(), 3u);
    EXPECT_EQ(b.chip.i2cWrites[2], std::string(data.begin() + 64, data.end()));
    EXPECT_EQ(hex(b.chip.requests[0].bytes.substr(0, 9)), "E2 00 40 00 00 10 00 00 20");
    EXPECT_EQ(b.port.channel(FakePort::Main).readCalls, 0u);

    // Every piece goes out even after one failed, and the call reports the failure.
    b.chip.i2cWrites.clear();
    // A piece is nine leading bytes plus its data: 9 + 32 = 41 and 9 + 6 = 15 are complete writes,
    // and the 0 between them is a failed one.
    b.port.channel(FakePort::Main).writeResults = {41, 0, 15};
    EXPECT_FALSE(b.protocol.writeBytesI2C(0x1000, data.data(), 70));
    EXPECT_EQ(b.port.channel(FakePort::Main).writes.size(), 6u);
    EXPECT_EQ(b.chip.i2cWrites.size(), 2u);

    // Length 0 sends one empty piece; a negative length sends nothing.
    b.chip.requests.clear();
    EXPECT_TRUE(b.protocol.writeBytesI2C(0x2000, data.data(), 0));
    EXPECT_EQ(b.frames(), std::vector<std::string>{"E2 00 40 00 00 20 00 00 00"});
    EXPECT_TRUE(b.protocol.writeBytesI2C(0x2000, data.data(), -3));
    EXPECT_EQ(b.chip.requests.size(), 1u);
}

TEST(RosV1I2C, ReadsNeedTheI2CParametersAndReadNothing)
{
    Bench<> b;
    uint8_t buffer[4];
    // Each case supplies one parameter more than the one before, so the messages show the order of
    // the checks: master, device, then sub address length.
    struct Case {
        uint8_t master, device;
        uint32_t sub;
        const char *message;
    } cases[] = {
        {0, 0x40, 0, "Please fisrt set master id"},
        {1, 0, 0, "Please fisrt set device id"},
        {1, 0x40, 0, "Please fisrt set sub address length"},
    };
    for (const Case &c : cases) {
        b.protocol.m_masterId = c.master;
        b.protocol.m_deviceId = c.device;
        b.protocol.m_subAddressLen = c.sub;
        EXPECT_FALSE(b.protocol.readBytesI2C(0, buffer, 0));
        EXPECT_EQ(b.protocol.m_error.m_code, 2);
        EXPECT_EQ(b.protocol.m_error.m_message, c.message);
    }
    b.protocol.m_subAddressLen = 1;
    EXPECT_FALSE(b.protocol.readBytesI2C(0, buffer, 4));
    EXPECT_EQ(b.protocol.m_error.m_code, 2);
    EXPECT_TRUE(b.protocol.readBytesI2C(0, buffer, 0));
    b.protocol.m_stopped = false;
    EXPECT_FALSE(b.protocol.readBytesI2C(0, buffer, 0));
    EXPECT_TRUE(b.chip.requests.empty());
}

TEST(RosV1StopRun, StopAndRunFramesAndTheirChecks)
{
    Bench<> b;
    b.protocol.m_stopped = false;
    EXPECT_TRUE(b.protocol._stop(0));
    EXPECT_TRUE(b.protocol.m_stopped);
    // The mode is remembered because the run of some leaf classes stops again with it. It selects
    // the four bytes after C0: 01 02 03 04 for mode 0 and 05 06 07 07 for mode 1.
    EXPECT_EQ(b.protocol.m_stopMode, 0);
    EXPECT_TRUE(b.protocol._stop(1));
    EXPECT_TRUE(b.protocol._run());
    EXPECT_FALSE(b.protocol.m_stopped);
    EXPECT_EQ(b.frames(),
              (std::vector<std::string>{"C0 01 02 03 04", "C0 05 06 07 07", "C1 04 03 02 01"}));
    b.chip.stopFailures = 1;
    EXPECT_FALSE(b.protocol._stop(1));
    EXPECT_FALSE(b.protocol.m_stopped);
    EXPECT_EQ(b.protocol.m_error.m_code, 12);
    EXPECT_EQ(b.protocol.m_error.m_message, "Stop failed!");
    EXPECT_EQ(b.protocol.m_error.m_detail, "First bytes of response is wrong!");
    EXPECT_EQ(b.protocol.m_error.m_icResponse, "0x00 ");
    // Set by hand, since the refused stop left it false and the clearing by _run would otherwise
    // go unseen.
    b.protocol.m_stopped = true;
    b.chip.runFailures = 1;
    EXPECT_FALSE(b.protocol._run());
    EXPECT_FALSE(b.protocol.m_stopped);  // cleared whatever the chip answers
    EXPECT_EQ(b.protocol.m_error.m_message, "Run failed!");
    EXPECT_FALSE(b.protocol.runRepeat(0, 0));
    EXPECT_FALSE(b.protocol.stopRepeat(0, 0, 1));
}

// Stop and run of the four leaf classes: frames sent, their spacing and the result.
struct LeafRun {
    std::vector<uint8_t> commands;
    std::vector<double> gaps;  // ms between consecutive requests
    bool result;
};

// Does one stop or run on a fresh bench, so flags and failure counts do not carry over between
// calls. stopFailures makes that many stops be refused; silentAfter is the number of requests
// answered before the chip goes quiet.
template <class P>
LeafRun runLeaf(bool stop, uint32_t stopFailures, uint32_t silentAfter, uint32_t mode = 1)
{
    Bench<P> b;
    b.chip.stopFailures = stopFailures;
    b.chip.silentAfter = silentAfter;
    LeafRun r;
    r.result = stop ? b.protocol.stop(mode) : b.protocol.run();
    std::vector<double> times;
    // A request counts as a resend when it has the same command and comes less than 45 ms after
    // the last one kept. Skipped requests do not move that time, so resends at 20 and 40 ms are
    // folded while a deliberate second stop at 50 ms is counted. The two vectors grow together, so
    // back() is never called on an empty one.
    for (const auto &q : b.chip.requests) {
        // Retries of one frame (silence) count once.
        if (!times.empty() && q.command == r.commands.back() && q.atMs - times.back() < 45)
            continue;
        r.commands.push_back(q.command);
        times.push_back(q.atMs);
    }
    for (size_t i = 1; i < times.size(); ++i)
        r.gaps.push_back(times[i] - times[i - 1]);
    return r;
}

TEST(RosV1Leaves, StopAndRunOfEachLeafClass)
{
    const uint8_t S = 0xC0, R = 0xC1;
    const uint32_t all = 0xFFFFFFFFu;
    // CRosProtocol: up to two stops until the first success, one run.
    LeafRun r = runLeaf<CRosProtocol>(true, 0, all);
    EXPECT_EQ(r.commands, (std::vector<uint8_t>{S}));
    EXPECT_TRUE(r.result);
    r = runLeaf<CRosProtocol>(true, 1, all);
    EXPECT_EQ(r.commands, (std::vector<uint8_t>{S, S}));
    EXPECT_TRUE(r.result);
    r = runLeaf<CRosProtocol>(false, 0, all);
    EXPECT_EQ(r.commands, (std::vector<uint8_t>{R}));

    // CRos2RunProtocol: stops like CRosProtocol, always runs twice.
    r = runLeaf<CRos2RunProtocol>(true, 0, all);
    EXPECT_EQ(r.commands, (std::vector<uint8_t>{S}));
    r = runLeaf<CRos2RunProtocol>(false, 0, all);
    EXPECT_EQ(r.commands, (std::vector<uint8_t>{R, R}));
    EXPECT_TRUE(r.result);

    // CRos2StopRunProtocol: always two stops 50 ms apart, reporting the second.
    r = runLeaf<CRos2StopRunProtocol>(true, 0, all);
    EXPECT_EQ(r.commands, (std::vector<uint8_t>{S, S}));
    ASSERT_EQ(r.gaps.size(), 1u);
    EXPECT_GE(r.gaps[0], 50.0);
    EXPECT_TRUE(r.result);
    // The first stop is answered and the second is not. The result is false, so an earlier success
    // does not cover for the last stop.
    r = runLeaf<CRos2StopRunProtocol>(true, 0, 1);
    EXPECT_EQ(r.commands, (std::vector<uint8_t>{S, S}));
    EXPECT_FALSE(r.result);
    r = runLeaf<CRos2StopRunProtocol>(false, 0, all);
    EXPECT_EQ(r.commands, (std::vector<uint8_t>{S, S, R}));
    EXPECT_TRUE(r.result);
    // One refused stop does not hold back the run frame, but it makes the whole call report
    // failure.
    r = runLeaf<CRos2StopRunProtocol>(false, 1, all);
    EXPECT_EQ(r.commands, (std::vector<uint8_t>{S, S, R}));
    EXPECT_FALSE(r.result);

    // CRos4Stop2RunProtocol: four stops; its run as above.
    r = runLeaf<CRos4Stop2RunProtocol>(true, 0, all);
    EXPECT_EQ(r.commands, (std::vector<uint8_t>{S, S, S, S}));
    r = runLeaf<CRos4Stop2RunProtocol>(false, 0, all);
    EXPECT_EQ(r.commands, (std::vector<uint8_t>{S, S, R}));
}

TEST(RosV1Leaves, TheTwoStopRunRepeatsTheLastStopMode)
{
    Bench<CRos4Stop2RunProtocol> b;
    // Mode 0 is chosen because runLeaf uses 1 by default; the run must send the frame with 01 02
    // 03 04 again, not the one of mode 1.
    EXPECT_TRUE(b.protocol.stop(0));
    EXPECT_EQ(b.protocol.m_stopMode, 0);
    b.chip.requests.clear();
    EXPECT_TRUE(b.protocol.run());
    EXPECT_EQ(b.frames(),
              (std::vector<std::string>{"C0 01 02 03 04", "C0 01 02 03 04", "C1 04 03 02 01"}));
    EXPECT_FALSE(b.protocol.m_stopped);
}

TEST(RosV1Parser, IsHandedToThePortAndClassifiesRequests)
{
    FakePort port;
    CRosProtocol p(&port);
    ASSERT_NE(p.m_parser, nullptr);
    EXPECT_EQ(port.parser(), p.m_parser);
    FakePort other;
    p.setPort(&other);
    EXPECT_EQ(other.parser(), p.m_parser);
    // other is declared after p and is therefore destroyed first; detaching it here keeps p from
    // holding a pointer to a port that is gone.
    p.setPort(nullptr);

    CRosCmdV1ProtocolParser parser;
    EXPECT_EQ(parser.m_state, 4u);
    // The count byte asks for two words, but the request names one address: nextAddress yields it
    // once and then returns false.
    const uint8_t read[7] = {0xD8, 0xB8, 0x06, 0x26, 0x10, 0x02, 0x00};
    parser.parseRequest(read, 7);
    EXPECT_EQ(parser.m_state, 0u);
    uint32_t address = 0, value = 0;
    EXPECT_TRUE(parser.nextAddress(&address));
    EXPECT_EQ(address, 0xB8062610u);
    EXPECT_FALSE(parser.nextAddress(&address));
    uint8_t out[16] = {};
    uint32_t n = 0;
    // A read reply needs the two words the request asked for. With none supplied it is refused;
    // with both it is 8 bytes, each word highest byte first.
    EXPECT_FALSE(parser.buildReply({}, out, &n));
    EXPECT_TRUE(parser.buildReply({0x01020304, 5}, out, &n));
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(hex(std::string(reinterpret_cast<char *>(out), n)), "01 02 03 04 00 00 00 05");

    const uint8_t write[9] = {0xE8, 0, 0, 1, 0, 0xDE, 0xAD, 0xBE, 0xEF};
    parser.parseRequest(write, 9);
    EXPECT_EQ(parser.m_state, 1u);
    EXPECT_TRUE(parser.nextValue(&value));
    EXPECT_EQ(value, 0xDEADBEEFu);
    EXPECT_TRUE(parser.buildReply({1, 2}, out, &n));
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(out[0], 8);
    parser.parseRequest(write, 5);  // too short for the value
    EXPECT_EQ(parser.m_values.size(), 0u);
    EXPECT_EQ(parser.m_addresses.size(), 1u);

    const uint8_t run[5] = {0xC1, 4, 3, 2, 1};
    parser.parseRequest(run, 5);
    EXPECT_EQ(parser.m_state, 3u);
    EXPECT_TRUE(parser.m_addresses.empty());
    EXPECT_TRUE(parser.buildReply({}, out, &n));
    EXPECT_EQ(out[0], 0x11);
    const uint8_t stop[1] = {0xC0};
    parser.parseRequest(stop, 1);
    EXPECT_TRUE(parser.buildReply({}, out, &n));
    EXPECT_EQ(out[0], 0x10);
    // An empty request brings the parser back to the state it was constructed with. A reply can
    // still be built then, though not without an output buffer.
    parser.parseRequest(nullptr, 0);
    EXPECT_EQ(parser.m_state, 4u);
    EXPECT_TRUE(parser.buildReply({}, out, &n));
    EXPECT_FALSE(parser.buildReply({}, nullptr, &n));
}

}  // namespace
