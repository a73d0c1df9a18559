// Device commands of the facade: the request it hands the protocol, the lock name, the reply
// bound, and the composite operations against the fake protocol and the simulated bridge.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "facade/ioinstance.h"
#include "platform/clock.h"
#include "protocol/roskvq5116protocol.h"
#include "sim/bridge_port.h"
#include "sim/fake_protocol.h"
#include "sim/qt_log_capture.h"

namespace {

using kvx::sim::Bytes;

// Collects the bytes in a std::string, whose stored length keeps zero bytes in the middle. A
// request such as 7, 0, 0, 0 therefore compares in full instead of ending at its first zero.
std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s.push_back(char(b));
    return s;
}

// Lays the value out low byte first, so le32(0x1080) gives 80 10 00 00. The top byte needs no mask
// because v is unsigned and the shift by 24 leaves just eight bits.
std::string le32(uint32_t v)
{
    return bytes({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)});
}

// A facade whose port and protocol are both fakes, so a test can script replies through
// proto->onCommand and read what was sent from proto->commands. The clock is declared first, so
// virtual time is in force before io is built and until after it is destroyed.
struct FakeFacade {
    kvx::platform::ScopedVirtualClock clock;
    CIoInstance io{"device-test"};
    FakePort *port = new FakePort;
    FakeProtocol *proto = new FakeProtocol;

    FakeFacade()
    {
        // The member is set directly and the fake port is placed by hand, without going through
        // setConnectType, which would make a port of its own.
        io.m_connectType = CONNECT_TYPE_USB_UVC_EX;
        io.m_port = port;
        io.installProtocol(proto, PROTOCOL_TYPE_36);
    }
};

// The facade on the bridge's carrier through the fake port, as the exported road has it.
struct BridgeFacade {
    kvx::platform::ScopedVirtualClock clock;
    CIoInstance io{"device-bridge"};
    FakePort *port = new FakePort;
    kvx::sim::SimBridge bridge;

    BridgeFacade()
    {
        connectBridge(*port, bridge);
        io.m_connectType = CONNECT_TYPE_USB_UVC_EX;
        io.m_port = port;
        // The carrier is given the same port object that sits in io.m_port. The two must match,
        // since the simulated bridge is connected to that one port.
        auto *carrier = new CRosKVQ5116Protocol(port);
        carrier->setRunningAccess(true);
        carrier->m_chipStatus = 0;
        io.installProtocol(carrier, PROTOCOL_TYPE_36);
        port->open();
    }
};

// Recorded progress has to live in globals because the callback is a plain function taking just
// the fraction, with no argument that could carry a recorder.
float g_progress[16];
int g_progressCount = 0;
void recordProgress(float fraction)
{
    // Values past the sixteenth are dropped but still counted, so the count can exceed the array
    // and readers must clamp it.
    if (g_progressCount < 16)
        g_progress[g_progressCount] = fraction;
    ++g_progressCount;
}

// Routes the facade's progress callback into the globals for one scope. Construction restarts the
// count and destruction removes the callback, so later tests do not record. Two recorders must not
// overlap, as they would share one array and the first to go would unhook both.
struct ProgressRecorder {
    ProgressRecorder()
    {
        g_progressCount = 0;
        g_progressCallback = recordProgress;
    }
    ~ProgressRecorder() { g_progressCallback = nullptr; }
    std::vector<float> values() const
    {
        return std::vector<float>(g_progress, g_progress + std::min(g_progressCount, 16));
    }
};

}  // namespace

// Every call uses its own command number, and neighbouring calls differ in class and capacity, so
// swapped arguments show up. The arguments run: command, payload, reply, payload length, class,
// reply capacity.
TEST(FacadeDeviceCommand, RequestClassAndCapacityReachTheChannel)
{
    FakeFacade f;
    f.proto->onCommand = [](const FakeProtocol::DeviceCommand &, std::string &reply) {
        reply = "abc";
        return 3;
    };
    uint8_t reply[8] = {0};
    const uint8_t payload[2] = {0xAA, 0xBB};
    EXPECT_EQ(f.io.sendATCommand(7, nullptr, reply, 0, 1, sizeof reply), 3);
    EXPECT_EQ(f.io.sendI2CATCommand(0x01020304, payload, reply, 2, 0x61, 5), 3);
    EXPECT_EQ(f.io.sendI2CExtraATCommand(9, payload, reply, 1, 2, 6), 3);
    EXPECT_EQ(f.io.transactAT(10, payload, reply, 2, 3, 7), 3);
    EXPECT_EQ(f.io.sendATCommandUnlocked(11, nullptr, reply, 0, 4, 8), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(reply), 3), "abc");

    struct Expected {
        int channel;
        std::string request;
        uint32_t commandClass;
        uint32_t capacity;
    };
    // A request is the command number as four little-endian bytes followed by the payload:
    // 0x01020304 with AA BB becomes 04 03 02 01 AA BB. The plain, transact and unlocked senders
    // use channel 0, I2C uses 1 and I2C extra uses 2.
    const Expected expected[] = {
        {0, bytes({7, 0, 0, 0}), 1, 8},       {1, bytes({4, 3, 2, 1, 0xAA, 0xBB}), 0x61, 5},
        {2, bytes({9, 0, 0, 0, 0xAA}), 2, 6}, {0, bytes({10, 0, 0, 0, 0xAA, 0xBB}), 3, 7},
        {0, bytes({11, 0, 0, 0}), 4, 8},
    };
    ASSERT_EQ(f.proto->commands.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(f.proto->commands[i].channel, expected[i].channel) << i;
        EXPECT_EQ(f.proto->commands[i].request, expected[i].request) << i;
        EXPECT_EQ(f.proto->commands[i].commandClass, expected[i].commandClass) << i;
        EXPECT_EQ(f.proto->commands[i].replyCapacity, expected[i].capacity) << i;
    }

    // A payload length without payload bytes is refused before anything is sent.
    EXPECT_EQ(f.io.sendATCommand(7, nullptr, reply, 4, 1, sizeof reply), -1);
    EXPECT_EQ(f.proto->commands.size(), 5u);
}

// The serial keeps its ASCII letters, digits and underscores and loses the rest, so path
// characters cannot reach the name. Product id and then vendor id follow in lower-case hex, padded
// to four digits but not cut: 0x1 gives 0001 and 0x12345 stays 12345. An empty serial leaves two
// underscores in a row.
TEST(FacadeDeviceCommand, LockNameOfADevice)
{
    const struct {
        const char *serial;
        int pid;
        int vid;
        const char *name;
    } cases[] = {
        {"AB-12 34", 0x5A, 0x1D6B, "Global\\wqlnbrxeyotgha_AB1234_005a_1d6b"},
        {"../x\\y_z", 0x12345, 0x1, "Global\\wqlnbrxeyotgha_xy_z_12345_0001"},
        {"", 0, 0xFFFF, "Global\\wqlnbrxeyotgha__0000_ffff"},
        {"\xC3\x9C"
         "1-\xE2\x82\xAC",
         0xABCD, 0x0BDA, "Global\\wqlnbrxeyotgha_1_abcd_0bda"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(
            CIoInstance::deviceLockName(QString::fromUtf8(c.serial), c.pid, c.vid).toStdString(),
            c.name)
            << c.serial;
}

TEST(FacadeDeviceCommand, OtherPortsSendWithoutLockOrMessage)
{
    QtLogCapture log;
    FakeFacade f;
    uint8_t reply[4];
    EXPECT_EQ(f.io.sendATCommand(1, nullptr, reply, 0, 0, sizeof reply), 0);
    EXPECT_TRUE(log.messages().empty());
}

TEST(FacadeDeviceCommand, WithoutAProtocol)
{
    CIoInstance io("no-protocol");
    uint8_t reply[4];
    testing::internal::CaptureStderr();
    EXPECT_EQ(io.sendATCommand(1, nullptr, reply, 0, 0, sizeof reply), -1);
    EXPECT_FALSE(io.readATData(0, 4, reply));
    EXPECT_EQ(io.queryDeviceText(1), "");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("m_protocol is null"), std::string::npos);
}

// Reads are split into pieces of at most 128 bytes: 300 bytes from 0x1000 become 128, 128 and 44
// at 0x1000, 0x1080 and 0x1100. Progress reports 0 first, the finished share after each piece, and
// a closing 1, which is why 1 appears twice. A zero length sends nothing but still reports 0 and
// 1.
TEST(FacadeDeviceCommand, ReadATDataPiecesAndProgress)
{
    struct Case {
        uint32_t offset;
        uint32_t length;
        std::vector<std::pair<uint32_t, uint32_t>> requests;
        std::vector<float> progress;
    };
    const Case cases[] = {
        {0x1000,
         300,
         {{0x1000, 128}, {0x1080, 128}, {0x1100, 44}},
         {0.0f, float(128.0 / 300), float(256.0 / 300), 1.0f, 1.0f}},
        {0, 129, {{0, 128}, {128, 1}}, {0.0f, float(128.0 / 129), 1.0f, 1.0f}},
        {0x20, 5, {{0x20, 5}}, {0.0f, 1.0f, 1.0f}},
        {0x20, 0, {}, {0.0f, 1.0f}},
    };
    for (const Case &c : cases) {
        FakeFacade f;
        ProgressRecorder progress;
        // Each piece answers with bytes that name the offset they came from.
        f.proto->onCommand = [](const FakeProtocol::DeviceCommand &cmd, std::string &reply) {
            const auto *p = reinterpret_cast<const uint8_t *>(cmd.request.data());
            // The request holds the command in bytes 0 to 3, the offset in 4 to 7 and the size
            // from 8. Two size bytes are enough here because a piece is at most 128.
            const uint32_t at = p[4] | (p[5] << 8) | (p[6] << 16) | (uint32_t(p[7]) << 24);
            const uint32_t size = p[8] | (p[9] << 8);
            for (uint32_t i = 0; i < size; ++i)
                reply.push_back(char((at + i) & 0xFF));
            reply.append(200, '\x77');  // more than asked: the capacity stops it
            return int32_t(size);
        };
        // The extra byte is a sentinel behind the requested range, checked at the end of the loop.
        std::vector<uint8_t> buffer(c.length + 1, 0xEE);
        EXPECT_TRUE(f.io.readATData(c.offset, c.length, buffer.data())) << c.length;
        ASSERT_EQ(f.proto->commands.size(), c.requests.size()) << c.length;
        for (size_t i = 0; i < c.requests.size(); ++i) {
            EXPECT_EQ(f.proto->commands[i].request,
                      le32(101) + le32(c.requests[i].first) + le32(c.requests[i].second));
            EXPECT_EQ(f.proto->commands[i].commandClass, 0u);
            // The capacity stays 128 even for a short last piece. For the 44-byte piece up to 84
            // filler bytes fit in the reply, and the sentinel shows that they do not spill into
            // the caller's buffer.
            EXPECT_EQ(f.proto->commands[i].replyCapacity, 128u);
        }
        EXPECT_EQ(progress.values(), c.progress) << c.length;
        for (uint32_t i = 0; i < c.length; ++i)
            ASSERT_EQ(buffer[i], uint8_t((c.offset + i) & 0xFF)) << i;
        EXPECT_EQ(buffer[c.length], 0xEE);
    }
}

// The second of three pieces fails, so the third must not be requested and progress must stop at
// 128/300 without the closing 1. The first piece stays in the buffer.
TEST(FacadeDeviceCommand, ReadATDataStopsAtAnyNegativeResult)
{
    for (int32_t failure : {-1, -2, -22}) {
        FakeFacade f;
        ProgressRecorder progress;
        int calls = 0;
        f.proto->onCommand = [&](const FakeProtocol::DeviceCommand &, std::string &reply) {
            reply.assign(128, '\x5A');
            return ++calls == 2 ? failure : 128;
        };
        std::vector<uint8_t> buffer(300, 0xEE);
        EXPECT_FALSE(f.io.readATData(0, 300, buffer.data())) << failure;
        EXPECT_EQ(f.proto->commands.size(), 2u);
        EXPECT_EQ(buffer[0], 0x5A);
        EXPECT_EQ(buffer[128], 0x00);  // zeroed, not filled by the failed piece
        EXPECT_EQ(progress.values(), (std::vector<float>{0.0f, float(128.0 / 300)}));
    }
}

// The reply is two little-endian words, the first read as signed, so FFFFFFFE gives -2. Success
// also needs a nonzero second word: 5 and 0 are stored, yet the call returns false.
TEST(FacadeDeviceCommand, TextCommandResults)
{
    struct Case {
        int32_t result;
        std::string reply;
        bool ok;
        int32_t first;
        uint32_t second;
    };
    const Case cases[] = {
        {8, le32(0xFFFFFFFE) + le32(3), true, -2, 3},
        {8, le32(5) + le32(0), false, 5, 0},
        {-1, "", false, 0, 0},                   // the exchange failed: zero words
        {-2, le32(1) + le32(1), false, 77, 77},  // left untouched
        {-22, "", false, 77, 77},
    };
    for (const Case &c : cases) {
        FakeFacade f;
        f.proto->onCommand = [&](const FakeProtocol::DeviceCommand &, std::string &reply) {
            reply = c.reply;
            return c.result;
        };
        // Starting at 77 tells words that were left alone from words that were set to zero.
        int32_t first = 77;
        uint32_t second = 77;
        EXPECT_EQ(f.io.runATTextCommand("ver", &first, &second), c.ok) << c.result;
        EXPECT_EQ(first, c.first) << c.result;
        EXPECT_EQ(second, c.second) << c.result;
        ASSERT_EQ(f.proto->commands.size(), 1u);
        EXPECT_EQ(f.proto->commands[0].replyCapacity, 512u);
    }
}

TEST(FacadeDeviceCommand, TextCommandAgainstTheBridge)
{
    BridgeFacade f;
    // The handler is keyed by command class and then number. Its reply holds the words 0x2A and 1,
    // which come back as 42 and 1.
    f.bridge.setHandler(0, 100,
                        [](kvx::sim::SimBridge &, const kvx::sim::SimBridge::DeviceCommand &) {
                            return Bytes{0x2A, 0, 0, 0, 0x01, 0, 0, 0};
                        });
    int32_t first = 0;
    uint32_t second = 0;
    EXPECT_TRUE(f.io.runATTextCommand("ver", &first, &second));
    EXPECT_EQ(first, 42);
    EXPECT_EQ(second, 1u);
    // A non-ASCII text goes as its UTF-8 bytes and a zero byte.
    EXPECT_TRUE(f.io.runATTextCommand("caf\xC3\xA9", &first, &second));
    const auto cmds = f.bridge.deviceCommands();
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[0].number, 100u);
    EXPECT_EQ(cmds[0].commandClass, 0u);
    EXPECT_EQ(cmds[0].request, (Bytes{0x76, 0x65, 0x72, 0x00}));
    EXPECT_EQ(cmds[1].request, (Bytes{'c', 'a', 'f', 0xC3, 0xA9, 0x00}));
}

// Argument 1 asks for command 0 and argument 0 for command 80, both in class 1 without payload.
// The reply is a length word and then the text, so length 2 before "okx" yields "ok".
TEST(FacadeDeviceCommand, DeviceTextAgainstTheBridge)
{
    BridgeFacade f;
    f.bridge.setReply(1, 0, {0x05, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'});
    f.bridge.setReply(1, 80, {0x02, 0, 0, 0, 'o', 'k', 'x'});
    EXPECT_EQ(f.io.queryDeviceText(1), "hello");
    EXPECT_EQ(f.io.queryDeviceText(0), "ok");
    auto cmds = f.bridge.deviceCommands();
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[0].number, 0u);
    EXPECT_EQ(cmds[1].number, 80u);
    EXPECT_EQ(cmds[0].commandClass, 1u);
    EXPECT_TRUE(cmds[0].request.empty());

    // A length word beyond the text: at most 60 bytes, never more than arrived.
    Bytes longText{200, 0, 0, 0};
    for (int i = 0; i < 100; ++i)
        longText.push_back(uint8_t('a' + i % 26));
    f.bridge.setReply(1, 0, longText);
    // The result is the smallest of the stated length, 60 and the bytes that arrived: 200 stated
    // with 100 present gives 60, and below 50 stated with 3 present gives 3.
    const std::string text = f.io.queryDeviceText(1);
    EXPECT_EQ(text.size(), 60u);
    EXPECT_EQ(text.substr(0, 3), "abc");
    f.bridge.setReply(1, 0, {50, 0, 0, 0, 'x', 'y', 'z'});
    EXPECT_EQ(f.io.queryDeviceText(1), "xyz");

    // A failed exchange gives the empty text.
    f.bridge.queueFault(kvx::sim::SimBridge::Fault::Silence, 10);
    // The "xyz" reply is still set, so an exchange that got through would return it; the empty
    // result therefore comes from the silence.
    EXPECT_EQ(f.io.queryDeviceText(1), "");
}

TEST(FacadeDeviceCommand, DeviceTextNeedsTheCarrier)
{
    FakeFacade f;
    // Replaces the protocol set up by FakeFacade with one of another type. From here on f.proto no
    // longer names the installed protocol.
    f.io.installProtocol(new FakeProtocol, PROTOCOL_TYPE_TV_ROS_CMDV2);
    EXPECT_EQ(f.io.queryDeviceText(1), "");
    EXPECT_EQ(f.io.getDeviceInfoRecord().second, 1);
}

TEST(FacadeDeviceCommand, ReplyStaysInsideTheCallersBuffer)
{
    BridgeFacade f;
    Bytes big(100);
    // Values run from 1 to 100, so none of them can be mistaken for the 0xEE fill.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = uint8_t(i + 1);
    f.bridge.setReply(0, 33, big);
    // The buffer is twice the capacity stated in the call, so a write past 16 bytes would land in
    // memory that the loop checks.
    uint8_t reply[32];
    std::memset(reply, 0xEE, sizeof reply);
    // The carrier refuses a reply that does not fit rather than write past the capacity.
    EXPECT_EQ(f.io.sendATCommand(33, nullptr, reply, 0, 0, 16), -1);
    for (size_t i = 0; i < sizeof reply; ++i)
        ASSERT_EQ(reply[i], 0xEE) << i;

    std::vector<uint8_t> room(101, 0xEE);
    // A reply of exactly the capacity is accepted: all 100 bytes arrive, the last being 100, and
    // the sentinel after them stays.
    EXPECT_EQ(f.io.sendATCommand(33, nullptr, room.data(), 0, 0, 100), 100);
    EXPECT_EQ(room[99], 100);
    EXPECT_EQ(room[100], 0xEE);
}
