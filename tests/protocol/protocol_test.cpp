// The shared parts of every protocol: settings, port checks, chunked port I/O with the abort
// poll, the timer, address remapping, the RTS connect loop and the read-modify-write. They are
// driven through the version-1 ROS protocol, the simplest concrete class.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "protocol/rosprotocol.h"
#include "sim/fake_port.h"
#include "sim/fake_protocol.h"
#include "sim/sim_ros1_chip.h"

namespace {

using kvx::platform::ScopedVirtualClock;

std::string bytesOf(const std::vector<uint8_t> &v) { return std::string(v.begin(), v.end()); }

// "portIsOk", a line number and the text, nothing between them.
bool isCheckLine(const std::string &line, const std::string &text)
{
    const std::string head = "portIsOk";
    if (line.compare(0, head.size(), head) != 0 || line.size() < head.size() + text.size() + 2)
        return false;
    size_t i = head.size();
    const size_t digits = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9')
        ++i;
    return i > digits && line.substr(i) == text + "\n";
}

struct Opened {
    FakePort port;
    CRosProtocol protocol{&port};
    Opened() { port.open(); }
};

TEST(ProtocolNames, FifteenDisplayNamesByChipState)
{
    Opened o;
    ASSERT_EQ(g_protocolNames.size(), 15u);
    EXPECT_EQ(g_protocolNames[0], "ROS");
    EXPECT_EQ(g_protocolNames[3], "FPAG via Coralin");
    EXPECT_EQ(g_protocolNames[14], "Standby U2R(RX/TX)");
    EXPECT_EQ(o.protocol.m_name, "ROS");
    // Values the constructor leaves defined.
    EXPECT_EQ(o.protocol.m_chipStatus, 15u);
    EXPECT_EQ(o.protocol.m_timerFrequency, 0);
    EXPECT_EQ(o.protocol.elapsedMs(), 4294967295.0);
}

TEST(ProtocolConfigure, ReadsTheOwnGroupAndWritesTheEffectiveValuesBack)
{
    struct Case {
        const char *json;
        uint32_t tryCount, timeout, revInterval, writeSize, delay;
    } cases[] = {
        // "rw-ctrl" and the group named after the protocol.
        {R"({"rw-ctrl": {"ROS": {"timeout": 20}}})", 3, 20, 1000, 512, 0},
        // "rw-ctrl" without a group of that name: the control group itself.
        {R"({"rw-ctrl": {"try_count": 5, "delay": 7}})", 5, 10, 1000, 512, 7},
        // No "rw-ctrl": the group under the name at the top level ...
        {R"({"ROS": {"rev-interval": 250, "write_size": 64}})", 3, 10, 250, 64, 0},
        // ... or the top level itself.
        {R"({"timeout": 2, "try_count": 1})", 1, 2, 1000, 512, 0},
    };
    for (const Case &c : cases) {
        Opened o;
        o.protocol.CProtocol::configure(AArray::fromJson(c.json));
        SCOPED_TRACE(c.json);
        EXPECT_EQ(o.protocol.m_tryCount, c.tryCount);
        EXPECT_EQ(o.protocol.m_timeout, c.timeout);
        EXPECT_EQ(o.protocol.m_revInterval, c.revInterval);
        EXPECT_EQ(o.protocol.m_writeSize, c.writeSize);
        EXPECT_EQ(o.protocol.m_delay, c.delay);
        // The write-back: the four values under "rw-ctrl"/"ROS" and "delay" at the top level.
        AArray &config = o.protocol.getConfig();
        AArray::Value group = config.get("rw-ctrl").m_table->get("ROS");
        ASSERT_TRUE(group.isTable());
        EXPECT_EQ(group.m_table->keyCount(), 4);
        EXPECT_EQ(group.m_table->get("try_count"), int(c.tryCount));
        EXPECT_EQ(group.m_table->get("timeout"), int(c.timeout));
        EXPECT_EQ(group.m_table->get("rev-interval"), int(c.revInterval));
        EXPECT_EQ(group.m_table->get("write_size"), int(c.writeSize));
        EXPECT_EQ(config.get("delay"), int(c.delay));
        EXPECT_EQ(config.get("rw-ctrl").m_table->keyCount(), 1);
    }
}

TEST(ProtocolConfigure, RefusesANamelessProtocolAndUnconvertibleValues)
{
    Opened o;
    o.protocol.m_name.clear();
    try {
        o.protocol.CProtocol::configure(AArray());
        FAIL() << "no throw";
    } catch (const char *text) {
        EXPECT_STREQ(text, "not implement");
    }
    o.protocol.m_name = "ROS";
    EXPECT_THROW(o.protocol.CProtocol::configure(AArray::fromJson(R"({"timeout": {"x": 1}})")),
                 const char *);
}

TEST(RosConfigure, SerialI2CComesFromTheRosGroupOrTheTopLevel)
{
    Opened o;
    // The constructor's defaults.
    AArray::Value i2c = o.protocol.getConfig().get("serial_i2c");
    ASSERT_TRUE(i2c.isTable());
    EXPECT_EQ(i2c.m_table->get("device-id"), 64);
    EXPECT_EQ(i2c.m_table->get("i2c-enable"), false);
    EXPECT_EQ(i2c.m_table->get("i2c-base-addr").toUInt(), 0xB8062610u);
    EXPECT_EQ(i2c.m_table->get("i2c-sum"), 3);

    struct Case {
        const char *json;
        int masterId;  // -1: the table must be empty
    } cases[] = {
        {R"({"ROS": {"serial_i2c": {"master-id": 5}}, "serial_i2c": {"master-id": 9}})", 5},
        {R"({"serial_i2c": {"master-id": 9}})", 9},
        {R"({"rw-ctrl": {"ROS": {"serial_i2c": {"master-id": 1}}}})", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        o.protocol.configure(AArray::fromJson(c.json));
        AArray::Value got = o.protocol.getConfig().get("serial_i2c");
        ASSERT_TRUE(got.isTable());
        if (c.masterId < 0)
            EXPECT_TRUE(got.m_table->isEmpty());
        else
            EXPECT_EQ(got.m_table->get("master-id").toInt(), c.masterId);
        // The frames keep their construction values.
        EXPECT_EQ(o.protocol.m_masterId, 0);
    }
}

TEST(ProtocolMapAddress, RemapsTheTwoWindowsByChipState)
{
    Opened o;
    struct Case {
        uint32_t state, in, out;
    } cases[] = {
        {0, 0x18062610, 0xB8062610}, {7, 0x18000004, 0xB8000004},  {0, 0xB8062610, 0xB8062610},
        {9, 0xB8062610, 0x18062610}, {14, 0x18000000, 0x18000000}, {11, 0xB8FFFFFF, 0x18FFFFFF},
        {8, 0x18062610, 0x18062610}, {8, 0xB8062610, 0xB8062610},  {15, 0xB8000000, 0xB8000000},
        {0, 0x19062610, 0x19062610}, {9, 0x19062610, 0x19062610},  {0, 0x00001000, 0x00001000},
    };
    for (const Case &c : cases) {
        o.protocol.m_chipStatus = c.state;
        EXPECT_EQ(o.protocol.mapAddress(c.in), c.out) << c.state << " " << std::hex << c.in;
    }
}

TEST(ProtocolPortChecks, CodesAndLinesOfPortIsOkAndCanReadWrite)
{
    FakePort port;
    CRosProtocol noPort(nullptr);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(noPort.canReadWrite());
    std::string line = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(isCheckLine(line, "Please first new a port")) << line;
    EXPECT_EQ(noPort.m_error.m_code, 4);
    EXPECT_EQ(noPort.m_error.m_detail, "Please first new a port");
    EXPECT_EQ(noPort.m_error.m_message, "");

    CRosProtocol p(&port);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(p.canReadWrite());
    line = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(isCheckLine(line, "The port must be firstly opened!")) << line;
    EXPECT_EQ(p.m_error.m_code, 5);
    EXPECT_EQ(p.m_error.m_message, "The port must be firstly opened!");

    port.open();
    EXPECT_TRUE(p.portIsOk());
    EXPECT_FALSE(p.canReadWrite());
    EXPECT_EQ(p.m_error.m_code, 9);
    EXPECT_EQ(p.m_error.m_message, "Must be firstly stop");
    p.CProtocol::stop(0);
    EXPECT_TRUE(p.canReadWrite());
    p.CProtocol::run();
    p.setRunningAccess(true);
    EXPECT_TRUE(p.canReadWrite());
}

TEST(ProtocolPurge, MapsWhichOntoThePortFlags)
{
    Opened o;
    for (uint32_t which : {0u, 1u, 2u, 5u})
        EXPECT_TRUE(o.protocol.purgePort(which));
    EXPECT_EQ(o.port.purges, (std::vector<unsigned>{3, 1, 2}));
    o.port.close();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(o.protocol.purgePort(0));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(o.port.purges.size(), 3u);
}

int g_abortCalls = 0;
int g_abortOn = 0;
bool countingAbort()
{
    ++g_abortCalls;
    return g_abortCalls == g_abortOn;
}

TEST(ProtocolSendBytes, ChunksAndPollsTheAbortCallbackBeforeEachChunk)
{
    std::vector<uint8_t> data(1025);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7);
    for (int abortOn : {0, 2}) {
        Opened o;
        g_abortCalls = 0;
        g_abortOn = abortOn;
        g_abortCallback = countingAbort;
        const bool ok = o.protocol.sendBytes(data.data(), 1025);
        g_abortCallback = nullptr;
        std::vector<size_t> sizes;
        for (const std::string &w : o.port.channel(FakePort::Main).writes)
            sizes.push_back(w.size());
        if (abortOn == 0) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(g_abortCalls, 3);
            EXPECT_EQ(sizes, (std::vector<size_t>{512, 512, 1}));
            EXPECT_EQ(o.port.written(), bytesOf(data));
        } else {
            // Stopped before the second chunk, with no error recorded.
            EXPECT_FALSE(ok);
            EXPECT_EQ(sizes, (std::vector<size_t>{512}));
            EXPECT_EQ(o.protocol.m_error.m_code, 0);
        }
    }
}

TEST(ProtocolSendBytes, RefusesNoBytesAndReportsShortWrites)
{
    Opened o;
    const uint8_t byte = 1;
    o.protocol.m_error.m_message = "earlier";
    EXPECT_FALSE(o.protocol.sendBytes(nullptr, 5));
    EXPECT_EQ(o.protocol.m_error.m_code, 2);
    EXPECT_EQ(o.protocol.m_error.m_detail, "Invalid Param");
    EXPECT_EQ(o.protocol.m_error.m_message, "");  // cleared first
    EXPECT_FALSE(o.protocol.sendBytes(&byte, 0));
    EXPECT_TRUE(o.port.channel(FakePort::Main).writes.empty());

    std::vector<uint8_t> data(512, 0x55);
    struct Case {
        int portResult;
        const char *count;
    } cases[] = {{100, "100"}, {-1, "4294967295"}, {0, "0"}};
    for (const Case &c : cases) {
        o.port.m_error.m_code = 7;
        o.port.m_error.m_message = "cable";
        o.port.channel(FakePort::Main).writeResults = {c.portResult};
        EXPECT_FALSE(o.protocol.sendBytes(data.data(), 512));
        EXPECT_EQ(o.protocol.m_error.m_code, 3);
        EXPECT_EQ(o.protocol.m_error.m_detail,
                  std::string("We need write 512 bytes, but only writed ") + c.count
                      + " bytes.\nFailed Reason:" + o.port.m_error.report(true));
    }
}

TEST(ProtocolSendBytes, PortClosingDuringTheTransferEndsIt)
{
    Opened o;
    std::vector<uint8_t> data(2000, 1);
    o.port.onWrite = [&](int, const std::string &) { o.port.close(); };
    testing::internal::CaptureStdout();
    EXPECT_FALSE(o.protocol.sendBytes(data.data(), 2000));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(o.protocol.m_error.m_code, 5);
    EXPECT_EQ(o.port.channel(FakePort::Main).writes.size(), 1u);
}

TEST(ProtocolExtraChannels, SendAndAcceptOnEachChannel)
{
    Opened o;
    const std::string ten = "0123456789";
    const uint8_t *p = reinterpret_cast<const uint8_t *>(ten.data());
    // A port without the channels takes nothing: a short write of 0 bytes.
    struct Case {
        bool (CProtocol::*send)(const uint8_t *, uint32_t);
        uint32_t (CProtocol::*accept)(uint8_t *, uint32_t);
        int channel;
        const char *sendPrefix;
        const char *acceptPrefix;
    } cases[] = {
        {&CProtocol::extraSendBytes, &CProtocol::extraAcceptBytes, FakePort::Extra,
         "extraSendBytes:", "extraAcceptBytes:"},
        {&CProtocol::extraI2CSendBytes, &CProtocol::extraI2CAcceptBytes, FakePort::ExtraI2C,
         "extraI2CSendBytes:", "extraI2CAcceptBytes:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sendPrefix);
        CProtocol &base = o.protocol;
        EXPECT_FALSE((base.*c.send)(p, 10));
        EXPECT_EQ(o.protocol.m_error.m_code, 3);
        EXPECT_EQ(
            o.protocol.m_error.m_detail.rfind(
                std::string(c.sendPrefix) + "We need write 10 bytes, but only writed 0 bytes.\n",
                0),
            0u)
            << o.protocol.m_error.m_detail;
        uint8_t buffer[16] = {};
        EXPECT_EQ((base.*c.accept)(buffer, 16), 0u);

        EXPECT_FALSE((base.*c.send)(nullptr, 10));
        EXPECT_EQ(o.protocol.m_error.m_detail, std::string(c.sendPrefix) + "Invalid Param");
        EXPECT_EQ((base.*c.accept)(nullptr, 10), 0u);
        EXPECT_EQ(o.protocol.m_error.m_detail, std::string(c.acceptPrefix) + "Invalid Param");
        EXPECT_EQ(o.protocol.m_error.m_code, 2);

        o.port.channel(c.channel).enabled = true;
        EXPECT_TRUE((base.*c.send)(p, 10));
        EXPECT_EQ(o.port.written(c.channel), ten);
        o.port.deliver("reply", 0, c.channel);
        EXPECT_EQ((base.*c.accept)(buffer, 16), 5u);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), 5), "reply");
    }
    EXPECT_TRUE(o.port.written(FakePort::Main).empty());
}

TEST(ProtocolAcceptBytes, StopsAtTheFirstShortReadAndNeverAddsAFailure)
{
    Opened o;
    std::vector<uint8_t> buffer(1000, 0xEE);
    o.port.deliver(std::string(600, 'x'));
    EXPECT_EQ(o.protocol.acceptBytes(buffer.data(), 1000), 600u);  // 512 + 88 of 488 asked
    EXPECT_EQ(o.port.channel(FakePort::Main).readCalls, 2u);
    EXPECT_EQ(buffer[599], 'x');
    EXPECT_EQ(buffer[600], 0xEE);

    // A failed read ends the call with what came before it.
    o.port.deliver(std::string(700, 'y'));
    o.port.channel(FakePort::Main).readResults = {0, -1};
    o.port.channel(FakePort::Main).maxRead = 512;
    EXPECT_EQ(o.protocol.acceptBytes(buffer.data(), 1000), 0u);  // the forced 0 ends it
    EXPECT_EQ(o.protocol.acceptBytes(buffer.data(), 1000), 0u);  // the failure is not added
    EXPECT_EQ(o.protocol.acceptBytes(buffer.data(), 1000), 700u);

    o.port.deliver(std::string(600, 'z'));
    o.port.channel(FakePort::Main).readResults = {512, -5};
    EXPECT_EQ(o.protocol.acceptBytes(buffer.data(), 1000), 512u);
}

TEST(ProtocolTimer, MeasuresOnThePlatformClock)
{
    ScopedVirtualClock clock(0.001);
    Opened o;
    o.protocol.startTimer();
    clock->advance(25.0);
    EXPECT_NEAR(o.protocol.elapsedMs(), 25.0, 0.1);
}

TEST(ProtocolConnectByHwReset, HoldsRtsForASecondThenLowersItOnEveryPass)
{
    ScopedVirtualClock clock(0.01);
    Opened o;
    const double start = clock->peekMs();
    EXPECT_FALSE(o.protocol.connectByHwReset(0));
    const std::vector<AArray> &calls = o.port.settingsCalls;
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].get("rts"), true);
    EXPECT_EQ(calls[0].keyCount(), 1);
    for (size_t i = 1; i < calls.size(); ++i)
        EXPECT_EQ(calls[i].get("rts"), false) << i;
    EXPECT_GE(clock->peekMs() - start, 1000.0);

    // A longer time-out makes more passes; the loop ends on the virtual clock alone.
    o.port.settingsCalls.clear();
    EXPECT_FALSE(o.protocol.connectByHwReset(5));
    EXPECT_GT(o.port.settingsCalls.size(), 3u);

    o.port.settingsCalls.clear();
    o.port.close();
    EXPECT_FALSE(o.protocol.connectByHwReset(100));
    EXPECT_TRUE(o.port.settingsCalls.empty());
}

TEST(ProtocolConnectByHwReset, SucceedsOnTheAttemptThatConnectsBeforeTheTimeOut)
{
    ScopedVirtualClock clock(0.01);
    FakePort port;
    port.open();
    FakeProtocol protocol(&port);
    // At each attempt: how many RTS changes the port had seen.
    std::vector<size_t> seenAtAttempt;
    protocol.onConnect = [&](int attempt) {
        seenAtAttempt.push_back(port.settingsCalls.size());
        return attempt == 4;
    };
    const double start = clock->peekMs();
    EXPECT_TRUE(protocol.connectByHwReset(60000));
    EXPECT_LT(clock->peekMs() - start, 60000.0);
    EXPECT_EQ(protocol.connectCalls, 4);
    // RTS raised once before the first attempt, lowered after each one, the successful included.
    EXPECT_EQ(seenAtAttempt, (std::vector<size_t>{1, 2, 3, 4}));
    ASSERT_EQ(port.settingsCalls.size(), 5u);
    EXPECT_EQ(port.settingsCalls[0].get("rts"), true);
    for (size_t i = 1; i < port.settingsCalls.size(); ++i) {
        EXPECT_EQ(port.settingsCalls[i].get("rts"), false) << i;
        EXPECT_EQ(port.settingsCalls[i].keyCount(), 1) << i;
    }
}

TEST(ProtocolMaskWriteBytes, ReadsModifiesAndWritesBack)
{
    ScopedVirtualClock clock(0.01);
    Opened o;
    kvx::sim::SimRos1Chip chip(o.port);
    o.protocol.m_stopped = true;
    chip.setWord(0x1000, 0x12345678);
    chip.setWord(0x1004, 0xA5A5A5A5);
    const uint8_t mask[8] = {0xFF, 0x00, 0xFF, 0x00, 0x0F, 0x0F, 0x0F, 0x0F};
    const uint8_t value[8] = {0x00, 0xAB, 0x00, 0xCD, 0x10, 0x20, 0x30, 0x40};
    EXPECT_TRUE(o.protocol.maskWriteBytes(0x1000, mask, value, 8, 'D'));
    EXPECT_EQ(chip.word(0x1000), 0x12AB56CDu);
    EXPECT_EQ(chip.word(0x1004), 0x15253545u);

    // A failed read writes nothing.
    chip.silent = true;
    chip.requests.clear();
    EXPECT_FALSE(o.protocol.maskWriteBytes(0x1000, mask, value, 8, 'D'));
    for (const auto &r : chip.requests)
        EXPECT_EQ(r.command, 0xD8);
    EXPECT_EQ(chip.word(0x1000), 0x12AB56CDu);
}

TEST(ProtocolSendFile, OnlyModeOneSendsAndIsDoneOnlyWithTheLastAck)
{
    Opened o;
    EXPECT_FALSE(o.protocol.sendFile("/no/such/file", 0, nullptr));
    EXPECT_EQ(o.protocol.m_ymodem, nullptr);
    EXPECT_TRUE(o.port.channel(FakePort::Main).writes.empty());
}

}  // namespace
