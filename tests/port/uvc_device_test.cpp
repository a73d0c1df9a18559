// Capture-device access over simulated devices: listing and identity, selection, open and
// close, and the extension-unit transfers with their shared receive buffer.
#include "port/qextuvcport.h"
#include "sim/qt_log_capture.h"
#include "sim/sim_uvc_devices.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>

using namespace kvx::platform;
using kvx::sim::SimUvcDevices;

namespace {

// The default product id equals the one in wanted(), so a device made here is found by its serial
// number alone unless a test changes an id.
SimUvcIdentity identity(const std::string &serial, int pid = 0x5678)
{
    SimUvcIdentity id;
    id.serial = serial;
    id.pid = pid;
    return id;
}

// Fills just the serial number and the two ids; name, location, port and index keep their
// defaults, and selection has to work without them.
QextUVCDeviceInfo wanted(const QString &serial, int vid = 0x1234, int pid = 0x5678)
{
    QextUVCDeviceInfo info;
    info.serialNum = serial;
    info.vid = vid;
    info.pid = pid;
    return info;
}

// A port with a selected, opened simulated device.
class OpenDeviceTest : public ::testing::Test {
protected:
    // The order matters: the device must be attached before it can be selected, and open() works
    // on the selection. The assertion keeps the test bodies from running on a closed port.
    void SetUp() override
    {
        m_device = m_devices.attach(identity("SN01"));
        m_port.selectDevice(wanted("SN01"));
        m_port.open();
        ASSERT_TRUE(m_port.isOpen());
    }
    // Members are destroyed in reverse order, so the port goes first, while its device and the
    // simulated device list still exist.
    SimUvcDevices m_devices;
    std::shared_ptr<SimUvcDevice> m_device;
    QextUVCPort m_port;
};

}  // namespace

TEST(UvcDeviceList, NeverEmptyAndIndexesCountUnlistedDevices)
{
    const QList<QextUVCDeviceInfo> none = QextUVCPort::devices();
    ASSERT_EQ(none.size(), 1);
    EXPECT_EQ(none.at(0), QextUVCDeviceInfo());
    EXPECT_EQ(none.at(0).index, -1);

    SimUvcDevices devices;
    // It still takes index 0, which is why the camera attached next is expected at index 1
    // although it is the only one listed.
    devices.attach(identity(""));  // no serial number: never listed
    SimUvcIdentity cam = identity("A#B\\C");
    cam.name = "Cam'A";
    cam.location = "0000.0014.0000.003.000.000.000.000.000";
    cam.vid = 0xABCD;
    cam.pid = 0x00EF;
    devices.attach(cam);
    const QList<QextUVCDeviceInfo> list = QextUVCPort::devices();
    ASSERT_EQ(list.size(), 1);
    QextUVCDeviceInfo expected;
    // Taken from the fourth group of the location, "003".
    expected.port = 3;
    expected.name = "Cam'A";
    expected.index = 1;
    expected.location = "0000.0014.0000.003.000.000.000.000.000";
    expected.vid = 0xABCD;
    expected.pid = 0x00EF;
    // Both '#' and the backslash of the serial number come out as '_'.
    expected.serialNum = "A_B_C";
    EXPECT_EQ(list.at(0), expected);
}

// Makes the start-up of the capture-device layer fail at a step until the end of its scope.
struct StartupFailure {
    // The registry is shared by the whole test program, so the destructor resets the step;
    // otherwise a start-up failure would leak into later tests, even when an assertion leaves the
    // scope early.
    explicit StartupFailure(UvcStartupStep step) { simUvcRegistry().failStartup(step); }
    ~StartupFailure() { simUvcRegistry().failStartup(UvcStartupStep::None); }
    void set(UvcStartupStep step) { simUvcRegistry().failStartup(step); }
};

TEST(UvcStartup, AFailedStartUpListsOnlyTheEmptyRecordAndOpensNothing)
{
    SimUvcDevices devices;
    const std::shared_ptr<SimUvcDevice> device = devices.attach(identity("SN01"));
    const struct {
        UvcStartupStep step;
        const char *message;
    } cases[] = {
        {UvcStartupStep::CreateStore, "Create attribute store Fail!"},
        {UvcStartupStep::SelectVideoCapture, "Video capture device SetGUID Fail!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        QtLogCapture log;
        StartupFailure failure(c.step);
        const QList<QextUVCDeviceInfo> list = QextUVCPort::devices();
        ASSERT_EQ(list.size(), 1);
        EXPECT_EQ(list.at(0), QextUVCDeviceInfo());
        QextUVCPort port;  // its own start-up fails as well
        // Listed and selected while the start-up works; the port itself still holds none.
        failure.set(UvcStartupStep::None);
        // Selection lists the devices with a start-up of its own, so it succeeds here even though
        // this port's start-up failed when it was constructed.
        port.selectDevice(wanted("SN01"));
        EXPECT_EQ(port.deviceInfo().serialNum, "SN01");
        failure.set(c.step);
        // Having a selection is not enough: without a start-up held by the port, open() returns
        // with no device opened and no error text, unlike the open failures that name the device.
        port.open();
        EXPECT_FALSE(port.isOpen());
        EXPECT_EQ(port.errorString(), QString());
        EXPECT_EQ(device->openCount(), 0);
        // One message comes from the listing and one from the port's constructor. A third would
        // mean that the selection or open() had reported the failure again.
        EXPECT_EQ(log.texts(QtCriticalMsg), (std::vector<std::string>{c.message, c.message}));
    }
}

TEST(UvcStartup, TheStartUpHoldsWhileAUserThatMadeItLives)
{
    SimUvcDevices devices;
    devices.attach(identity("SN01"));
    QtLogCapture log;
    StartupFailure failure(UvcStartupStep::CreateStore);
    // Fails to start up and logs the first of the two messages expected at the end.
    auto failed = std::make_unique<QextUVCPort>();
    failure.set(UvcStartupStep::None);
    auto holder = std::make_unique<QextUVCPort>();
    failure.set(UvcStartupStep::CreateStore);
    // The port whose start-up failed counted nothing, so its release takes nothing away.
    failed.reset();
    // Works although the failure is switched on again: the holder keeps the start-up alive, so the
    // listing does not need to repeat the failing step.
    EXPECT_EQ(QextUVCPort::devices().at(0).serialNum, "SN01");
    holder->selectDevice(wanted("SN01"));
    holder->open();
    EXPECT_TRUE(holder->isOpen());
    holder->close();
    // The last user gone, the next listing starts afresh, and fails.
    holder.reset();
    // Index -1 marks the empty record, so this listing found nothing; it also logs the second
    // message.
    EXPECT_EQ(QextUVCPort::devices().at(0).index, -1);
    EXPECT_EQ(log.texts(QtCriticalMsg), (std::vector<std::string>{"Create attribute store Fail!",
                                                                  "Create attribute store Fail!"}));
}

TEST(UvcDeviceList, IncompleteDevicesAreNotListed)
{
    struct Case {
        const char *what;
        void (*change)(SimUvcIdentity &);
    };
    // Each entry spoils one property of an otherwise complete default identity, so that property
    // alone explains why the device is missing from the list.
    const Case cases[] = {
        {"no serial", [](SimUvcIdentity &i) { i.serial.clear(); }},
        {"no name", [](SimUvcIdentity &i) { i.name.clear(); }},
        {"no location", [](SimUvcIdentity &i) { i.location.clear(); }},
        {"location over 129 characters",
         [](SimUvcIdentity &i) { i.location = std::string(130, '0'); }},
        {"vendor id 0", [](SimUvcIdentity &i) { i.vid = 0; }},
        {"product id 0", [](SimUvcIdentity &i) { i.pid = 0; }},
        {"no symbolic link", [](SimUvcIdentity &i) { i.overrideLink = true; }},
        {"link without ids",
         [](SimUvcIdentity &i) {
             i.overrideLink = true;
             i.link = "\\\\?\\usb#something#{guid}";
         }},
    };
    for (const Case &c : cases) {
        // A new set for each case; with a shared one, devices of earlier cases would still be
        // attached.
        SimUvcDevices devices;
        SimUvcIdentity id;
        c.change(id);
        devices.attach(id);
        const QList<QextUVCDeviceInfo> list = QextUVCPort::devices();
        ASSERT_EQ(list.size(), 1) << c.what;
        // The size alone proves nothing, since a listed device would also give one record. The
        // index tells the empty record from a real one.
        EXPECT_EQ(list.at(0).index, -1) << c.what;
    }
}

TEST(UvcDeviceIdentity, TextsAreParsedByTheirPatterns)
{
    // The instance id drops "\\?\" and turns '#' into '\' up to "#{".
    EXPECT_EQ(QextUVCPortPrivate::instanceId(
                  "\\\\?\\usb#vid_1234&pid_5678&mi_00#6&1a2b3c4d&0&0000#{e5323777-f976}\\global"),
              "usb\\vid_1234&pid_5678&mi_00\\6&1a2b3c4d&0&0000");

    SimUvcDevices devices;
    SimUvcIdentity id;
    // The group "012" is read as decimal 12; taken as octal it would give 10.
    id.location = "0000.0014.0000.012.000.000.000.000.000";
    auto device = devices.attach(id);
    QextUVCDeviceInfo info = QextUVCPortPrivate::describeDevice(*device);
    EXPECT_EQ(info.port, 12);
    EXPECT_EQ(info.serialNum, "SIM0001");
    // A device described on its own has no position; the index is filled in when a list is made.
    EXPECT_EQ(info.index, -1);

    // A location outside the pattern leaves port 0; the record is still complete.
    id.location = "Port_#0003.Hub_#0001";
    device->setIdentity(id);
    info = QextUVCPortPrivate::describeDevice(*device);
    EXPECT_EQ(info.port, 0);
    EXPECT_TRUE(info.isComplete());

    // Upper-case ids in the link are read as hexadecimal all the same.
    id.overrideLink = true;
    id.link = "\\\\?\\USB#VID_1234&PID_5678&MI_00#X#{guid}";
    device->setIdentity(id);
    info = QextUVCPortPrivate::describeDevice(*device);
    EXPECT_EQ(info.vid, 0x1234);
    EXPECT_EQ(info.pid, 0x5678);

    // The id pattern's dots match line ends as well.
    id.link = "\\\\?\\usb#vid_abcd\n&pid_00ef\n#X#{guid}";
    device->setIdentity(id);
    info = QextUVCPortPrivate::describeDevice(*device);
    EXPECT_EQ(info.vid, 0xABCD);
    EXPECT_EQ(info.pid, 0xEF);
}

// A link whose characters give an empty text is reported by its length, in the logger's plain
// form, and leaves the record empty.
TEST(UvcDeviceIdentity, LinkThatGivesAnEmptyTextIsLoggedByItsLength)
{
    SimUvcDevices devices;
    SimUvcIdentity id;
    id.overrideLink = true;
    // The explicit length keeps the leading null character, which would otherwise end the text at
    // once. One null and 12 visible characters make the 13 in the log.
    id.link = std::string("\0usb#vid_1234", 13);
    auto device = devices.attach(id);
    QtLogCapture log;
    const QextUVCDeviceInfo info = QextUVCPortPrivate::describeDevice(*device);
    EXPECT_TRUE(info.serialNum.isEmpty());
    EXPECT_TRUE(info.location.isEmpty());
    EXPECT_EQ(log.texts(QtCriticalMsg), std::vector<std::string>{"strLen=13"});
}

TEST(UvcDeviceSelection, SerialIgnoresCaseEmptyKeepsOtherIdsSelectNothing)
{
    SimUvcDevices devices;
    devices.attach(identity("Other"));
    devices.attach(identity("SnAbC"));
    QextUVCPort port;
    port.selectDevice(wanted("snabc"));
    EXPECT_EQ(port.deviceInfo().serialNum, "SnAbC");
    // "Other" holds index 0.
    EXPECT_EQ(port.deviceInfo().index, 1);

    // An empty serial number leaves the selection alone, whereas the unknown product id in the
    // next step clears it, although the serial number there is right.
    port.selectDevice(wanted(QString()));
    EXPECT_EQ(port.deviceInfo().serialNum, "SnAbC");

    port.selectDevice(wanted("SnAbC", 0x1234, 0x9999));
    EXPECT_EQ(port.deviceInfo(), QextUVCDeviceInfo());
}

TEST(UvcDeviceOpen, NothingSelectedAndEveryOpenAndCloseFailure)
{
    SimUvcDevices devices;
    SimUvcIdentity id = identity("SN01");
    id.name = "Cam";
    id.location = "0000.0001.0000.002.000.000.000.000.000";
    auto device = devices.attach(id);
    QextUVCPort port;
    // With nothing selected the message is built from the empty record, hence port 0 and blank
    // name and location.
    port.open();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.errorString(), "[open]Fail to find [port:0,name:,location:] of the device!");

    port.selectDevice(wanted("SN01"));
    // The fault strikes once. The next open() therefore gets past activation and reaches the
    // reader step, and the one after that succeeds without any clearing.
    device->injectFault(UvcStep::Activate, 5, 1);
    port.open();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.errorString(),
              "Activating [port:2,name:Cam,location:0000.0001.0000.002.000.000.000.000.000] video "
              "device Fail!");
    device->injectFault(UvcStep::CreateReader, 5, 1);
    port.open();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.errorString(),
              "Creating [port:2,name:Cam,location:0000.0001.0000.002.000.000.000.000.000] video "
              "source reader Fail!");

    port.open();
    ASSERT_TRUE(port.isOpen());
    EXPECT_TRUE(device->isOpen());
    port.open();  // already open: nothing happens
    // Neither the two failed attempts nor the repeated open() add to the count.
    EXPECT_EQ(device->openCount(), 1);

    // A failed shutdown must leave the port open, so that the caller can try close() again; the
    // second call, with the fault used up, succeeds.
    device->injectFault(UvcStep::Shutdown, 5, 1);
    port.close();
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.errorString(), "Shutdown video device Fail!");
    port.close();
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(device->isOpen());

    // An unplugged device is not found again.
    devices.detach(device);
    // The port keeps its selection after close(), which is why the message can still name the
    // device, but open() looks the device up anew.
    port.open();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.errorString(),
              "[open]Fail to find "
              "[port:2,name:Cam,location:0000.0001.0000.002.000.000.000.000.000] of the device!");
}

TEST_F(OpenDeviceTest, WriteAnnouncesTheLengthThenSendsTheData)
{
    // One write becomes two requests: a two-byte length on selector 2, then the data on selector
    // 1.
    EXPECT_EQ(m_port.write("\x01\x02\x03", 3), 3);
    const std::vector<SimUvcRequest> requests = m_device->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].set);
    EXPECT_EQ(requests[0].selector, 2u);
    EXPECT_EQ(requests[0].bytes, std::string("\x03\x00", 2));
    EXPECT_EQ(requests[1].selector, 1u);
    EXPECT_EQ(requests[1].bytes, "\x01\x02\x03");

    // 300 bytes: the length word is little-endian.
    const std::string big(300, 'z');
    EXPECT_EQ(m_port.write(big.data(), 300), 300);
    // Requests 0 and 1 belong to the first write, so 2 is the length of this one: 300 is 0x012C,
    // sent as 2C 01.
    EXPECT_EQ(m_device->requests()[2].bytes, std::string("\x2C\x01", 2));

    // Longer than the length word can announce: refused before anything is sent.
    m_device->clearRequests();
    // One more than 65535, the largest value two bytes can hold; that largest length itself is
    // accepted below.
    const std::string huge(65536, 'h');
    EXPECT_EQ(m_port.write(huge.data(), 65536), -1);
    EXPECT_TRUE(m_device->requests().empty());
    EXPECT_TRUE(m_port.errorString().contains("too long for one transfer"))
        << m_port.errorString().toStdString();
    EXPECT_EQ(m_port.write(huge.data(), 65535), 65535);
}

TEST_F(OpenDeviceTest, ReadFetchesOneBlockAndKeepsTheRestForAnyChannel)
{
    std::string block(100, '\0');
    for (int i = 0; i < 100; ++i)
        block[i] = static_cast<char>(i);
    m_device->queue(1, block);
    char buffer[600] = {};
    // The port first asks selector 2 how much is pending, then fetches with its full block size of
    // 512 rather than the 64 wanted, which leaves 100 - 64 = 36 bytes buffered.
    EXPECT_EQ(m_port.read(buffer, 64), 64);
    EXPECT_EQ(std::string(buffer, 64), block.substr(0, 64));
    const auto requests = m_device->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].selector, 2u);
    EXPECT_EQ(requests[0].capacity, 2u);
    EXPECT_EQ(requests[1].selector, 1u);
    EXPECT_EQ(requests[1].capacity, 512u);

    // The other 36 come from the buffer without a request.
    m_device->clearRequests();
    EXPECT_EQ(m_port.read(buffer, 36), 36);
    EXPECT_EQ(std::string(buffer, 36), block.substr(64));
    EXPECT_TRUE(m_device->requests().empty());

    // Nothing pending: 0, and what is buffered stays for later.
    m_device->queue(3, std::string(10, 'e'));
    EXPECT_EQ(m_port.extraRead(buffer, 1), 1);  // brings all 10 into the buffer
    // Nine bytes are buffered, fewer than the 64 asked for, so the port turns to the device, finds
    // nothing and returns 0, not a partial 9. Asking for exactly 9 then needs no device.
    EXPECT_EQ(m_port.read(buffer, 64), 0);
    EXPECT_EQ(m_port.read(buffer, 9), 9);
    EXPECT_EQ(std::string(buffer, 9), std::string(9, 'e'));

    // One read fetches at most one 512-byte block, however much is pending.
    m_device->queue(1, std::string(600, 'p'));
    // The remaining 600 - 512 = 88 bytes stay in the device until the next read fetches them.
    EXPECT_EQ(m_port.read(buffer, 600), 512);
    EXPECT_EQ(m_port.read(buffer, 600), 88);
}

TEST_F(OpenDeviceTest, ExtraChannelsUseSelectorsThreeAndFourAndShareTheBuffer)
{
    // The extra channels send their data in a single request, with no length announced first.
    EXPECT_EQ(m_port.extraWrite("ab", 2), 2);
    EXPECT_EQ(m_port.extraI2CWrite("cde", 3), 3);
    auto requests = m_device->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].selector, 3u);
    EXPECT_EQ(requests[0].bytes, "ab");
    EXPECT_EQ(requests[1].selector, 4u);
    EXPECT_EQ(requests[1].bytes, "cde");

    m_device->clearRequests();
    m_device->queue(4, "i2c-reply");
    char buffer[1100];
    // No length query here either: one request with a capacity of 1024. Of the 9 bytes "i2c-reply"
    // the caller gets 3, and 6 are left.
    EXPECT_EQ(m_port.extraI2CRead(buffer, 3), 3);
    requests = m_device->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].selector, 4u);
    EXPECT_EQ(requests[0].capacity, 1024u);
    // The rest waits in the shared buffer: the main channel hands it out.
    EXPECT_EQ(m_port.read(buffer, 6), 6);
    EXPECT_EQ(std::string(buffer, 6), "-reply");

    m_device->queue(3, "xyz");
    EXPECT_EQ(m_port.extraRead(buffer, 1), 1);
    // Drops the buffered "yz". Without it the next read would return those two bytes instead of 0.
    m_port.clearBuffer();
    EXPECT_EQ(m_port.read(buffer, 2), 0);
}

TEST_F(OpenDeviceTest, RequestFailuresGiveResultsAndTextsOfTheirSteps)
{
    char buffer[64];
    struct Case {
        UvcStep step;
        uint32_t code;
        unsigned selector;
        const char *text;
    };
    const Case cases[] = {
        {UvcStep::Topology, 0x80004002u, 0,
         "[err:0x80004002]IMFMediaSource::QueryInterface(IKsTopologyInfo) Fail!"},
        {UvcStep::NodeInstance, 0, 0, "ks_topology_info->CreateNodeInstance Fail!"},
        {UvcStep::Property, EPIPE, 0, "[err:0x20]ks_control->KsProperty Fail!"},
    };
    for (const Case &c : cases) {
        // Selector 0 lets the fault hit the requests of all three channels, and -1 keeps it active
        // until clearFaults(), so the six calls below fail alike.
        m_device->injectFault(c.step, c.code, -1, c.selector);
        // The main channel fails at its length step, which gives -1. The extra channels have just
        // the data step, whose failure gives -2.
        EXPECT_EQ(m_port.write("a", 1), -1) << c.text;
        EXPECT_EQ(m_port.errorString(), c.text);
        EXPECT_EQ(m_port.read(buffer, 1), -1);
        EXPECT_EQ(m_port.extraWrite("a", 1), -2);
        EXPECT_EQ(m_port.extraRead(buffer, 1), -2);
        EXPECT_EQ(m_port.extraI2CWrite("a", 1), -2);
        EXPECT_EQ(m_port.extraI2CRead(buffer, 1), -2);
        m_device->clearFaults();
    }

    // Only the data step fails: -2 from the main channel.
    m_device->injectFault(UvcStep::Property, EIO, -1, 1);
    // Needed for the read: with nothing pending it would return 0 before it reached the failing
    // data step.
    m_device->queue(1, "x");
    EXPECT_EQ(m_port.write("a", 1), -2);
    EXPECT_EQ(m_port.read(buffer, 1), -2);
    EXPECT_EQ(m_port.errorString(), "[err:0x5]ks_control->KsProperty Fail!");
}

TEST_F(OpenDeviceTest, CountsOfTheDeviceAreClampedToTheBuffer)
{
    m_device->setOverReport(4000);
    m_device->queue(1, "abc");
    // Larger than both receive limits, so the results 512 and 1024 come from the port's own
    // clamping and not from the size the caller gave. The device claims 4000 bytes each time.
    char buffer[2000];
    EXPECT_EQ(m_port.read(buffer, 2000), 512);  // the block, never more
    m_port.clearBuffer();
    EXPECT_EQ(m_port.extraRead(buffer, 2000), 1024);
}

TEST(UvcDeviceClosed, TransfersFailWithoutTouchingTheErrorText)
{
    QextUVCPort port;
    port.open();  // fails and leaves its text
    const QString before = port.errorString();
    ASSERT_FALSE(before.isEmpty());
    char buffer[8];
    // A closed port gives the same codes as a failed first step: -1 on the main channel, -2 on the
    // extra ones.
    EXPECT_EQ(port.write("a", 1), -1);
    EXPECT_EQ(port.extraWrite("a", 1), -2);
    EXPECT_EQ(port.extraI2CWrite("a", 1), -2);
    EXPECT_EQ(port.read(buffer, 1), -1);
    EXPECT_EQ(port.extraRead(buffer, 1), -2);
    EXPECT_EQ(port.extraI2CRead(buffer, 1), -2);
    // The buffer is consulted before the device: zero bytes can be served from an empty buffer, so
    // this succeeds where a read of one byte fails.
    EXPECT_EQ(port.read(buffer, 0), 0);  // no more than is buffered
    EXPECT_EQ(port.errorString(), before);
}
