// The UVC extension-unit port over a simulated capture device: settings and selection, banners,
// the three channels, purge, and every failure text and code.
#include "port/uvcextensionport.h"

#include "platform/clock.h"
#include "sim/sim_bridge.h"
#include "sim/qt_log_capture.h"
#include "sim/sim_bridge_uvc.h"
#include "sim/sim_uvc_devices.h"

#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cerrno>

using namespace kvx::platform;
using kvx::sim::SimUvcDevices;

namespace {

// The same string is expected back twice: as usb-location in the reported settings and inside the
// activation failure text.
const char kLocation[] = "0000.0001.0000.001.000.000.000.000.000";

// Builds settings in their nested form, with the usb keys in a table under "serialport". A test
// that wants them at the top level builds its own table.
AArray selection(const char *serial)
{
    AArray group;
    group["usb-serialNum"] = AArray::Value(serial);
    group["usb-vid"] = AArray::Value(0x1234);
    group["usb-pid"] = AArray::Value(0x5678);
    AArray table;
    table["serialport"] = AArray::Value(group);
    return table;
}

// Each test starts with one simulated device attached and selected by its serial, but with the
// port still closed. A test that needs an open port must open it itself.
class UvcExtensionPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_logDir.isValid());
        SimUvcIdentity id;
        id.serial = "SN01";
        // The apostrophe is deliberate: the banners must escape it as \' while the failure texts
        // carry it unchanged, so one name tells the two formats apart.
        id.name = "Cam'A";
        id.location = kLocation;
        // The device is attached before the settings are applied, because a serial that matches no
        // device selects nothing.
        m_device = m_devices.attach(id);
        m_port.setSettings(selection("SN01"));
    }
    // Output of f on stdout (the trace) and stderr.
    template <class F>
    std::pair<std::string, std::string> outputOf(F &&f)
    {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // f must not call outputOf itself: googletest allows one capture per stream at a time and
        // aborts on a second.
        f();
        std::string err = ::testing::internal::GetCapturedStderr();
        return {::testing::internal::GetCapturedStdout(), err};
    }
    // Runs startLog under capture so that its own output stays out of later comparisons. The
    // ASSERT sits in a lambda and so leaves only the lambda: a log that fails to start marks the
    // test as failed, but the test body runs on.
    void startTrace()
    {
        outputOf([&] {
            ASSERT_TRUE(m_port.startLog(m_logDir.filePath("io.log").toStdString(), false));
        });
    }

    // Members are destroyed in reverse order, so the port goes first, while its device, the log
    // directory and the virtual clock still exist. Keep m_port last.
    ScopedVirtualClock m_clock;
    QTemporaryDir m_logDir;
    SimUvcDevices m_devices;
    // The test's own handle on the attached device, used to inject faults, queue input and look at
    // the requests the port made.
    std::shared_ptr<SimUvcDevice> m_device;
    CUVCExtensionPort m_port;
};

}  // namespace

TEST_F(UvcExtensionPortTest, SettingsSelectTheDeviceAndReportItsRecord)
{
    QextUVCDeviceInfo info = m_port.deviceInfo();
    EXPECT_EQ(info.serialNum, "SN01");
    EXPECT_EQ(info.port, 1);
    EXPECT_EQ(info.index, 0);

    // The group is merged: other keys stay, and a group without a serial keeps the selection.
    AArray more;
    // This group has no usb-serialNum. The reported group must afterwards hold baud next to the
    // seven usb keys of the selected device, which shows that setSettings adds to the old group
    // instead of replacing it.
    more["serialport"]["baud"] = AArray::Value(115200);
    more["serialport"]["usb-vid"] = AArray::Value(0x1234);
    m_port.setSettings(more);
    EXPECT_EQ(m_port.deviceInfo().serialNum, "SN01");
    AArray reported = m_port.settings();
    const AArray::Value group = reported.get("serialport");
    ASSERT_TRUE(group.isTable());
    EXPECT_EQ(group.m_table->get("baud").toInt(), 115200);
    EXPECT_EQ(group.m_table->get("usb-port").toInt(), 1);
    EXPECT_EQ(group.m_table->get("usb-index").toInt(), 0);
    EXPECT_EQ(group.m_table->get("usb-name").toQString(), "Cam'A");
    EXPECT_EQ(group.m_table->get("usb-location").toQString(), kLocation);
    EXPECT_EQ(group.m_table->get("usb-vid").toInt(), 0x1234);
    EXPECT_EQ(group.m_table->get("usb-pid").toInt(), 0x5678);
    EXPECT_EQ(group.m_table->get("usb-serialNum").toQString(), "SN01");

    // A table without the group is applied as the group; a serial nobody has selects nothing
    // and the next open says so.
    AArray bare;
    bare["usb-serialNum"] = AArray::Value("nobody");
    m_port.setSettings(bare);
    // The failed lookup does not keep the earlier device: the record goes back to its default
    // state. That is why the open failure below prints port 0 with an empty name and location.
    EXPECT_EQ(m_port.deviceInfo(), QextUVCDeviceInfo());
    bool opened = true;
    auto out = outputOf([&] { opened = m_port.open(); });
    EXPECT_FALSE(opened);
    EXPECT_EQ(
        out.second,
        "Fail to open Port:0,Name:([open]Fail to find [port:0,name:,location:] of the device!).");

    // A port whose settings have no group gets the seven keys at the top level.
    CUVCExtensionPort fresh;
    const AArray top = fresh.settings();
    EXPECT_FALSE(top.hasKey("serialport"));
    // Index -1 stands for no device, since 0 is a real index, the one the attached device has
    // above.
    EXPECT_EQ(top.get("usb-index").toInt(), -1);
    EXPECT_EQ(top.get("usb-serialNum").toQString(), "");
    EXPECT_EQ(top.keyCount(), 7);
}

TEST_F(UvcExtensionPortTest, OpenAndCloseBannersQuoteTheName)
{
    // The trace has to run before the first open, because the banners are looked for on stdout,
    // where the trace is echoed.
    startTrace();
    bool ok = false;
    auto out = outputOf([&] { ok = m_port.open(); });
    EXPECT_TRUE(ok);
    EXPECT_TRUE(m_port.isOpen());
    // (The trace drops the banner's first '-'.)
    EXPECT_NE(out.first.find("[KVX_IO]---------Open UVC Port:1,Name:'Cam\\'A'\n"),
              std::string::npos)
        << out.first;
    EXPECT_EQ(out.second, "");

    // Open again: nothing is opened twice, the banner comes again.
    out = outputOf([&] { ok = m_port.open(); });
    EXPECT_TRUE(ok);
    // The device counts real opens, so a count of 1 after two successful calls shows that the
    // second open left the device alone.
    EXPECT_EQ(m_device->openCount(), 1);
    EXPECT_NE(out.first.find("Open UVC Port:1"), std::string::npos);

    // A failed close keeps the port open.
    m_device->injectFault(UvcStep::Shutdown, 1, 1);
    out = outputOf([&] { ok = m_port.close(); });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(m_port.isOpen());
    EXPECT_EQ(out.second, "Fail to close Port:1,Name:Cam'A(Shutdown video device Fail!).");
    // A failure is written twice, to stderr and, with the [KVX_IO] prefix, to the trace.
    EXPECT_NE(out.first.find("[KVX_IO]Fail to close Port:1"), std::string::npos);

    out = outputOf([&] { ok = m_port.close(); });
    EXPECT_TRUE(ok);
    EXPECT_FALSE(m_port.isOpen());
    EXPECT_FALSE(m_device->isOpen());
    EXPECT_NE(out.first.find("-Close Port:1,Name:'Cam\\'A'--------"), std::string::npos)
        << out.first;

    // A failed open reports on the error stream without a line end.
    m_device->injectFault(UvcStep::Activate, 1, 1);
    out = outputOf([&] { ok = m_port.open(); });
    EXPECT_FALSE(ok);
    // Two layers build this text: the port's own sentence, with the failing step's text in the
    // brackets. Comparing the whole stream also proves that nothing follows the final full stop.
    EXPECT_EQ(out.second,
              std::string("Fail to open Port:1,Name:Cam'A(Activating [port:1,name:Cam'A,location:")
                  + kLocation + "] video device Fail!).");
    outputOf([&] { m_port.stopLog(); });
}

TEST_F(UvcExtensionPortTest, MainChannelWritesLengthThenDataAndReadsThroughTheBuffer)
{
    // Opened before the trace starts, so the trace checked below holds the transfers and not the
    // open banner.
    outputOf([&] { m_port.open(); });
    startTrace();
    int n = 0;
    auto out = outputOf([&] { n = m_port.write("AB", 2); });
    EXPECT_EQ(n, 2);
    EXPECT_EQ(m_port.m_error.m_code, 0);
    auto requests = m_device->requests();
    // One write makes two requests: the length goes to selector 2 first, then the data to selector
    // 1. The returned count covers the data only, here 2.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].selector, 2u);
    EXPECT_EQ(requests[1].selector, 1u);
    EXPECT_NE(out.first.find("41 42"), std::string::npos) << out.first;

    // A 100-byte block: 64 now, the other 36 without another request.
    m_device->clearRequests();
    // The log was cleared just before, so the count of 2 below belongs to the read alone: one
    // request for the pending length and one for the data. The whole 100-byte block is fetched
    // although the caller asked for 64, and 100 - 64 = 36 bytes stay in the port's buffer.
    m_device->queue(1, std::string(100, 'r'));
    char buffer[128];
    out = outputOf([&] { n = m_port.read(buffer, 64); });
    EXPECT_EQ(n, 64);
    EXPECT_NE(out.first.find("Answer:"), std::string::npos);
    EXPECT_EQ(m_device->requests().size(), 2u);
    outputOf([&] { n = m_port.read(buffer, 36); });
    EXPECT_EQ(n, 36);
    EXPECT_EQ(m_device->requests().size(), 2u);
    // Nothing pending: 0, no message.
    out = outputOf([&] { n = m_port.read(buffer, 8); });
    EXPECT_EQ(n, 0);
    EXPECT_EQ(out.second, "");
    outputOf([&] { m_port.stopLog(); });
}

TEST_F(UvcExtensionPortTest, ExtraChannelsAndPurge)
{
    outputOf([&] { m_port.open(); });
    EXPECT_EQ(m_port.extraWrite("e", 1), 1);
    EXPECT_EQ(m_port.extraI2CWrite("i", 1), 1);
    // Two writes gave two requests, so the extra channels send their data directly, without the
    // length step of the main channel.
    auto requests = m_device->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].selector, 3u);
    EXPECT_EQ(requests[1].selector, 4u);

    char buffer[16];
    m_device->queue(3, "extra");
    // Takes "ex" from the five bytes of "extra" and leaves "tra" in the buffer that all channels
    // share.
    EXPECT_EQ(m_port.extraRead(buffer, 2), 2);
    m_device->queue(4, "i2c");
    EXPECT_EQ(m_port.extraI2CRead(buffer, 3), 3);
    // Three bytes of the extra channel's block were still buffered: no request, they come first.
    EXPECT_EQ(std::string(buffer, 3), "tra");
    // The three bytes of "i2c" are still waiting in the device, which proves that the I2C read was
    // served wholly from the buffer.
    EXPECT_EQ(m_device->queued(4), 3u);

    // Every purge empties the shared buffer, the bytes of the extra channels included.
    for (unsigned flags : {1u, 2u, 3u}) {
        m_device->queue(3, "more");
        // Reads 'm' and leaves "ore" buffered. This must succeed, or the purge would have nothing
        // to drop; if a purge left those bytes, the main-channel read below would return 1 instead
        // of 0.
        ASSERT_EQ(m_port.extraRead(buffer, 1), 1);
        m_port.purge(flags);
        m_device->clearRequests();
        EXPECT_EQ(m_port.read(buffer, 1), 0) << flags;
    }
}

TEST_F(UvcExtensionPortTest, FailureTextsAndCodes)
{
    outputOf([&] { m_port.open(); });
    char buffer[16];
    // The tail that a failed property request adds to every text here. EIO is 5, hence 0x5.
    const std::string err = "[err:0x5]ks_control->KsProperty Fail!";

    // Main-channel writes fill the error record; the message stays empty.
    struct WriteCase {
        // Chooses the half of the write that fails: 2 is the length request, 1 the data request
        // that follows it.
        unsigned selector;
        const char *detail;
    };
    for (const WriteCase &c :
         {WriteCase{2, "Failed to write the data length to port 1,name 'Cam'A', error: "},
          WriteCase{1, "Failed to write all the data to port 1,name 'Cam'A', error: "}}) {
        m_device->injectFault(UvcStep::Property, EIO, 1, c.selector);
        // A write whose length went through but whose data failed also returns 0, never a partial
        // count.
        EXPECT_EQ(m_port.write("x", 1), 0);
        EXPECT_EQ(m_port.m_error.m_code, 5);
        EXPECT_EQ(m_port.m_error.m_detail, c.detail + err);
        EXPECT_EQ(m_port.m_error.m_message, "");
        EXPECT_EQ(m_port.write("x", 1), 1);  // a success clears the record
        EXPECT_EQ(m_port.m_error.m_code, 0);
        EXPECT_EQ(m_port.m_error.m_detail, "");
    }

    // Too long for one transfer: the length step refuses it.
    const std::string huge(65536, 'h');
    EXPECT_EQ(m_port.write(huge.data(), static_cast<uint32_t>(huge.size())), 0);
    // The code is 5 here too, without any injected fault, so only the detail text tells the causes
    // apart.
    EXPECT_EQ(m_port.m_error.m_code, 5);
    EXPECT_NE(m_port.m_error.m_detail.find(
                  "Failed to write the data length to port 1,name 'Cam'A', error: "),
              std::string::npos);
    EXPECT_NE(m_port.m_error.m_detail.find("too long for one transfer"), std::string::npos);

    // The other channels write their texts to the error stream and leave the record alone.
    m_port.m_error.clear();
    struct StreamCase {
        unsigned selector;
        std::function<int()> call;
        const char *text;
    };
    const std::vector<StreamCase> streamed = {
        {1,
         [&] {
             // The data request is made only when the length step reports something pending, so a
             // byte is queued to let the read get as far as the injected fault.
             m_device->queue(1, "x");
             return m_port.read(buffer, 1);
         },
         "Failed to read the data to port 1,name 'Cam'A', error: "},
        {3, [&] { return m_port.extraRead(buffer, 1); },
         "extraRead:Failed to read the data to port 1,name 'Cam'A', error: "},
        {4, [&] { return m_port.extraI2CRead(buffer, 1); },
         "extraI2CRead:Failed to read the data to port 1,name 'Cam'A', error: "},
        {3, [&] { return m_port.extraWrite("x", 1); },
         "extraWrite:Failed to write all the data to port 1,name 'Cam'A', error: "},
        {4, [&] { return m_port.extraI2CWrite("x", 1); },
         "extraI2CWrite:Failed to write all the data to port 1,name 'Cam'A', error: "},
    };
    for (const StreamCase &c : streamed) {
        m_device->injectFault(UvcStep::Property, EIO, 1, c.selector);
        int n = -1;
        auto out = outputOf([&] { n = c.call(); });
        EXPECT_EQ(n, 0) << c.text;
        // These texts end with a line end, unlike the open and close failures.
        EXPECT_EQ(out.second, c.text + err + "\n");
        EXPECT_EQ(m_port.m_error.m_code, 0);
    }
    m_device->clearQueues();

    // The length step of a read fails quietly.
    m_device->injectFault(UvcStep::Property, EIO, 1, 2);
    auto out = outputOf([&] { EXPECT_EQ(m_port.read(buffer, 1), 0); });
    EXPECT_EQ(out.second, "");
}

TEST_F(UvcExtensionPortTest, ClosedDeviceReadsNothingAndWritesFail)
{
    startTrace();
    char buffer[8];
    int n = -1;
    auto out = outputOf([&] { n = m_port.read(buffer, 8); });
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(m_device->requests().empty());
    EXPECT_EQ(out.second, "");

    out = outputOf([&] { n = m_port.write("QZ", 2); });
    EXPECT_EQ(n, 0);
    EXPECT_EQ(m_port.m_error.m_code, 5);
    // The detail stops after "error: ", without the [err:...] tail that a failed request on an
    // open device adds.
    EXPECT_EQ(m_port.m_error.m_detail,
              "Failed to write the data length to port 1,name 'Cam'A', error: ");
    // The request bytes still reach the trace.
    EXPECT_NE(out.first.find("51 5a"), std::string::npos) << out.first;
    outputOf([&] { m_port.stopLog(); });
}

TEST_F(UvcExtensionPortTest, ConnectIsUnimplemented)
{
    // Must exist before connect is called, so that the critical message is captured. The
    // comparison is with the full list, so exactly one such message is allowed.
    QtLogCapture log;
    EXPECT_EQ(m_port.connect(), 0);
    EXPECT_EQ(log.texts(QtCriticalMsg),
              std::vector<std::string>{"[CUVCExtensionPort:connect] Unimplemented!"});
}

TEST_F(UvcExtensionPortTest, SimulatedBridgeAnswersThroughTheDevice)
{
    // Shared between the test and the device's peer, so the reference below stays valid for the
    // whole test.
    auto shared = std::make_shared<kvx::sim::SimBridge>();
    kvx::sim::SimBridge &bridge = *shared;
    bridge.setReply(1, 3, {0xAA, 0xBB});
    m_device->setPeer(std::make_shared<kvx::sim::SimBridgeUvcPeer>(shared));
    outputOf([&] { m_port.open(); });

    const kvx::sim::Bytes request = kvx::sim::SimBridge::deviceRequest(1, 3, {0x01});
    ASSERT_EQ(m_port.write(reinterpret_cast<const char *>(request.data()),
                           static_cast<uint32_t>(request.size())),
              static_cast<int>(request.size()));
    // The length and data requests of one write must reach the bridge as a single command.
    ASSERT_EQ(bridge.deviceCommands().size(), 1u);
    EXPECT_EQ(bridge.deviceCommands()[0].number, 3u);

    // The pending word comes from the bridge; the reply carries the data.
    char reply[64] = {};
    // Asks for more than the reply holds and gets what there is. The result must exceed 2 because
    // the two payload bytes arrive inside a frame.
    const int n = m_port.read(reply, sizeof reply);
    ASSERT_GT(n, 2);
    const std::string bytes(reply, static_cast<size_t>(n));
    EXPECT_NE(bytes.find("\xAA\xBB"), std::string::npos);
    EXPECT_TRUE(bridge.requestErrors().empty());
}
