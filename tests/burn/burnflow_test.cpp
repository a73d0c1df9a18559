// The burn flow against the simulated bridge: a whole burn with its log, progress, flash and the
// device found again under its new identity; the failure paths with their messages, each still
// restoring the connection and clearing the callbacks; and the device lock held for the whole
// burn against a device command of a second process.
#include <gmock/gmock.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "devicetest.h"
#include "base/globalmutex.h"
#include "sim/qt_log_capture.h"
#include "sim/sim_process.h"

using namespace burntest;
using ::testing::HasSubstr;

namespace {

int g_beforeBurnCalls = 0;
kvx::sim::ChildProcess *g_child = nullptr;
bool g_childDoneDuringBurn = true;
bool g_rescueAtBeforeBurn = false;
SimBridge *g_bridge = nullptr;

void countBeforeBurn()
{
    ++g_beforeBurnCalls;
    g_rescueAtBeforeBurn = g_bridge && g_bridge->inRescue();
}

// Lets the second process send its device command, then gives it time to finish; it must not,
// since the burn holds the device lock.
void holdWhileChildSends()
{
    char c = 0;
    g_child->tellChild('g');
    g_childDoneDuringBurn = !g_child->waitForChild(&c, 5000) || c != 's';
    if (!g_childDoneDuringBurn)
        g_childDoneDuringBurn = g_child->waitForChild(&c, 300);
}

// The data of a "USB_INFO" package carrying three (vid, pid) pairs.
QByteArray usbInfo(const std::vector<std::pair<int, int>> &pairs)
{
    QByteArray data(1024, '\0');
    int at = 898;
    for (const auto &p : pairs) {
        data[at] = char(p.first), data[at + 1] = char(p.first >> 8);
        data[at + 2] = char(p.second), data[at + 3] = char(p.second >> 8);
        at += 4;
    }
    return data;
}

class BurnFlowTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        g_beforeBurnCalls = 0;
        g_rescueAtBeforeBurn = false;
        g_bridge = bridge;
        const QByteArray key = sha(testKey());
        bridge->setKeyHash(Bytes(key.begin(), key.end()));
        bridge->setUsbConnection(0, 0x1234, 0x5678);
        SimBridgeUvcPeer::restartOnFinish(pair, 300);
    }

    void TearDown() override
    {
        g_bridge = nullptr;
        DeviceTest::TearDown();
    }

    bool burn(const QByteArray &image)
    {
        method.setIo(io, captureProgress);
        method.setLogCallback(captureLog);
        return method.burn(image.constData(), uint32_t(image.size()));
    }

    void expectCleanEnd()
    {
        EXPECT_EQ(method.progressCallback(), nullptr);
        EXPECT_EQ(method.logCallback(), nullptr);
        EXPECT_EQ(method.beforeBurnCallback(), nullptr);
        EXPECT_EQ(method.io(), io);
        EXPECT_TRUE(io->isPortOpen());
    }

    QByteArray threePackages()
    {
        return build({{0, QByteArray(3000, 'c')},
                      {1, QByteArray(1000, 'u')},
                      {3, usbInfo({{0x1111, 0x0001}, {0x2222, 0x3333}, {0x4444, 0x0005}})}});
    }
};

}  // namespace

TEST_F(BurnFlowTest, AWholeBurnLandsEveryPackageAndFindsTheDeviceUnderItsNewIdentity)
{
    // The device says it is on connection 1: it comes back with the second pair of USB_INFO.
    bridge->setUsbConnection(1, 0x1234, 0x5678);
    kvx::platform::SimUvcIdentity after = deviceIdentity(0x2222, 0x3333);
    SimBridgeUvcPeer::restartOnFinish(pair, 300, &after);
    method.setBeforeBurnCallback(countBeforeBurn);
    const QByteArray image = threePackages();
    const std::vector<std::pair<int, QByteArray>> expected = {
        {0, QByteArray(3000, 'c')}, {1, QByteArray(1000, 'u')}, {3, QByteArray()}};

    ASSERT_TRUE(burn(image)) << text(logs());

    EXPECT_EQ(logs(),
              (std::vector<std::string>{
                  "Enter Rescue...[try=0]", "[1/3]Upgrade 'SW_CFG'...", "Upgrade 'SW_CFG'...[ok]",
                  "[2/3]Upgrade 'USER_DEFAULT'...", "Upgrade 'USER_DEFAULT'...[ok]",
                  "[3/3]Upgrade 'USB_INFO'...", "Upgrade 'USB_INFO'...[ok]"}));
    EXPECT_TRUE(bridge->requestErrors().empty()) << bridge->requestErrors().front();
    const auto flash = bridge->flash();
    ASSERT_EQ(flash.size(), 3u);
    EXPECT_EQ(bytesOf(flash.at("SW_CFG")), QByteArray(3000, 'c'));
    EXPECT_EQ(bytesOf(flash.at("USER_DEFAULT")), QByteArray(1000, 'u'));
    EXPECT_EQ(flash.at("USB_INFO").size(), 1024u);
    EXPECT_EQ(bridge->finishCount(), 1);
    EXPECT_EQ(g_beforeBurnCalls, 1);
    EXPECT_TRUE(g_rescueAtBeforeBurn);

    // Found again, open as before, under the pair the connection index chose.
    const AArray settings = AArray::fromJson(QString::fromStdString(io->getPortSettings()));
    EXPECT_EQ(settings.get("usb-pid").toInt(), 0x3333);
    EXPECT_EQ(settings.get("usb-vid").toInt(), 0x2222);
    ASSERT_EQ(method.usbIds().arraySize(), 1);
    EXPECT_EQ(tableAt(method.usbIds(), 0).get("pid").toInt(), 0x3333);
    EXPECT_TRUE(CKVQ5116BurnImageMethod::savedDeviceState().get("opened").toBool());

    ASSERT_FALSE(progress().empty());
    EXPECT_FLOAT_EQ(progress().front(), 0.0f);
    EXPECT_FLOAT_EQ(progress().back(), 100.0f);
    EXPECT_TRUE(std::is_sorted(progress().begin(), progress().end()));
    expectCleanEnd();

    // The before-burn callback belonged to that burn only.
    logs().clear();
    method.setIo(io, nullptr);
    ASSERT_TRUE(burn(image)) << text(logs());
    EXPECT_EQ(g_beforeBurnCalls, 1);
}

TEST_F(BurnFlowTest, AForceMarkedImageIsCheckedAfterTheKeyAndAnUnknownKindIsSkipped)
{
    QByteArray image = build({{0, QByteArray(10, 'a')}, {1, QByteArray(20, 'b')}});
    setU32(image, 108, 254);
    setU32(image, 128 + 128 + 32, 0x1234);  // the second package's kind
    rehashHeader(image);
    ASSERT_TRUE(burn(image)) << text(logs());
    EXPECT_EQ(upgradeSequence(),
              (std::vector<unsigned>{0xEE05, 0xEE0B, 0xEE03, 0xEE00, 0, 0xEE04, 0xEE06}));
    // Nothing was sent for it, so the log does not say "[ok]".
    EXPECT_EQ(logs().back(), "Upgrade 'USER_DEFAULT'...[skipped: unknown file type 0x1234]");
    EXPECT_EQ(std::count(logs().begin(), logs().end(), "Upgrade 'USER_DEFAULT'...[ok]"), 0);
    EXPECT_EQ(bridge->flash().count("USER_DEFAULT"), 0u);
}

TEST_F(BurnFlowTest, PackagesWithoutBytesStillEndAtOneHundred)
{
    // One type-9 table with an empty file: no name, no kind, size 0.
    const QByteArray image = build({{9, QByteArray()}});
    ASSERT_TRUE(burn(image)) << text(logs());
    for (float p : progress())
        EXPECT_TRUE(std::isfinite(p));
    EXPECT_FLOAT_EQ(progress().back(), 100.0f);
}

TEST_F(BurnFlowTest, EveryFailureRestoresTheConnectionAndClearsTheCallbacks)
{
    const struct {
        const char *name;
        std::function<void(SimBridge &, QByteArray &)> arrange;
        std::vector<std::string> lines;  // expected to appear in this order
        bool rescueSent;
    } cases[] = {
        {"silent control frame",
         [](SimBridge &b, QByteArray &) {
             b.setUpgradeFault(SimBridge::upgradeKey(0xEE03), SimBridge::UpgradeReply::Silence);
         },
         {"[1/3]Upgrade 'SW_CFG'...", "errno is 0x0000.",
          "There is something wrong to entry file start!"},
         true},
        {"silent data frame",
         [](SimBridge &b, QByteArray &) {
             b.setUpgradeFault("data", SimBridge::UpgradeReply::Silence);
         },
         {"[1/3]Upgrade 'SW_CFG'...", "There is something wrong to send package datas!"},
         true},
        {"refused key",
         [](SimBridge &b, QByteArray &) {
             b.setUpgradeFault(SimBridge::upgradeKey(0xEE05), SimBridge::UpgradeReply::Nak, -1,
                               0x0bad);
         },
         {"Enter Rescue...[try=0]", "errno is 0x0bad.", "Verify salve public key fail."},
         true},
        {"rescue never answered",
         [](SimBridge &b, QByteArray &) {
             b.setUpgradeFault("enter_rescue", SimBridge::UpgradeReply::Silence);
         },
         {"Enter Rescue...[try=0]", "Enter Rescue...[try=21]", "Fail to enter rescue flow."},
         true},
        {"bad image",
         [](SimBridge &, QByteArray &image) { image[300] = char(image[300] ^ 1); },
         {"Invalid img file(image header hash is wrong)!"},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        logs().clear();
        bridge->clearUpgradeFaults();
        bridge->clearLog();
        const size_t framesBefore = bridge->upgradeFrames().size();
        QByteArray image = threePackages();
        c.arrange(*bridge, image);
        method.setBeforeBurnCallback(countBeforeBurn);
        EXPECT_FALSE(burn(image));
        const std::string all = text(logs());
        size_t at = 0;
        for (const std::string &line : c.lines) {
            const size_t found = all.find(line, at);
            EXPECT_NE(found, std::string::npos) << line << "\n" << all;
            at = found == std::string::npos ? at : found + line.size();
        }
        // The facade's last error ends every log after the image was taken apart.
        EXPECT_EQ(logs().back(), io->getLastError(true)) << all;
        EXPECT_EQ(bridge->finishCount(), 0);
        const auto frames = bridge->upgradeFrames();
        const bool rescueSent =
            std::any_of(frames.begin() + long(framesBefore), frames.end(),
                        [](const SimBridge::UpgradeFrame &f) { return f.word == "enter_rescue"; });
        EXPECT_EQ(rescueSent, c.rescueSent);
        expectCleanEnd();
    }
    EXPECT_EQ(bridge->flash().size(), 0u);
}

TEST_F(BurnFlowTest, AReconnectThatFailsEndsTheBurnBeforeTheUpgrade)
{
    pair.device->injectFault(kvx::platform::UvcStep::Activate, EIO);
    EXPECT_FALSE(burn(threePackages()));
    EXPECT_EQ(logs(), (std::vector<std::string>{"Init 'USB(UVC_EX)'...[fail]!"}));
    EXPECT_TRUE(bridge->upgradeFrames().empty());
    EXPECT_EQ(method.logCallback(), nullptr);
}

TEST_F(BurnFlowTest, WithoutAFacadeNothingHappensAndTheCallbacksStay)
{
    CKVQ5116BurnImageMethod bare;
    bare.setLogCallback(captureLog);
    bare.setBeforeBurnCallback(countBeforeBurn);
    const QByteArray image = threePackages();
    EXPECT_FALSE(bare.burn(image.constData(), uint32_t(image.size())));
    EXPECT_EQ(logs().back(), "Miss io interface!");
    EXPECT_NE(bare.logCallback(), nullptr);
    EXPECT_NE(bare.beforeBurnCallback(), nullptr);
}

TEST_F(BurnFlowTest, ASizeBeyondAByteArrayIsRefusedBeforeTheLockAndTheDevice)
{
    // Only the count is too large: the check comes before anything reads the bytes.
    const char small[] = "short image";
    pair.device->clearRequests();
    method.setBeforeBurnCallback(countBeforeBurn);
    method.setIo(io, captureProgress);
    method.setLogCallback(captureLog);
    EXPECT_FALSE(method.burn(small, 0x80000000u));
    EXPECT_EQ(logs(), (std::vector<std::string>{
                          "The image of 2147483648 bytes is too large (at most 2147483647 bytes)!"}));
    EXPECT_TRUE(pair.device->requests().empty());
    EXPECT_EQ(g_beforeBurnCalls, 0);
    expectCleanEnd();
}

TEST_F(BurnFlowTest, TheDeviceLockIsHeldForTheWholeBurn)
{
    // A second process with the same device: its device command waits for the burn's lock.
    kvx::sim::ChildProcess child([this](kvx::sim::ChildProcess &self) {
        if (self.waitForParent() != 'g')
            return 2;
        self.tellParent('s');
        unsigned char reply[512] = {};
        const int32_t result = io->sendATCommand(23, nullptr, reply, 0, 1, sizeof reply);
        self.tellParent(result >= 0 ? 'd' : 'f');
        return 0;
    });
    g_child = &child;
    method.setBeforeBurnCallback(holdWhileChildSends);
    const bool burned = burn(threePackages());
    g_child = nullptr;
    EXPECT_TRUE(burned) << text(logs());
    EXPECT_FALSE(g_childDoneDuringBurn);
    char c = 0;
    ASSERT_TRUE(child.waitForChild(&c, 5000));
    EXPECT_EQ(c, 'd');
    EXPECT_EQ(child.join(), 0);
}

TEST_F(BurnFlowTest, ALockThatCannotBeTakenIsLoggedAndTheBurnGoesOn)
{
    // A lock directory that is a plain file cannot hold lock files.
    const QString blocked = dir.filePath(QStringLiteral("not-a-directory"));
    writeFile(QStringLiteral("not-a-directory"), QByteArray("x"));
    const QByteArray savedDir = qgetenv("KVXIO_LOCK_DIR");
    const bool hadDir = qEnvironmentVariableIsSet("KVXIO_LOCK_DIR");
    qputenv("KVXIO_LOCK_DIR", blocked.toUtf8());
    CGlobalMutex::remove(QString());
    bool burned = false;
    std::vector<std::string> critical;
    {
        QtLogCapture capture;
        burned = burn(threePackages());
        critical = capture.texts(QtCriticalMsg);
    }
    if (hadDir)
        qputenv("KVXIO_LOCK_DIR", savedDir);
    else
        qunsetenv("KVXIO_LOCK_DIR");
    CGlobalMutex::remove(QString());
    EXPECT_TRUE(burned) << text(logs());
    EXPECT_EQ(
        critical,
        (std::vector<std::string>{
            "[KVX_Burn]Fail to lock mutex.Err: \"Global\\wqlnbrxeyotgha_BURN0001_5678_1234\""}));
}

TEST_F(BurnFlowTest, ADeviceFoundButNotOpenGoesStraightToTheChecks)
{
    // Closed before the burn, and it cannot be opened: the reconnect still finds it.
    io->closePort();
    pair.device->injectFault(kvx::platform::UvcStep::Activate, EIO);
    method.setBeforeBurnCallback(countBeforeBurn);
    EXPECT_FALSE(burn(threePackages()));
    ASSERT_FALSE(logs().empty());
    EXPECT_EQ(logs()[0], "Enter Rescue(Device not found!)...[try=0]");
    EXPECT_EQ(g_beforeBurnCalls, 1);
    EXPECT_THAT(text(logs()), HasSubstr("Verify salve public key fail.\n"));
    EXPECT_FALSE(io->isPortOpen());
}

TEST_F(BurnFlowTest, ADeviceThatKeepsItsIdentityIsFoundUnderTheOldIdsAfterItsOneCandidate)
{
    // Connection 1 leaves the second pair as the only candidate, but the device comes back
    // under the ids it had: the restore gives that candidate its polls, then takes the old ids.
    bridge->setUsbConnection(1, 0x1234, 0x5678);
    bool burned = false;
    const double spent = timed([&] { burned = burn(threePackages()); });
    ASSERT_TRUE(burned) << text(logs());
    ASSERT_EQ(method.usbIds().arraySize(), 1);
    EXPECT_EQ(tableAt(method.usbIds(), 0).get("pid").toInt(), 0x3333);
    const AArray settings = AArray::fromJson(QString::fromStdString(io->getPortSettings()));
    EXPECT_EQ(settings.get("usb-vid").toInt(), 0x1234);
    EXPECT_EQ(settings.get("usb-pid").toInt(), 0x5678);
    EXPECT_TRUE(io->isPortOpen());
    // 200 polls 50 ms apart for the one candidate, then about a second of stable finds; three
    // candidates would cost three times the polls.
    EXPECT_GE(spent, 200 * 50.0);
    EXPECT_LT(spent, 2 * 200 * 50.0);
    expectCleanEnd();
}

TEST_F(BurnFlowTest, AFirmwarePackageGoesThroughItsOwnStartAndDone)
{
    // The first package marked as firmware: its start and done frames carry no fields, and it
    // lands as the device's firmware; the file package after it goes its own way.
    const QByteArray firmware = QByteArray(3000, 'f');
    QByteArray image = build({{0, firmware}, {1, QByteArray(20, 'u')}});
    setU32(image, 128 + 32, 0xff00);
    rehashHeader(image);
    ASSERT_TRUE(burn(image)) << text(logs());
    EXPECT_EQ(upgradeSequence(), (std::vector<unsigned>{0xEE05, 0xEE01, 0xEE00, 0, 0xEE02, 0xEE03,
                                                        0xEE00, 0, 0xEE04, 0xEE06}));
    EXPECT_TRUE(bridge->requestErrors().empty()) << bridge->requestErrors().front();
    EXPECT_EQ(bytesOf(bridge->flash().at("firmware")), firmware);
    EXPECT_EQ(bridge->flash().count("SW_CFG"), 0u);
    EXPECT_EQ(bytesOf(bridge->flash().at("USER_DEFAULT")), QByteArray(20, 'u'));
    for (const SimBridge::UpgradeFrame &f : bridge->upgradeFrames()) {
        if (f.data || (f.sub != 0xEE01 && f.sub != 0xEE02))
            continue;
        SCOPED_TRACE(f.sub);
        EXPECT_TRUE(std::all_of(f.bytes.begin() + 18, f.bytes.begin() + 136,
                                [](uint8_t b) { return b == 0; }));
    }
    EXPECT_EQ(logs()[1], "[1/2]Upgrade 'SW_CFG'...");
    EXPECT_EQ(logs()[2], "Upgrade 'SW_CFG'...[ok]");
}

TEST_F(BurnFlowTest, APortClosedBeforeTheBurnIsOpenedForItAndClosedAgainAfter)
{
    io->closePort();
    ASSERT_TRUE(burn(threePackages())) << text(logs());
    // The reconnect opened the port, so the device was asked for rescue mode at once.
    ASSERT_FALSE(logs().empty());
    EXPECT_EQ(logs()[0], "Enter Rescue...[try=0]");
    EXPECT_EQ(bridge->finishCount(), 1);
    EXPECT_FALSE(CKVQ5116BurnImageMethod::savedDeviceState().get("opened").toBool());
    EXPECT_FALSE(io->isPortOpen());
    // Still selected: it opens again on request.
    EXPECT_TRUE(io->openPort());
}

namespace {
int g_opensAtBeforeBurn = 0;
kvx::platform::SimUvcDevice *g_device = nullptr;
void countOpens() { g_opensAtBeforeBurn = g_device->openCount(); }
}  // namespace

TEST_F(BurnFlowTest, ARescueRequestLeftUnansweredOnceIsRepeatedAfterAReselection)
{
    // Opens of the device from the start of the burn to the before-burn callback: a device that
    // takes the first rescue request is not selected again; one that misses it is, once.
    g_device = pair.device.get();
    auto opensUntilRescue = [&](int silentRequests, std::vector<std::string> &rescueLog) {
        logs().clear();
        bridge->clearUpgradeFaults();
        if (silentRequests)
            bridge->setUpgradeFault("enter_rescue", SimBridge::UpgradeReply::Silence,
                                    silentRequests);
        method.setBeforeBurnCallback(countOpens);
        const int before = pair.device->openCount();
        EXPECT_TRUE(burn(threePackages())) << text(logs());
        for (const std::string &line : logs())
            if (line.rfind("Enter Rescue", 0) == 0)
                rescueLog.push_back(line);
        return g_opensAtBeforeBurn - before;
    };
    std::vector<std::string> first, second;
    const int direct = opensUntilRescue(0, first);
    const double start = clock->peekMs();
    const int retried = opensUntilRescue(1, second);
    EXPECT_EQ(first, (std::vector<std::string>{"Enter Rescue...[try=0]"}));
    EXPECT_EQ(second,
              (std::vector<std::string>{"Enter Rescue...[try=0]", "Enter Rescue...[try=1]"}));
    EXPECT_EQ(direct, 1);  // the reconnect's open only
    EXPECT_EQ(retried, direct + 1);
    EXPECT_GE(clock->peekMs() - start, 2000.0);  // the unanswered request's time-out
    EXPECT_EQ(bridge->finishCount(), 2);
    g_device = nullptr;
}
