// Version-2 register, memory, port, scattered and I2C access and stop/run: the exact request
// bytes the simulated bridge receives and what comes back.
#include "protocol/roscmdv2protocol.h"

#include "rosv2_fixture.h"

#include <gtest/gtest.h>

using kvx::sim::Bytes;
using kvx::sim::SimBridge;

namespace {

using V2 = BridgeSetup<CRosCmdV2Protocol>;

// Filters the bridge's log by command byte and keeps the order. Resends are in the log too, so the
// size of the result is the number of attempts, not of words.
std::vector<Bytes> framesOf(const SimBridge &b, uint8_t cmd)
{
    std::vector<Bytes> out;
    for (const auto &r : b.requests())
        if (r.command() == cmd)
            out.push_back(r.bytes);
    return out;
}

}  // namespace

TEST(RosV2Access, ReadBytesFramesAndCopies)
{
    // A frame is the command, the length of the content, the content, and a last byte that brings
    // the sum of all bytes to a multiple of 256: D0 + 05 + B8 + 06 + 26 + 10 + 01 is 1CA, so 36
    // closes it. The length 05 stands for four address bytes and the word count; a 16-bit address
    // makes it 03.
    struct Case {
        const char *name;
        uint32_t address;
        uint32_t length;
        uint8_t width;
        Bytes frame;
        Bytes copied;  // the first length bytes of the buffer
    };
    const Case cases[] = {
        // In chip state 0 the 0x18... window is sent as 0xB8...
        {"one word",
         0x18062610,
         4,
         'D',
         {0xD0, 0x05, 0xB8, 0x06, 0x26, 0x10, 0x01, 0x36},
         {0x11, 0x22, 0x33, 0x44}},
        {"two words",
         0x18062610,
         8,
         'D',
         {0xD0, 0x05, 0xB8, 0x06, 0x26, 0x10, 0x02, 0x35},
         {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
        {"six bytes ask two words",
         0xB8062610,
         6,
         'D',
         {0xD0, 0x05, 0xB8, 0x06, 0x26, 0x10, 0x02, 0x35},
         {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}},
        {"16-bit address",
         0x2610,
         4,
         '$',
         {0xD0, 0x03, 0x26, 0x10, 0x01, 0xF6},
         {0xCA, 0xFE, 0xBA, 0xBE}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        V2 s;
        s.bridge.setWord(0xB8062610, 0x11223344);
        s.bridge.setWord(0xB8062614, 0x55667788);
        s.bridge.setWord(0x2610, 0xCAFEBABE);
        // Twelve bytes leave room behind the longest read of 8, so the 0xEE right after the asked
        // length can be checked in every case. For the six-byte read that byte would be 0x77 if
        // the whole second word were copied.
        uint8_t buffer[12];
        std::fill(buffer, buffer + sizeof buffer, 0xEE);
        ASSERT_TRUE(s.protocol.readBytes(c.address, buffer, c.length, c.width));
        EXPECT_EQ(s.frames(), std::vector<Bytes>{c.frame});
        EXPECT_EQ(Bytes(buffer, buffer + c.length), c.copied);
        EXPECT_EQ(buffer[c.length], 0xEE) << "nothing past the length";
        EXPECT_TRUE(s.bridge.requestErrors().empty());
    }
}

// A well-formed reply may carry no data at all: the read succeeds and copies nothing, and the
// empty reply (no storage yet on a fresh protocol) is never handed to memcpy.
TEST(RosV2Access, ReadBytesOfAnEmptyReplyCopiesNothing)
{
    kvx::platform::ScopedVirtualClock clock;
    FakePort port;
    // The length is given because the reply holds a zero byte, at which a plain C string would
    // end. Its own length byte is 00 and D0 + 30 is 100, so the checksum holds.
    port.queueReply(std::string("\xD0\x00\x30", 3));
    port.open();
    CRosCmdV2Protocol protocol(&port);
    // Lets the read through although no stop was sent; without it the call would end with code 9
    // and the reply would not matter.
    protocol.setRunningAccess(true);
    protocol.m_chipStatus = 0;
    uint8_t buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    ASSERT_TRUE(protocol.readBytes(0xB8062610, buffer, 4, 'D'));
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST(RosV2Access, ReadBytesRefusalsSendNothing)
{
    // Length 0 is a success with nothing to do, not an error. 1024 bytes are 256 words, one more
    // than the count byte can hold.
    struct Case {
        const char *name;
        uint32_t length;
        uint8_t width;
        bool result;
        int code;
    };
    const Case cases[] = {
        {"length 0", 0, 'D', true, 0},
        {"no address width", 4, 0x04, false, 11},
        {"word count beyond one byte", 1024, 'D', false, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        V2 s;
        uint8_t buffer[1024];
        EXPECT_EQ(s.protocol.readBytes(0xB8062610, buffer, c.length, c.width), c.result);
        EXPECT_EQ(s.protocol.m_error.m_code, c.code);
        EXPECT_TRUE(s.port.written().empty());
    }
    V2 s;
    s.protocol.setRunningAccess(false);
    uint8_t buffer[4];
    EXPECT_FALSE(s.protocol.readBytes(0xB8062610, buffer, 4, 'D'));
    EXPECT_EQ(s.protocol.m_error.m_code, 9) << "not stopped and no running access";
}

TEST(RosV2Access, WriteBytesSendsOneFramePerWord)
{
    V2 s;
    const uint8_t data[] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(s.protocol.writeBytes(0x18062610, data, 8, 'D'));
    // The length byte 08 covers four address and four data bytes. Each frame is complete in
    // itself: the address steps by four and the closing byte is worked out anew.
    EXPECT_EQ(s.frames(),
              (std::vector<Bytes>{{0xD1, 0x08, 0xB8, 0x06, 0x26, 0x10, 1, 2, 3, 4, 0x29},
                                  {0xD1, 0x08, 0xB8, 0x06, 0x26, 0x14, 5, 6, 7, 8, 0x15}}));
    EXPECT_EQ(s.bridge.word(0xB8062610), 0x01020304u);
    EXPECT_EQ(s.bridge.word(0xB8062614), 0x05060708u);
}

TEST(RosV2Access, WriteBytesRefusesWhatTheChipCannotWrite)
{
    struct Case {
        const char *name;
        uint32_t length;
        uint8_t width;
    };
    // Only whole 32-bit words at 32-bit addresses: a tail would read past the caller's data
    // or zero the register's other bytes.
    const Case cases[] = {
        {"16-bit address", 4, 0x24}, {"8-bit data", 4, 'A'}, {"tail of two bytes", 6, 'D'}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        V2 s;
        const uint8_t data[8] = {};
        EXPECT_FALSE(s.protocol.writeBytes(0xB8062610, data, c.length, c.width));
        EXPECT_EQ(s.protocol.m_error.m_code, 11);
        EXPECT_EQ(s.protocol.m_error.m_detail,
                  "Only support write 32 bits data of 32 bits address");
        EXPECT_NE(s.protocol.m_error.m_sourceCode.find("\twriteBytes\n"), std::string::npos);
        EXPECT_TRUE(s.port.written().empty());
    }
}

TEST(RosV2Access, WriteBytesGoesOnAfterAWrongReplyButStopsOnATimeout)
{
    const uint8_t data[12] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
    {
        V2 s;
        // Faults are taken in order, one per request: None lets the first word through and the
        // three wrong replies use up every attempt for the second. With the third word that makes
        // 1 + 3 + 1 frames, and the call still returns false.
        s.bridge.queueFault(SimBridge::Fault::None);
        s.bridge.queueFault(SimBridge::Fault::WrongFirstByte, 3);
        EXPECT_FALSE(s.protocol.writeBytes(0xB8000000, data, 12, 'D'));
        EXPECT_EQ(s.protocol.m_error.m_message, "Write failed!");
        EXPECT_EQ(framesOf(s.bridge, 0xD1).size(), 1u + 3 + 1);
        EXPECT_EQ(s.bridge.word(0xB8000008), 0x03030303u) << "the third word is still written";
    }
    {
        V2 s;
        s.bridge.queueFault(SimBridge::Fault::None);
        s.bridge.queueFault(SimBridge::Fault::Silence, 3);
        EXPECT_FALSE(s.protocol.writeBytes(0xB8000000, data, 12, 'D'));
        EXPECT_EQ(s.protocol.m_error.m_code, 10);
        EXPECT_EQ(s.protocol.m_error.m_message, "Write failed!");
        EXPECT_EQ(framesOf(s.bridge, 0xD1).size(), 1u + 3);
        EXPECT_EQ(s.bridge.word(0xB8000008), 0u) << "nothing after the time-out";
    }
}

TEST(RosV2Access, PortReadAndPortWrite)
{
    V2 s;
    s.bridge.setWord(0xB8000010, 0xAABBCCDD);
    s.bridge.setWord(0xB8000014, 0x01020304);
    uint32_t words[2] = {};
    ASSERT_TRUE(s.protocol.portRead(0x18000010, words, 2));
    // 07 is the byte count less one, two words being 8 bytes; the address is sent mapped to
    // 0xB8000010, which portWrite below does not do.
    EXPECT_EQ(s.frames(), (std::vector<Bytes>{{0xD2, 0x05, 0x07, 0xB8, 0x00, 0x00, 0x10, 0x5A}}));
    EXPECT_EQ(words[0], 0xAABBCCDDu);
    EXPECT_EQ(words[1], 0x01020304u);
    EXPECT_FALSE(s.protocol.portRead(0x18000010, nullptr, 2));
    EXPECT_TRUE(s.protocol.portRead(0x18000010, words, 0));

    // 100 words: one frame with the first 64, its address as given (not mapped).
    s.bridge.clearLog();
    std::vector<uint32_t> many(100);
    for (uint32_t i = 0; i < 100; ++i)
        many[i] = 0x1000 + i;
    ASSERT_TRUE(s.protocol.portWrite(0x18000100, many.data(), 100));
    const std::vector<Bytes> frames = s.frames();
    ASSERT_EQ(frames.size(), 1u);
    // A length this large takes two bytes, the first holding the high part with its top bit set: 1
    // count byte, 4 address bytes and 256 data bytes are 0x105, sent as 81 05. FF is 256 less one.
    // The whole frame is 4 bytes longer than 0x105, for the command, the two length bytes and the
    // checksum.
    EXPECT_EQ(Bytes(frames[0].begin(), frames[0].begin() + 8),
              (Bytes{0xD3, 0x81, 0x05, 0xFF, 0x18, 0x00, 0x01, 0x00}));
    EXPECT_EQ(frames[0].size(), 4u + 0x105);
    // Word 63 is the last one delivered and word 64 stays 0; the source values start at 0x1000, so
    // a delivered word could not read as 0.
    EXPECT_EQ(s.bridge.word(0x18000100 + 4 * 63), 0x1000u + 63);
    EXPECT_EQ(s.bridge.word(0x18000100 + 4 * 64), 0u);
    EXPECT_TRUE(s.bridge.requestErrors().empty());
    EXPECT_FALSE(s.protocol.portWrite(0x18000100, many.data(), 0));

    s.bridge.queueFault(SimBridge::Fault::Kernel);
    EXPECT_FALSE(s.protocol.portWrite(0x18000100, many.data(), 1));
    EXPECT_EQ(s.protocol.m_error.m_message, "Port write failed.");
    s.bridge.queueFault(SimBridge::Fault::BadLrc);
    EXPECT_FALSE(s.protocol.portRead(0x18000010, words, 2));
    EXPECT_EQ(s.protocol.m_error.m_message, "Port Read Failed");
}

TEST(RosV2Access, MultiReadAndWriteGoInBatchesOf255)
{
    V2 s;
    // The count byte limits a frame to 255 addresses, so 300 go out as 255 and 45. Values start as
    // 0xFFFFFFFF because the expected values[0] is 0 and would prove nothing in a zeroed vector.
    std::vector<uint32_t> addresses(300), values(300, 0xFFFFFFFF);
    for (uint32_t i = 0; i < 300; ++i) {
        addresses[i] = 0x18000000 + 8 * i;
        s.bridge.setWord(0xB8000000 + 8 * i, i * 3);
    }
    ASSERT_TRUE(s.protocol.MultiRead(addresses.data(), values.data(), 300));
    const std::vector<Bytes> frames = s.frames();
    ASSERT_EQ(frames.size(), 2u);
    // 4 x 255 + 1 = 0x3FD and 4 x 45 + 1 = 0xB5 bytes, both in the two-byte length form.
    EXPECT_EQ(Bytes(frames[0].begin(), frames[0].begin() + 8),
              (Bytes{0xD4, 0x83, 0xFD, 0xFF, 0xB8, 0x00, 0x00, 0x00}));
    // B5 would fit one byte but has its top bit set, the mark of the two-byte form, so it is sent
    // as 80 B5. 2D is the count of 45.
    EXPECT_EQ(Bytes(frames[1].begin(), frames[1].begin() + 4), (Bytes{0xD4, 0x80, 0xB5, 0x2D}));
    EXPECT_EQ(values[0], 0u);
    EXPECT_EQ(values[254], 254u * 3);
    EXPECT_EQ(values[299], 299u * 3);

    const uint32_t pairs[2] = {0x18000400, 0x18000404}, data[2] = {0xAB, 0xCD};
    ASSERT_TRUE(s.protocol.MultiWrite(pairs, data, 2));
    EXPECT_EQ(s.bridge.word(0xB8000400), 0xABu);
    EXPECT_EQ(s.bridge.word(0xB8000404), 0xCDu);
    EXPECT_TRUE(s.bridge.requestErrors().empty());

    // A failed batch ends the call; earlier batches stay delivered.
    std::fill(values.begin(), values.end(), 7u);
    // The first batch passes and the second fails, so index 254, the last of batch one, holds
    // fresh data while index 255 keeps the 7 it was filled with.
    s.bridge.queueFault(SimBridge::Fault::None);
    s.bridge.queueFault(SimBridge::Fault::Kernel);
    EXPECT_FALSE(s.protocol.MultiRead(addresses.data(), values.data(), 300));
    EXPECT_EQ(s.protocol.m_error.m_message, "MultiRead failed.");
    EXPECT_EQ(values[254], 254u * 3);
    EXPECT_EQ(values[255], 7u);
    s.bridge.queueFault(SimBridge::Fault::BadLrc);
    EXPECT_FALSE(s.protocol.MultiWrite(pairs, data, 2));
    EXPECT_EQ(s.protocol.m_error.m_message, "MultiWrite failed.");
    EXPECT_FALSE(s.protocol.MultiRead(nullptr, values.data(), 3));
}

TEST(RosV2Access, I2CNeedsItsParameters)
{
    V2 s;
    uint8_t buffer[300] = {};
    EXPECT_FALSE(s.protocol.readBytesI2C(0x10, buffer, 4));
    EXPECT_EQ(s.protocol.m_error.m_code, 2);
    EXPECT_EQ(s.protocol.m_error.m_message, "The parameters of i2c not setted properly.");
    EXPECT_FALSE(s.protocol.writeBytesI2C(0x10, buffer, 4));
    EXPECT_EQ(s.protocol.m_error.m_code, 2);
    EXPECT_TRUE(s.port.written().empty());

    // With these two set, a write goes through. In the frame below 0B counts 11 bytes: master, 40,
    // four address bytes, sub address length, data count and three data bytes.
    s.protocol.m_masterId = 1;
    s.protocol.m_subAddressLen = 1;
    const uint8_t data[] = {0x0A, 0x0B, 0x0C};
    ASSERT_TRUE(s.protocol.writeBytesI2C(0x10, data, 3));
    EXPECT_EQ(s.frames().back(),
              (Bytes{0xE1, 0x0B, 0x01, 0x40, 0, 0, 0, 0x10, 0x01, 0x03, 0x0A, 0x0B, 0x0C, 0x9E}));
    // More than 255 bytes are cut to 255: count byte 0xFF.
    ASSERT_TRUE(s.protocol.readBytesI2C(0x10, buffer, 300));
    EXPECT_EQ(s.frames().back(), (Bytes{0xE0, 0x08, 0x01, 0x40, 0, 0, 0, 0x10, 0x01, 0xFF, 0xC7}));
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0x0A, 0x0B, 0x0C, 0x00}));
    EXPECT_TRUE(s.bridge.requestErrors().empty());
    EXPECT_FALSE(s.protocol.readBytesI2C(0x10, buffer, -1));

    s.bridge.queueFault(SimBridge::Fault::Kernel);
    EXPECT_FALSE(s.protocol.readBytesI2C(0x10, buffer, 4));
    EXPECT_EQ(s.protocol.m_error.m_message, "Read bytes I2C failed!");
}

TEST(RosV2Access, StopAndRunKeepTheStoppedFlag)
{
    V2 s;
    ASSERT_TRUE(s.protocol.stop(0));
    EXPECT_TRUE(s.protocol.m_stopped);
    EXPECT_TRUE(s.bridge.stopped());
    ASSERT_TRUE(s.protocol.stop(1));
    // The mode is sent inverted: stop(0) carries 01 and stop(1) carries 00.
    EXPECT_EQ(s.frames(), (std::vector<Bytes>{{0xC0, 0x01, 0x01, 0x3E}, {0xC0, 0x01, 0x00, 0x3F}}));

    s.bridge.queueFault(SimBridge::Fault::Kernel);
    EXPECT_FALSE(s.protocol.stop(0));
    EXPECT_FALSE(s.protocol.m_stopped) << "set only when the reply was accepted";
    EXPECT_EQ(s.protocol.m_error.m_message, "stop failed!");

    // The refused stop cleared the flag, so it is set by hand to let run's own clearing show. The
    // log is emptied so that the single run frame stands alone.
    s.protocol.m_stopped = true;
    s.bridge.clearLog();
    ASSERT_TRUE(s.protocol.run());
    EXPECT_FALSE(s.protocol.m_stopped);
    EXPECT_FALSE(s.bridge.stopped());
    EXPECT_EQ(s.frames(), (std::vector<Bytes>{{0xC1, 0x00, 0x3F}}));
    // A reply left in the channel could be taken for the answer to the next command.
    EXPECT_EQ(s.bridge.pending(SimBridge::Command), 0u) << "the run reply is read and dropped";

    // A chip that never answers: the send's result after about 20 ms of reading.
    s.bridge.queueFault(SimBridge::Fault::Silence);
    const double start = s.clock->peekMs();
    EXPECT_TRUE(s.protocol.run());
    EXPECT_GT(s.clock->peekMs() - start, 19.0);
    EXPECT_LT(s.clock->peekMs() - start, 25.0);

    // A failed send leaves the firmware taken as stopped.
    s.port.channel(FakePort::Main).writeResults.push_back(0);
    EXPECT_FALSE(s.protocol.run());
    EXPECT_EQ(s.protocol.m_error.m_message, "run failed!");
    EXPECT_TRUE(s.protocol.m_stopped);
}
