// The serial COM port over the simulated serial device on the virtual clock: settings in and
// out, open and close with their codes and log texts, writes, purges, the port list and the
// driver lookup over the sysfs fixture tree.
#include "port/serialport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/comports.h"
#include "sim/sim_serial.h"

using namespace kvx::platform;

namespace {

const std::string kSysfs = KVXIO_TEST_DATA_DIR "/sysfs";

AArray group(const char *json) { return AArray::fromJson(json); }

AArray groupOf(const AArray &settings)
{
    const AArray::Value g = settings.get("serialport");
    return g.isTable() && g.m_table ? *g.m_table : AArray();
}

template <class F>
std::string stdoutOf(F &&f)
{
    ::testing::internal::CaptureStdout();
    f();
    return ::testing::internal::GetCapturedStdout();
}

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        port.setSysfsRoot(m_dir.path().toStdString());  // no driver details unless a test says
    }
    // Switches the port log on; what it records shows on stdout.
    void startTrace()
    {
        stdoutOf(
            [&] { ASSERT_TRUE(port.startLog(m_dir.filePath("io.log").toStdString(), false)); });
    }

    ScopedVirtualClock clock;
    QTemporaryDir m_dir;
    SimSerialDevice device{7};
    CSerialPort port;
};

}  // namespace

TEST_F(SerialPortTest, SettingsInApplyTheGroupInOrder)
{
    // A first empty group: COM1 at 112500, 8N1, no flow, lines off, and the defaults written.
    port.setSettings(group(R"({"serialport": {}})"));
    EXPECT_EQ(port.portNumber(), 1);
    EXPECT_EQ(port.portName(), "COM1");
    EXPECT_EQ(port.baudRate(), 112500u);
    EXPECT_EQ(port.driver().byteSize(), 8);
    EXPECT_EQ(port.driver().stopBits(), 0);
    EXPECT_EQ(port.driver().parity(), 0);
    EXPECT_EQ(port.driver().flowControl(), 0);
    AArray stored = groupOf(port.CPort::settings());
    EXPECT_EQ(stored.get("datasize").toInt(), 8);
    EXPECT_EQ(stored.get("stopbit").toInt(), 0);
    EXPECT_EQ(stored.get("paritybit").toInt(), 0);
    EXPECT_EQ(stored.get("flowctrl").toInt(), 0);
    for (const char *key : {"port-name", "rts", "dtr", "commbreak"}) {
        EXPECT_TRUE(stored.hasKey(key)) << key;
        EXPECT_TRUE(stored.get(key).isNil()) << key;
    }
    EXPECT_FALSE(stored.hasKey("baudrate"));

    // A table without the group is the group; a rate of 0 gives 112500 and stays 0 in the group.
    port.setSettings(group(R"({"baudrate": 9600})"));
    EXPECT_EQ(port.baudRate(), 9600u);
    port.setSettings(group(R"({"baudrate": 0, "datasize": -1, "paritybit": 2})"));
    EXPECT_EQ(port.baudRate(), 112500u);
    stored = groupOf(port.CPort::settings());
    EXPECT_EQ(stored.get("baudrate").toInt(), 0);
    EXPECT_EQ(stored.get("datasize").toInt(), 8);
    EXPECT_EQ(port.driver().parity(), 2);

    // Port names: any letter case selects; a name that is no COM name changes nothing.
    struct Case {
        const char *name;
        int32_t number;
    };
    const Case names[] = {{"com7", 7}, {"USB0", 7},   {"COM12", 12},
                          {"COM", 12}, {"Com3x", 12}, {"cOm3", 3}};
    for (const Case &c : names) {
        AArray g;
        g["port-name"] = AArray::Value(c.name);
        port.setSettings(g);
        EXPECT_EQ(port.portNumber(), c.number) << c.name;
    }
    // Keys given earlier stay in force: the parity above is still applied.
    EXPECT_EQ(port.driver().parity(), 2);

    // A "serialport" entry that is no table counts as an empty group (the stored one stays).
    port.setSettings(group(R"({"serialport": 3})"));
    EXPECT_EQ(port.portNumber(), 3);
    EXPECT_EQ(groupOf(port.CPort::settings()).get("paritybit").toInt(), 2);

    // A group where a number is wanted throws; the keys before it were applied.
    EXPECT_ANY_THROW(port.setSettings(
        group(R"({"baudrate": 57600, "port-name": "COM5", "datasize": {"x": 1}})")));
    EXPECT_EQ(port.baudRate(), 57600u);
    EXPECT_EQ(port.portNumber(), 5);
    EXPECT_EQ(port.driver().byteSize(), 8);
}

TEST_F(SerialPortTest, SettingsOutCarryTheLiveState)
{
    // Without a group the keys stand at the top level.
    AArray top = port.settings();
    EXPECT_FALSE(top.hasKey("serialport"));
    EXPECT_TRUE(top.get("baudrate").isDouble());
    EXPECT_EQ(top.get("port-name").toStdString(), "");

    port.setSettings(group(R"({"serialport": {"port-name": "COM7", "rts": true, "dtr": true,
                                              "flowctrl": 3, "stopbit": 2}})"));
    device.setModemLine(ModemCts, true);
    ASSERT_TRUE(port.open());
    AArray g = groupOf(port.settings());
    EXPECT_TRUE(g.get("baudrate").isDouble());
    EXPECT_EQ(g.get("baudrate").toInt(), 112500);
    EXPECT_EQ(g.get("port-name").toStdString(), "COM7");
    EXPECT_EQ(g.get("stopbit").toInt(), 2);
    EXPECT_EQ(g.get("flowctrl").toInt(), 3);
    EXPECT_EQ(g.get("datasize").toInt(), 8);
    EXPECT_TRUE(g.get("rts-control").isInt());
    EXPECT_EQ(g.get("rts-control").toInt(), 2);  // the driver's handshake mode, not a bool
    EXPECT_TRUE(g.get("cts").toBool());
    EXPECT_FALSE(g.get("dsr").toBool());
    // The open drops RTS; DTR follows the device's control mode.
    EXPECT_FALSE(g.get("rts").toBool());

    // CTS and DSR follow the line while open.
    device.setModemLine(ModemCts, false);
    device.setModemLine(ModemDsr, true);
    g = groupOf(port.settings());
    EXPECT_FALSE(g.get("cts").toBool());
    EXPECT_TRUE(g.get("dsr").toBool());

    // Lines set through the group reach the device on every apply while open.
    port.setSettings(group(R"({"rts": true, "commbreak": true})"));
    EXPECT_TRUE(device.rts());
    EXPECT_TRUE(device.breakOn());
    EXPECT_TRUE(groupOf(port.settings()).get("rts").toBool());
    port.setSettings(group(R"({"commbreak": false})"));
    EXPECT_FALSE(device.breakOn());
    EXPECT_TRUE(port.close());
    EXPECT_FALSE(groupOf(port.settings()).get("rts").toBool());
}

TEST_F(SerialPortTest, OpenFailureCodeTextAndLog)
{
    port.setPortNumber(9);
    startTrace();
    bool ok = true;
    const std::string out = stdoutOf([&] { ok = port.open(); });
    EXPECT_FALSE(ok);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.m_error.m_code, 24);
    EXPECT_EQ(port.m_error.m_detail, "Cannot open COM port");
    EXPECT_NE(out.find("open57Cannot open COM port\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[KVX_IO]Fail to open COM9"), std::string::npos) << out;
}

TEST_F(SerialPortTest, OpenBannerCloseBannerAndRepeatedOpen)
{
    port.setSettings(group(R"({"serialport": {"port-name": "COM7", "paritybit": 1}})"));
    startTrace();
    std::string out = stdoutOf([&] { EXPECT_TRUE(port.open()); });
    const std::string banner = "---------Open Commport(Port:7,Driver Version:,Driver Date:,"
                               "Provider:,manufacturer:,Bandrate:112500,Stop bit:0,Parity:1)"
                               "----------\n";
    EXPECT_NE(out.find("[KVX_IO]" + banner), std::string::npos) << out;
    // Open again: the driver stays as it is, the banner comes again.
    out = stdoutOf([&] { EXPECT_TRUE(port.open()); });
    EXPECT_NE(out.find(banner), std::string::npos);
    EXPECT_EQ(device.opens(), 1);

    out = stdoutOf([&] { EXPECT_TRUE(port.close()); });
    EXPECT_NE(out.find("[KVX_IO]--------Close COM7--------"), std::string::npos) << out;
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(device.isOpen());
}

TEST_F(SerialPortTest, CloseFailingFiveTimesKeepsThePortOpen)
{
    port.setPortNumber(7);
    SimSerialDevice::Knob stuck;
    stuck.block = true;  // the receive thread never comes back from its wait
    device.setKnob(SimSerialDevice::WaitEvent, stuck);
    ASSERT_TRUE(port.open());
    while (device.calls(SimSerialDevice::WaitEvent) == 0)
        std::this_thread::yield();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(port.close());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.m_error.m_code, 33);
    EXPECT_EQ(port.m_error.m_message, "Cannot close COM port read thread");
    EXPECT_NE(err.find("Cannot close COM port read thread"), std::string::npos) << err;
    device.release(SimSerialDevice::WaitEvent);
    EXPECT_TRUE(port.close());
    EXPECT_FALSE(port.isOpen());
}

TEST_F(SerialPortTest, WritePurgeAndReadThroughTheDriver)
{
    port.setPortNumber(7);
    ASSERT_TRUE(port.open());
    std::string bytes;
    for (int i = 0; i < 70; ++i)
        bytes.push_back(char(i));
    EXPECT_EQ(port.write(bytes.data(), 70), 70);
    EXPECT_EQ(device.written(), bytes);
    EXPECT_EQ(device.writes().size(), 5u);  // 16-byte pieces of the driver inside 32-byte ones

    device.feed("abc");
    char buffer[8] = {};
    int got = 0;
    for (int i = 0; i < 2000 && got == 0; ++i) {
        port.waitForData(10);
        got = port.read(buffer, sizeof buffer);
    }
    EXPECT_EQ(std::string(buffer, size_t(got)), "abc");
    EXPECT_EQ(port.read(buffer, sizeof buffer), 0);

    // Both sides purge, the receive side first, each with abort.
    const size_t before = device.purges().size();
    port.purge(3);
    const std::vector<uint32_t> purges = device.purges();
    ASSERT_EQ(purges.size(), before + 2);
    EXPECT_EQ(purges[before], uint32_t(PurgeRxClear | PurgeRxAbort));
    EXPECT_EQ(purges[before + 1], uint32_t(PurgeTxClear | PurgeTxAbort));
    EXPECT_EQ(port.connect(), 0);
}

TEST_F(SerialPortTest, PortNamesAppend)
{
    SimSerialDevice other(3);
    std::vector<std::string> names{"X", "Y"};
    EXPECT_EQ(port.portNames(names), 4);
    EXPECT_EQ(names, (std::vector<std::string>{"X", "Y", "COM3", "COM7"}));
}

// The driver lookup walks the present COM ports in ascending order over the fixture tree: the
// info is the last known tty's, version and date the last USB tty's.
TEST_F(SerialPortTest, DriverLookupOverTheSysfsFixture)
{
    port.setSysfsRoot(kSysfs);
    setComPortProbe([](const std::string &) { return true; });
    struct Case {
        std::vector<std::pair<unsigned, std::string>> map;
        bool usb;  // a USB tty is among them: version and date are set
        std::string version, description, mfg, provider;
    };
    const Case cases[] = {
        {{{33, "/dev/ttyUSB0"}}, true, "1.6.0", "USB Serial Converter", "Acme Devices", "acme_sio"},
        {{{33, "/dev/ttyUSB0"}, {65, "/dev/ttyACM0"}},
         true,
         "",
         "Debug Bridge",
         "Kvx Labs",
         "cdc_acm"},
        {{{2, "/dev/ttyACM0"}, {33, "/dev/ttyUSB0"}, {40, "/dev/ttyS0"}},
         true,
         "1.6.0",
         "",
         "",
         "serial8250"},
        {{{40, "/dev/ttyS0"}}, false, "", "", "", "serial8250"},
        {{{40, "/dev/pts/77"}}, false, "", "", "", ""},
    };
    for (const Case &c : cases) {
        for (const auto &m : c.map)
            setComPortPath(m.first, m.second);
        std::string version = "stale", date = "stale";
        AArray info;
        EXPECT_EQ(port.enumeratePorts(version, date, info), 0);
        const std::string where = c.map.back().second;
        if (!c.usb) {
            EXPECT_EQ(version, "stale") << where;  // no USB tty: the texts stay as they were
            EXPECT_EQ(date, "stale") << where;
        } else {
            EXPECT_EQ(version, c.version) << where;
            EXPECT_EQ(date, "") << where;
        }
        if (c.provider.empty()) {
            EXPECT_FALSE(info.hasKey("provider")) << where;
        } else {
            EXPECT_EQ(info.get("description").toStdString(), c.description) << where;
            EXPECT_EQ(info.get("mfg").toStdString(), c.mfg) << where;
            EXPECT_EQ(info.get("provider").toStdString(), c.provider) << where;
            EXPECT_TRUE(info.get("type").isInt());
            EXPECT_EQ(info.get("type").toInt(), 0);
        }
        clearComPortPaths();
    }
    setComPortProbe(nullptr);
}

TEST_F(SerialPortTest, OpenBannerShowsTheDriverDetails)
{
    port.setSysfsRoot(kSysfs);
    setComPortProbe([](const std::string &) { return true; });
    setComPortPath(33, "/dev/ttyUSB0");
    port.setSettings(group(R"({"port-name": "COM7"})"));
    startTrace();
    const std::string out = stdoutOf([&] { EXPECT_TRUE(port.open()); });
    EXPECT_NE(out.find("Open Commport(Port:7,Driver Version:1.6.0,Driver Date:,Provider:acme_sio,"
                       "manufacturer:Acme Devices,Bandrate:112500,Stop bit:0,Parity:0)"),
              std::string::npos)
        << out;
    clearComPortPaths();
    setComPortProbe(nullptr);
}
