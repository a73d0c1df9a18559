// The device upgrade protocol against the simulated bridge: frame layout and CRCs, register
// access in rescue mode, the transfer of one package, the key and force checks, and the reply,
// retry and time-out rules, all on the virtual clock.
#include <QRandomGenerator>
#include <gmock/gmock.h>

#include <algorithm>
#include <functional>

#include "devicetest.h"
#include "sim/fake_port.h"
#include "sim/fake_protocol.h"

using namespace burntest;

namespace {

uint32_t le32(const Bytes &b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16
           | uint32_t(b[at + 3]) << 24;
}

uint16_t le16(const Bytes &b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

QByteArray randomBytes(int n, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray b(n, '\0');
    for (char &c : b)
        c = char(gen.bounded(256));
    return b;
}

AArray packageTable(const char *name, int size, int room, int spiOffset = 0)
{
    AArray t;
    t.set("name", name);
    t.set("size", size);
    t.set("spi_max_size", room);
    t.set("spi_offset", spiOffset);
    return t;
}

const unsigned char *ucharOf(const QByteArray &b)
{
    return reinterpret_cast<const unsigned char *>(b.constData());
}

class UpgradeProtocolTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // Progress as the raw fraction of the step, in percent.
        method.setProgressRange(0, 1);
        method.setProgressSubRange(0, 1);
        // The last reported value is process-wide: start from 0 so rises are reported.
        method.setProgress(0.0f);
        progress().clear();
    }
};

}  // namespace

TEST(UpgradeCrc, KnownValuesAndAnIndependentComputationAgree)
{
    const struct {
        QByteArray bytes;
        uint16_t crc;
    } cases[] = {{QByteArray("123456789"), 0x31C3},
                 {QByteArray(4096, '\0'), 0},
                 {QByteArray(), 0},
                 {QByteArray("A"), 0x58E5}};
    for (const auto &c : cases)
        EXPECT_EQ(CKVQ5116BurnImageMethod::crc16(ucharOf(c.bytes), size_t(c.bytes.size())), c.crc)
            << c.bytes.toHex().left(20).constData();
    const QByteArray noise = randomBytes(5000, 7);
    EXPECT_EQ(CKVQ5116BurnImageMethod::crc16(ucharOf(noise), 5000),
              SimBridge::upgradeCrc(reinterpret_cast<const uint8_t *>(noise.constData()), 5000));
}

TEST_F(UpgradeProtocolTest, RegistersAreWrittenAndReadThroughCheckedControlFrames)
{
    ASSERT_TRUE(method.writeRegister(0x40001000, 0xA1B2C3D4));
    EXPECT_EQ(bridge->word(0x40001000), 0xA1B2C3D4u);
    const Bytes wr = bridge->upgradeFrames().back().bytes;
    ASSERT_EQ(wr.size(), 138u);
    EXPECT_EQ(Bytes(wr.begin(), wr.begin() + 8), (Bytes{0x05, 0x80, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(std::string(wr.begin() + 8, wr.begin() + 16), std::string("regwr\0\0\0", 8));
    EXPECT_EQ(le32(wr, 16), 0x40001000u);
    EXPECT_EQ(le32(wr, 20), 0xA1B2C3D4u);
    EXPECT_EQ(le16(wr, 136), SimBridge::upgradeCrc(&wr[8], 128));

    bridge->setWord(0x40002000, 0x01020304);
    uint32_t value = 0;
    ASSERT_TRUE(method.readRegister(0x40002000, &value));
    EXPECT_EQ(value, 0x01020304u);
    EXPECT_EQ(bridge->upgradeFrames().back().word, "regrd");
    EXPECT_TRUE(bridge->requestErrors().empty()) << bridge->requestErrors().front();
    EXPECT_TRUE(logs().empty());
}

TEST_F(UpgradeProtocolTest, ARefusalLogsTheErrorNumberAtOnce)
{
    bridge->setUpgradeFault("regwr", SimBridge::UpgradeReply::Nak, 1, 0x1234);
    const double spent = timed([&] { EXPECT_FALSE(method.writeRegister(0x40001000, 1)); });
    EXPECT_LT(spent, 100.0);
    EXPECT_EQ(logs(), (std::vector<std::string>{"errno is 0x1234."}));
    EXPECT_EQ(bridge->upgradeFrames().size(), 1u);  // "regwr" has one try

    logs().clear();
    bridge->setUpgradeFault("regrd", SimBridge::UpgradeReply::Nak, 1, 0x0007);
    uint32_t value = 0;
    EXPECT_FALSE(method.readRegister(0x40001000, &value));
    EXPECT_EQ(logs(), (std::vector<std::string>{"errno is 0x0007."}));
}

TEST_F(UpgradeProtocolTest, SilenceCostsTheTimeOutOfEveryTry)
{
    const struct {
        const char *key;
        int frames;
        double minMs, maxMs;
        std::function<bool(CKVQ5116BurnImageMethod &)> send;
    } cases[] = {
        {"upgrade:0xee02", 3, 3 * 5050.0, 3 * 5050.0 + 200,
         [](CKVQ5116BurnImageMethod &m) {
             return m.sendUpgradeCommand(CKVQ5116BurnImageMethod::kFirmwareDone);
         }},
        {"data", 5, 5 * 5050.0, 5 * 5050.0 + 300,
         [](CKVQ5116BurnImageMethod &m) {
             static const unsigned char chunk[4096] = {};
             return m.sendPackageData(chunk, 0);
         }},
        {"enter_rescue", 1, 2000.0, 2100.0,
         [](CKVQ5116BurnImageMethod &m) { return m.enterRescue(2000); }},
        {"regrd", 1, 5000.0, 5100.0,
         [](CKVQ5116BurnImageMethod &m) {
             uint32_t value = 0x5A5A5A5A;
             const bool ok = m.readRegister(0x40001000, &value);
             EXPECT_EQ(value, 0x5A5A5A5Au);  // untouched
             return ok;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        logs().clear();
        const size_t before = bridge->upgradeFrames().size();
        bridge->setUpgradeFault(c.key, SimBridge::UpgradeReply::Silence);
        const double spent = timed([&] { EXPECT_FALSE(c.send(method)); });
        EXPECT_GE(spent, c.minMs);
        EXPECT_LT(spent, c.maxMs);
        EXPECT_EQ(bridge->upgradeFrames().size() - before, size_t(c.frames));
        // Acknowledged frames log the missing error number; rescue and "regrd" log nothing.
        const bool acked = std::string(c.key) != "enter_rescue" && std::string(c.key) != "regrd";
        EXPECT_EQ(logs(), acked ? std::vector<std::string>(size_t(c.frames), "errno is 0x0000.")
                                : std::vector<std::string>());
        bridge->clearUpgradeFaults();
    }
}

TEST_F(UpgradeProtocolTest, APackageOneByteOverAChunkGoesInTwoChunks)
{
    ASSERT_TRUE(method.enterRescue(2000));
    const QByteArray data = randomBytes(4097, 11);
    ASSERT_TRUE(method.upgradeFile(packageTable("SW_CFG", 4097, 8192), data));
    EXPECT_TRUE(bridge->requestErrors().empty()) << bridge->requestErrors().front();
    EXPECT_EQ(bytesOf(bridge->flash().at("SW_CFG")), data);
    EXPECT_EQ(upgradeSequence(), (std::vector<unsigned>{0xEE03, 0xEE00, 0, 0xEE00, 0, 0xEE04}));

    const std::vector<SimBridge::UpgradeFrame> frames = bridge->upgradeFrames();
    const Bytes &start = frames[1].bytes;
    EXPECT_EQ(std::string(start.begin() + 24, start.begin() + 40),
              std::string("SW_CFG\0\0\0\0\0\0\0\0\0\0", 16));
    EXPECT_EQ(le32(start, 40), 4097u);
    EXPECT_EQ(le32(start, 44), 8192u);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(&start[48]), 32), sha(data));
    EXPECT_EQ(le32(start, 80), 0u);  // a file package carries no flash offset
    EXPECT_EQ(le16(start, 86), SimBridge::upgradeCrc(&start[24], 62));

    const Bytes &infos = frames[4].bytes;
    EXPECT_EQ(le16(infos, 24), 1u);
    EXPECT_EQ(le16(infos, 26),
              SimBridge::upgradeCrc(reinterpret_cast<const uint8_t *>(data.constData()) + 4096, 1));
    EXPECT_EQ(le32(infos, 28), 4096u);
    const Bytes &last = frames[5].bytes;
    ASSERT_EQ(last.size(), 4106u);
    EXPECT_EQ(last[8], uint8_t(data[4096]));
    EXPECT_TRUE(
        std::all_of(last.begin() + 9, last.begin() + 4104, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(le16(last, 4104), SimBridge::upgradeCrc(&last[8], 4096));

    ASSERT_GE(progress().size(), 3u);
    EXPECT_FLOAT_EQ(progress().front(), 1.0f);
    EXPECT_FLOAT_EQ(progress()[1], 5.0f);
    EXPECT_FLOAT_EQ(progress().back(), 100.0f);
    EXPECT_TRUE(std::is_sorted(progress().begin(), progress().end()));
}

TEST_F(UpgradeProtocolTest, AnEmptyImpDataPackageSendsOnlyItsStartAndDone)
{
    ASSERT_TRUE(method.enterRescue(2000));
    ASSERT_TRUE(method.upgradeImpData(packageTable("HDCP", 0, 4096, 0x480000), QByteArray()));
    EXPECT_EQ(upgradeSequence(), (std::vector<unsigned>{0xEE07, 0xEE08}));
    EXPECT_EQ(le32(bridge->upgradeFrames()[1].bytes, 80), 0x480000u);
    EXPECT_EQ(bridge->flashOffsets().at("HDCP"), 0x480000u);
    EXPECT_EQ(progress(), (std::vector<float>{1.0f, 5.0f, 100.0f}));
}

TEST_F(UpgradeProtocolTest, ATransferStopsAtItsFirstFailure)
{
    ASSERT_TRUE(method.enterRescue(2000));
    // Size and data disagree: nothing is sent.
    EXPECT_FALSE(method.upgradeFireware(packageTable("FW", 10, 4096), QByteArray(9, 'x')));
    EXPECT_EQ(logs(), (std::vector<std::string>{"Invalid bin file(missing data of 'FW')!"}));
    EXPECT_TRUE(upgradeSequence().empty());

    // A refused data frame: five tries, the message with the transfer's name, no done frame.
    logs().clear();
    bridge->setUpgradeFault("data", SimBridge::UpgradeReply::Nak, -1, 0x0042);
    EXPECT_FALSE(method.upgradeFireware(packageTable("FW", 10, 4096), QByteArray(10, 'x')));
    ASSERT_EQ(logs().size(), 6u) << text(logs());
    EXPECT_EQ(logs()[0], "errno is 0x0042.");
    EXPECT_THAT(
        logs()[5],
        ::testing::MatchesRegex(
            R"(\[upgradeFireware::[0-9]+\]There is something wrong to send package datas!)"));
    EXPECT_EQ(upgradeSequence(), (std::vector<unsigned>{0xEE01, 0xEE00, 0, 0, 0, 0, 0}));

    // A refused start frame.
    logs().clear();
    bridge->clearUpgradeFaults();
    bridge->setUpgradeFault(SimBridge::upgradeKey(0xEE03), SimBridge::UpgradeReply::Nak);
    EXPECT_FALSE(method.upgradeFile(packageTable("SW_CFG", 1, 4096), QByteArray(1, 'y')));
    EXPECT_EQ(logs().back(), "There is something wrong to entry file start!");
}

TEST_F(UpgradeProtocolTest, KeyAndForceChecks)
{
    ASSERT_TRUE(method.enterRescue(2000));
    QByteArray image = build({{0, QByteArray("cfg")}});
    bridge->setKeyHash(Bytes(32, 0xEE));
    EXPECT_FALSE(method.verifyPublicKey(image));
    EXPECT_EQ(logs().back(), "Verify salve public key fail.");
    const QByteArray key = sha(testKey());
    bridge->setKeyHash(Bytes(key.begin(), key.end()));
    EXPECT_TRUE(method.verifyPublicKey(image));

    for (uint32_t mark : {253u, 254u, 255u}) {
        SCOPED_TRACE(mark);
        setU32(image, 108, mark);
        const size_t before = upgradeSequence().size();
        EXPECT_TRUE(method.forceUpgradeCheck(image));
        EXPECT_EQ(upgradeSequence().size() - before, mark == 254 ? 1u : 0u);
    }
    bridge->setForceUpgradeAllowed(false);
    setU32(image, 108, 254);
    EXPECT_FALSE(method.forceUpgradeCheck(image));
    EXPECT_EQ(logs().back(), "Force Upgrade Check fail.");
}

namespace {

// The method on a facade over a scripted port: replies are given byte for byte.
class UpgradeReplies : public ::testing::Test {
protected:
    void SetUp() override
    {
        io.m_port = port;
        io.installProtocol(new FakeProtocol, PROTOCOL_TYPE_NONE);
        port->open();
        method.setIo(&io, nullptr);
        logs().clear();
        method.setLogCallback(captureLog);
    }

    kvx::platform::ScopedVirtualClock clock;
    CIoInstance io{"upgrade-reply-test"};
    FakePort *port = new FakePort;  // owned by the facade
    CKVQ5116BurnImageMethod method;
};

}  // namespace

// A read that fails (a negative count from the port) adds nothing to the reply: the exchange
// goes on and the bytes that come later still make up the reply.
TEST_F(UpgradeReplies, AFailedReadCountsNoBytes)
{
    FakePort::Channel &main = port->channel(FakePort::Main);

    main.readResults = {-1, -7};
    port->queueReply(std::string("\x15\x34\x12", 3));
    const double start = clock->peekMs();
    EXPECT_FALSE(method.writeRegister(0x10, 1));
    EXPECT_LT(clock->peekMs() - start, 200.0);  // the refusal is read, not timed out
    EXPECT_EQ(logs(), (std::vector<std::string>{"errno is 0x1234."}));

    main.readResults = {-1};
    std::string reply(12, '\0');
    reply[0] = 6;
    reply[8] = 0x78, reply[9] = 0x56, reply[10] = 0x34, reply[11] = 0x12;
    port->queueReply(reply);
    uint32_t value = 0;
    EXPECT_TRUE(method.readRegister(0x10, &value));
    EXPECT_EQ(value, 0x12345678u);
}

// Replies that are short or refused, scripted byte for byte: an acknowledge byte alone is
// enough; a register reply one byte short is a silent time-out that leaves the value alone; a
// refused register read still hands over the value the device sent, and says why it refused.
TEST_F(UpgradeReplies, ShortAndRefusedRepliesFollowTheirRules)
{
    std::string refusedRead(12, '\0');
    refusedRead[0] = 0x15, refusedRead[1] = 0x34, refusedRead[2] = 0x12;
    refusedRead[8] = 0x44, refusedRead[9] = 0x33, refusedRead[10] = 0x22, refusedRead[11] = 0x11;
    std::string shortRead(11, '\0');
    shortRead[0] = 6;
    const struct {
        const char *name;
        bool read;  // readRegister, else writeRegister
        std::string reply;
        bool ok;
        uint32_t value;  // after a read that starts with 0x5A5A5A5A
        double minMs, maxMs;
        std::vector<std::string> log;
    } cases[] = {
        {"the acknowledge byte alone", false, std::string("\x06", 1), true, 0, 0, 50, {}},
        {"a register reply one byte short", true, shortRead, false, 0x5A5A5A5A, 5000, 5100, {}},
        {"a refused register read",
         true,
         refusedRead,
         false,
         0x11223344,
         0,
         50,
         {"errno is 0x1234."}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        logs().clear();
        port->queueReply(c.reply);
        uint32_t value = 0x5A5A5A5A;
        const double start = clock->peekMs();
        EXPECT_EQ(c.read ? method.readRegister(0x20, &value) : method.writeRegister(0x20, 1), c.ok);
        const double spent = clock->peekMs() - start;
        EXPECT_GE(spent, c.minMs);
        EXPECT_LT(spent, c.maxMs);
        if (c.read) {
            EXPECT_EQ(value, c.value);
        }
        EXPECT_EQ(logs(), c.log);
    }
    // Only one frame per call went out: neither register access retries.
    EXPECT_EQ(port->channel(FakePort::Main).writes.size(), 3u);
}
