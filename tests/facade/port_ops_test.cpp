// The facade's port operations: open and close in each use state, names and numbers, the serial
// parameter family, line pulses, the port log's file name and the device lists.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <QDir>
#include <QTemporaryDir>

#include "base/iorecorder.h"
#include "facade/ioinstance.h"
#include "platform/clock.h"
#include "platform/comports.h"
#include "platform/sim/simuvc.h"
#include "port/qextuvcport.h"
#include "sim/fake_port.h"
#include "sim/fake_protocol.h"
#include "sim/qt_log_capture.h"

namespace {

// A facade with a FakePort placed directly into it, so no port factory takes part. The clock is
// the first member: it is in force before the facade is built and is destroyed after it, which
// keeps the time virtual for the facade's whole life.
struct PortFacade {
    kvx::platform::ScopedVirtualClock clock;
    CIoInstance io{"port-test"};
    FakePort *port = new FakePort;

    PortFacade()
    {
        // Set on the members directly, as setConnectType could replace the port given here.
        io.m_connectType = CONNECT_TYPE_USB_UVC_EX;
        io.m_port = port;
    }

    // The port's settings as the serial ports keep them: a "serialport" group.
    void portGroup(const AArray &group)
    {
        AArray table;
        table.set("serialport", group);
        port->setSettings(table);
        // Handing over the table is itself recorded by the fake. The records are emptied so that a
        // test sees just the calls made by the facade.
        port->settingsCalls.clear();
        port->settingsTimesMs.clear();
    }
};

AArray named(const char *name)
{
    AArray g;
    g.set("port-name", name);
    return g;
}

}  // namespace

// Follows the answer of lockedOpen through closed, open and failing ports, first with auto-connect
// and then without it.
TEST(FacadePort, LockedOpenInEachState)
{
    PortFacade f;
    // Auto-connect: the port is opened under the lock.
    EXPECT_TRUE(f.io.lockedOpen());
    EXPECT_TRUE(f.port->isOpen());
    // Calling it on a port that is already open succeeds as well.
    EXPECT_TRUE(f.io.lockedOpen());

    f.port->close();
    f.port->failOpen = true;
    EXPECT_FALSE(f.io.lockedOpen());

    // Without auto-connect nothing is opened: an open port passes, a closed one fails.
    f.port->failOpen = false;
    f.io.m_autoConnect = false;
    // An old error is planted to show that the refusal replaces the code and also clears the old
    // detail.
    f.io.m_error.m_code = 3;
    f.io.m_error.m_detail = "old";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(f.io.lockedOpen());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(f.port->isOpen());
    EXPECT_EQ(f.io.m_error.m_code, 5);
    EXPECT_EQ(f.io.m_error.m_detail, "");
    EXPECT_EQ(err, "Error message:Please open port firstly  ");
    const std::string report = f.io.getLastError(true);
    EXPECT_NE(report.find("Error code: 5"), std::string::npos);
    EXPECT_NE(report.find("Please open port firstly"), std::string::npos);

    f.port->open();
    EXPECT_TRUE(f.io.lockedOpen());
}

// A true result does not mean that the port was closed. It is also returned when the port is in
// use, or when auto-connect is off and the port is left alone; the one false comes from a busy
// lock.
TEST(FacadePort, TryClosePortInEachState)
{
    struct Case {
        uint32_t useState;
        bool autoConnect;
        bool lockBusy;
        bool result;
        bool stillOpen;
        const char *stderrText;
    };
    const Case cases[] = {
        {PORT_USE_CONNECTED, true, false, true, true,
         "try close port, but port is used********************"},
        {PORT_USE_CONNECTING, true, false, true, true,
         "try close port, but port is used********************"},
        {PORT_USE_IDLE, false, false, true, true, ""},
        {PORT_USE_DISCONNECTED, true, false, true, false, ""},
        {PORT_USE_IDLE, true, true, false, true,
         "try close port, but port is openning********************"},
    };
    for (const Case &c : cases) {
        // A new facade for each case, as the previous one may have closed its port.
        PortFacade f;
        f.port->open();
        f.io.m_portUseState = c.useState;
        f.io.m_autoConnect = c.autoConnect;
        // The port lock is recursive, so holding it in this thread would not keep tryClosePort
        // out. A second thread has to hold it.
        std::atomic<bool> held{false};
        std::atomic<bool> release{false};
        std::thread holder;
        if (c.lockBusy) {
            holder = std::thread([&] {
                std::lock_guard<std::recursive_mutex> guard(g_portLock());
                held = true;
                while (!release)
                    std::this_thread::yield();
            });
            // Waits until the other thread really has the lock; otherwise the call could win the
            // race and close the port.
            while (!held)
                std::this_thread::yield();
        }
        testing::internal::CaptureStderr();
        EXPECT_EQ(f.io.tryClosePort(), c.result) << c.useState;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderrText) << c.useState;
        EXPECT_EQ(f.port->isOpen(), c.stillOpen) << c.useState;
        // Lets the holder finish before it is joined. Destroying a thread that is still joinable
        // would end the program.
        release = true;
        if (holder.joinable())
            holder.join();
    }
}

TEST(FacadePort, OpenCloseAndPurgesTakeNoPortLockAndNoStep)
{
    PortFacade f;
    // The group supplies the name that appears in the failure message on stdout.
    f.portGroup(named("COM4"));
    f.port->failOpen = true;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(f.io.openPort());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Fail to open COM4\n");
    f.port->failOpen = false;
    EXPECT_TRUE(f.io.openPort());
    EXPECT_TRUE(f.io.isPortOpen());
    EXPECT_TRUE(f.io.isPortOpened());

    f.io.purgePort();
    f.io.purgeReceive();
    f.io.purgeTransmit();
    // The argument is a bit set: 1 for receive, 2 for transmit, and 3 for both together.
    EXPECT_EQ(f.port->purges, (std::vector<unsigned>{3, 1, 2}));
    f.io.closePort();
    EXPECT_FALSE(f.io.isPortOpen());

    // Without a port: nothing happens and no port is made.
    CIoInstance bare("bare");
    // With this type a port could be built on demand, so the null check at the end shows that
    // closing, purging and asking for the state do not do so.
    bare.m_connectType = CONNECT_TYPE_USB_UVC_EX;
    bare.closePort();
    bare.purgePort();
    EXPECT_FALSE(bare.isPortOpen());
    EXPECT_EQ(bare.m_port, nullptr);
}

// The operations here need a port, and none can be built for this connect type. Each must return
// the failure value of its own type, such as -1 for a port number and 0 for a baud rate.
TEST(FacadePort, NoPortClassGivesTheFailureValues)
{
    QtLogCapture log;
    CIoInstance io("no-port-class");
    io.m_connectType = CONNECT_TYPE_I2C;
    testing::internal::CaptureStderr();
    EXPECT_EQ(io.getComPortNumber(), -1);
    EXPECT_EQ(io.getPortName(), "");
    EXPECT_FALSE(io.openPort());
    EXPECT_FALSE(io.isPortAvailable());
    EXPECT_FALSE(io.isPortLogging());
    EXPECT_FALSE(io.startPortLog(true));
    EXPECT_EQ(io.getBaudrate(), 0u);
    EXPECT_EQ(io.getRomControlCode(), 0u);
    uint8_t address = 0x40;
    EXPECT_FALSE(io.setSlaveAddress(&address, true));
    // Left uninitialised on purpose: the facade must fill the output values even when it has no
    // port to ask.
    uint32_t p, b, d, s, y, fl;
    io.getSerialSettings(p, b, d, s, y, fl);
    EXPECT_EQ(p, 0xFFFFFFFFu);
    EXPECT_EQ(fl, 0xFFFFFFFFu);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Please set connect type"), std::string::npos);
    EXPECT_EQ(io.m_error.m_message, "Please set connect type");
}

TEST(FacadePort, PortNumberAndAvailability)
{
    const struct {
        const char *name;
        // The text after "COM" is read as a number that may be hexadecimal, so "COM0x1F" gives 1 *
        // 16 + 15 = 31. Text that is no number gives 0, while nothing after the prefix, or no name
        // at all, gives -1.
        int32_t number;
    } cases[] = {{"COM12", 12}, {"COM", -1}, {"COMx", 0}, {"COM0x1F", 31}, {"", -1}};
    for (const auto &c : cases) {
        PortFacade f;
        f.portGroup(named(c.name));
        EXPECT_EQ(f.io.getComPortNumber(), c.number) << c.name;
    }

    // The UVC port and the fake have no port list: never available.
    PortFacade f;
    f.portGroup(named("COM3"));
    EXPECT_FALSE(f.io.isPortAvailable());

    // With a port list the name is looked up without regard to case.
    const struct {
        const char *name;
        bool available;
    } listed[] = {{"COM3", true}, {"com7", true}, {"COM4", false}, {"COM", false}};
    for (const auto &c : listed) {
        PortFacade g;
        // The two entries differ in case on purpose, so the lookups of "COM3" and "com7" each have
        // to bridge a difference.
        g.port->listedPortNames = {"com3", "COM7"};
        g.portGroup(named(c.name));
        EXPECT_EQ(g.io.isPortAvailable(), c.available) << c.name;
    }
    // A name outside the "serialport" group is not the port's name.
    PortFacade h;
    h.port->listedPortNames = {"COM3"};
    // The list does contain COM3, so the missing group is the one reason left for the port not
    // being available.
    AArray flat;
    flat.set("port-name", "COM3");
    h.port->setSettings(flat);
    EXPECT_FALSE(h.io.isPortAvailable());
}

TEST(FacadePort, SetPortNameActsOnlyOnAChange)
{
    PortFacade f;
    f.portGroup(named("COM5"));
    // The same name again reaches neither the port nor the facade's settings.
    f.io.setPortName("COM5");
    EXPECT_TRUE(f.port->settingsCalls.empty());
    EXPECT_FALSE(f.io.m_settings.hasKey("serialport"));

    // The number is turned into the name "COM6", which goes to the port and is also recorded in
    // the facade's "serialport" group.
    f.io.setComPort(6);
    ASSERT_EQ(f.port->settingsCalls.size(), 1u);
    EXPECT_EQ(f.io.getPortName(), "COM6");
    EXPECT_EQ(f.io.m_settings["serialport"]["port-name"].toStdString(), "COM6");
}

TEST(FacadePort, SerialParameterFamily)
{
    PortFacade f;
    // The order is port, baud rate, data size, stop bit, parity and flow control, so the 2 checked
    // below as "paritybit" is the fifth argument.
    f.io.setSerialSettings(7, 115200, 8, 0, 2, 1);
    ASSERT_EQ(f.port->settingsCalls.size(), 1u);
    const AArray given = f.port->settingsCalls[0];
    EXPECT_EQ(given.get("port-name").toStdString(), "COM7");
    EXPECT_EQ(given.get("baudrate").toInt(), 115200);
    EXPECT_EQ(f.io.m_settings["serialport"]["paritybit"].toInt(), 2);

    // A group without "datasize" leaves that one at -1.
    AArray group = named("COM7");
    group.set("baudrate", 9600);
    group.set("stopbit", 1);
    group.set("paritybit", 0);
    group.set("flowctrl", 2);
    f.portGroup(group);
    uint32_t port, baud, data, stop, parity, flow;
    f.io.getSerialSettings(port, baud, data, stop, parity, flow);
    EXPECT_EQ(port, 7u);
    EXPECT_EQ(baud, 9600u);
    EXPECT_EQ(data, 0xFFFFFFFFu);
    EXPECT_EQ(stop, 1u);
    EXPECT_EQ(flow, 2u);

    // Setters record the value and hand the port just that key; getters read the port's group.
    f.port->settingsCalls.clear();
    // The fake records the calls in order: index 0 is RTS, 1 is DTR, 2 is the break and 3 is the
    // baud rate.
    f.io.setRts(true);
    f.io.setDtr(false);
    f.io.setCommBreak();
    f.io.setBaudrate(57600);
    ASSERT_EQ(f.port->settingsCalls.size(), 4u);
    EXPECT_TRUE(f.port->settingsCalls[0].get("rts").toBool());
    EXPECT_TRUE(f.port->settingsCalls[2].get("commbreak").toBool());
    EXPECT_EQ(f.port->settingsCalls[3].get("baudrate").toInt(), 57600);
    EXPECT_TRUE(f.io.m_settings["serialport"]["rts"].toBool());
    EXPECT_TRUE(f.io.m_settings["serialport"]["commbreak"].toBool());
    f.io.clearCommBreak();
    EXPECT_FALSE(f.io.m_settings["serialport"]["commbreak"].toBool());

    // The facade's own settings still hold rts true and baud rate 57600 from the setters above.
    // Reading false and 38400 below shows that the getters use the port's group instead.
    AArray lines;
    lines.set("cts", true);
    lines.set("dsr", false);
    lines.set("baudrate", 38400);
    f.portGroup(lines);
    EXPECT_TRUE(f.io.getCts());
    EXPECT_FALSE(f.io.getDsr());
    EXPECT_FALSE(f.io.getRts());  // missing key
    EXPECT_EQ(f.io.getBaudrate(), 38400u);
}

TEST(FacadePort, RtsPulseAndLevel)
{
    PortFacade f;
    f.io.pulseRts(true);
    // The pulse is three settings calls: the given level, its opposite, and the given level again.
    ASSERT_EQ(f.port->settingsCalls.size(), 3u);
    EXPECT_TRUE(f.port->settingsCalls[0].get("rts").toBool());
    EXPECT_FALSE(f.port->settingsCalls[1].get("rts").toBool());
    EXPECT_TRUE(f.port->settingsCalls[2].get("rts").toBool());
    // The times come from the virtual clock, so the window from 14 up to 15 ms does not depend on
    // the load of the machine.
    EXPECT_GE(f.port->settingsTimesMs[1] - f.port->settingsTimesMs[0], 14.0);
    EXPECT_LT(f.port->settingsTimesMs[1] - f.port->settingsTimesMs[0], 15.0);
    EXPECT_GE(f.port->settingsTimesMs[2] - f.port->settingsTimesMs[1], 14.0);

    // Active low inverts the level; then the pause.
    f.port->settingsCalls.clear();
    // Taken before the call, so the difference below includes the pause of 30 ms.
    const double before = f.clock->peekMs();
    f.io.setRtsLevel(true, false, 30);
    ASSERT_EQ(f.port->settingsCalls.size(), 1u);
    EXPECT_FALSE(f.port->settingsCalls[0].get("rts").toBool());
    EXPECT_GE(f.clock->peekMs() - before, 30.0);

    // A port that does not open gets no pulse.
    f.port->close();
    f.port->failOpen = true;
    f.port->settingsCalls.clear();
    // The captured text is dropped; this just keeps the facade's message about the failed open out
    // of the test output.
    testing::internal::CaptureStdout();
    f.io.pulseRts(true);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(f.port->settingsCalls.empty());
}

TEST(FacadePort, ControlCodesAndSlaveAddress)
{
    PortFacade f;
    EXPECT_EQ(f.io.getBootControlCode(), 0u);  // no protocol
    auto *proto = new FakeProtocol;
    f.io.installProtocol(proto, PROTOCOL_TYPE_TV_ROS);
    // The ROM code is read from the "rom" group of the protocol's configuration. Filling that
    // group must not change the boot code, which stays 0.
    AArray rom;
    rom.set("control-code", 0x1B);
    proto->getConfig().set("rom", rom);
    EXPECT_EQ(f.io.getRomControlCode(), 0x1Bu);
    EXPECT_EQ(f.io.getBootControlCode(), 0u);

    const uint8_t address = 0x6C;
    EXPECT_TRUE(f.io.setSlaveAddress(&address, true));
    ASSERT_EQ(f.port->settingsCalls.size(), 1u);
    EXPECT_EQ(f.port->settingsCalls[0].get("slave-address").toInt(), 0x6C);
    EXPECT_EQ(f.io.m_settings["i2c"]["slave-address"].toInt(), 0x6C);
    // Setting the address also sends one stop to the protocol, and that is the only call it
    // receives.
    EXPECT_EQ(proto->calls, (std::vector<std::string>{"stop 1"}));
    // The getter goes through the port's "i2c" group, so the address is put there before it is
    // read.
    AArray i2c;
    i2c.set("slave-address", 0x6C);
    AArray table;
    table.set("i2c", i2c);
    f.port->setSettings(table);
    EXPECT_EQ(f.io.getSlaveAddress(), 0x6C);
}

TEST(FacadePort, PortLogFileName)
{
    const std::string module = CIoInstance::moduleDirectory();
    ASSERT_FALSE(module.empty());
    // The file name is appended directly, so the folder must end in a separator. The check for an
    // empty text comes first because back() needs at least one character.
    ASSERT_EQ(module.back(), '/');
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();

    struct Case {
        const char *what;
        bool setLog;
        std::string log;
        uint32_t index;
        std::string expected;
    };
    // A missing or unusable folder falls back to the module's own directory, the index becomes the
    // number in the name, and a separator is added only where the folder lacks one.
    const Case cases[] = {
        {"no log setting", false, "", 0, module + "IO0.log"},
        {"missing folder", true, folder + "/missing", 2, module + "IO2.log"},
        {"empty text", true, "", 1, module + "IO1.log"},
        {"existing folder", true, folder, 3, folder + "/IO3.log"},
        {"folder with a separator", true, folder + "/", 4, folder + "/IO4.log"},
    };
    for (const Case &c : cases) {
        PortFacade f;
        if (c.setLog)
            f.io.setSetting("log", c.log);
        f.io.logFileIndex(int32_t(c.index));
        testing::internal::CaptureStdout();
        EXPECT_TRUE(f.io.startPortLog(false)) << c.what;
        EXPECT_EQ(g_ioRecorder.logFileName(), c.expected) << c.what;
        EXPECT_TRUE(f.io.isPortLogging());
        // Starting the log also switches on logging in the port, and stopping it must undo both.
        EXPECT_TRUE(f.port->ioLog);
        // The recorder is shared by the whole process, so each round has to stop its log before
        // the next one starts.
        f.io.stopPortLog();
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(f.io.isPortLogging());
        EXPECT_FALSE(f.port->ioLog);
    }
    // The three fallback cases write into the module's directory and must be removed by hand. The
    // other two files go away with the temporary folder.
    QFile::remove(QString::fromStdString(module + "IO0.log"));
    QFile::remove(QString::fromStdString(module + "IO1.log"));
    QFile::remove(QString::fromStdString(module + "IO2.log"));
}

namespace {

// COM ports mapped to made-up paths; the probe says which of them are present.
struct ComPorts {
    explicit ComPorts(std::vector<std::pair<unsigned, std::string>> entries)
    {
        // Without the default mapping the given entries are the only ports, whatever the machine
        // has.
        kvx::platform::setDefaultComPorts(false);
        kvx::platform::clearComPortPaths();
        for (const auto &e : entries)
            kvx::platform::setComPortPath(e.first, e.second);
        // Replaces the look at the file system: a path counts as present unless it contains
        // "absent".
        kvx::platform::setComPortProbe(
            [](const std::string &path) { return path.find("absent") == std::string::npos; });
    }
    // The map and the probe are process-wide, so they are reset here even when a test stops early
    // at a failed assertion.
    ~ComPorts()
    {
        kvx::platform::setComPortProbe(nullptr);
        kvx::platform::clearComPortPaths();
        kvx::platform::setDefaultComPorts(false);
    }
};

}  // namespace

TEST(FacadePort, ComPortList)
{
    // The entries are out of order and one is absent: the list must come back sorted by number, as
    // COM3 and COM7, without COM12.
    ComPorts ports({{7, "/sim/ttyB"}, {3, "/sim/ttyA"}, {12, "/sim/absent"}});
    CIoInstance io("com-list");
    QStringList names{"old"};
    EXPECT_EQ(io.enumComPorts(names), 2);
    EXPECT_EQ(names, (QStringList{"COM3", "COM7"}));

    struct Case {
        size_t size;
        std::string text;
    };
    // Just whole entries are written, and the closing zero needs a byte too. "COM3;COM7;" has 10
    // characters and fits from size 11 on; size 10 leaves "COM3;", which itself needs 6, so size 5
    // gives an empty text.
    const Case cases[] = {
        {64, "COM3;COM7;"}, {11, "COM3;COM7;"}, {10, "COM3;"}, {6, "COM3;"}, {5, ""}, {1, ""}};
    for (const Case &c : cases) {
        // One byte more than the largest size tried, so buffer[c.size] exists for each case.
        char buffer[65];
        std::memset(buffer, 'x', sizeof buffer);
        // The result counts the ports found, not those that fit into the buffer.
        EXPECT_EQ(io.getComPortList(buffer, c.size), 2) << c.size;
        EXPECT_EQ(std::string(buffer), c.text) << c.size;
        EXPECT_EQ(buffer[c.size], 'x') << c.size;  // nothing past the given size
    }
    char untouched = 'x';
    EXPECT_EQ(io.getComPortList(&untouched, 0), 2);
    EXPECT_EQ(untouched, 'x');
}

// Three sources are tried in order: a path set explicitly, the environment variable, then the
// default mapping when it is switched on.
TEST(FacadePort, ComPortMapResolution)
{
    ComPorts ports({{3, "/sim/explicit"}});
    EXPECT_EQ(kvx::platform::comPortPath(3), "/sim/explicit");
    EXPECT_EQ(kvx::platform::comPortPath(4), "");
    kvx::platform::setDefaultComPorts(true);
    // The defaults are numbered in blocks: COM1 is ttyS0, COM33 is ttyUSB0, and COM96 is ttyACM31,
    // the last one with a path.
    EXPECT_EQ(kvx::platform::comPortPath(1), "/dev/ttyS0");
    EXPECT_EQ(kvx::platform::comPortPath(33), "/dev/ttyUSB0");
    EXPECT_EQ(kvx::platform::comPortPath(96), "/dev/ttyACM31");
    EXPECT_EQ(kvx::platform::comPortPath(97), "");
    EXPECT_EQ(kvx::platform::comPortPath(3), "/sim/explicit");
    // Port 5 is taken from the variable. The entry without a number is skipped, the empty path for
    // 9 falls through to the default ttyS8, and the entry for 3 loses to the explicit path. The
    // value must be read at lookup time, since lookups were already made before it was set.
    setenv("KVXIO_COMPORTS", "5=/sim/env5;x=bad;9=;3=/sim/env3", 1);
    EXPECT_EQ(kvx::platform::comPortPath(5), "/sim/env5");
    EXPECT_EQ(kvx::platform::comPortPath(9), "/dev/ttyS8");
    EXPECT_EQ(kvx::platform::comPortPath(3), "/sim/explicit");
    // The environment is shared by the process, so the variable must not stay set for later tests.
    unsetenv("KVXIO_COMPORTS");
}

TEST(FacadePort, UsbDeviceListFromSimulatedDevices)
{
    auto &registry = kvx::platform::simUvcRegistry();
    // Cameras attached to the machine are kept out, and so is anything an earlier test left in the
    // shared registry.
    registry.setSystemDevices(false);
    registry.detachAll();
    CIoInstance io("usb-list");
    // Without a device (also with only an incomplete one) the text is that of an empty table:
    // the empty record that the device list then holds is no device.
    EXPECT_EQ(io.getUsbDeviceList(), "{\n}\n");
    kvx::platform::SimUvcIdentity noSerial;
    // A device without a serial number counts as incomplete and must not appear in the list.
    noSerial.serial.clear();
    auto incomplete = std::make_shared<kvx::platform::SimUvcDevice>(noSerial);
    registry.attach(incomplete);
    EXPECT_EQ(io.getUsbDeviceList(), "{\n}\n");
    registry.detach(incomplete);

    kvx::platform::SimUvcIdentity a;
    a.vid = 0x1D6B;
    a.pid = 0x005A;
    a.serial = "AB-12 34";
    // The quotes check the escaping in the output, and the non-ASCII name of the second device
    // checks that UTF-8 bytes pass unchanged.
    a.name = "Cam \"A\"";
    kvx::platform::SimUvcIdentity b;
    b.serial = "SIM2";
    b.name = "Kamera \xC3\xA9";
    b.location = "0000.0014.0000.002.000.000.000.000.000";
    registry.attach(std::make_shared<kvx::platform::SimUvcDevice>(a));
    registry.attach(std::make_shared<kvx::platform::SimUvcDevice>(b));

    // The ids are printed in decimal, so 0x1D6B becomes 7531 and 0x005A becomes 90. In both
    // records "usb-port" equals the fourth group of the location, 001 giving 1 and 002 giving 2.
    // Keys are in alphabetical order, and devices make the outer brackets square, unlike the
    // braces of the empty table.
    EXPECT_EQ(io.getUsbDeviceList(),
              "[\n"
              "    {\n"
              "        \"usb-index\": 0,\n"
              "        \"usb-location\": \"0000.0001.0000.001.000.000.000.000.000\",\n"
              "        \"usb-name\": \"Cam \\\"A\\\"\",\n"
              "        \"usb-pid\": 90,\n"
              "        \"usb-port\": 1,\n"
              "        \"usb-serialNum\": \"AB-12 34\",\n"
              "        \"usb-vid\": 7531\n"
              "    },\n"
              "    {\n"
              "        \"usb-index\": 1,\n"
              "        \"usb-location\": \"0000.0014.0000.002.000.000.000.000.000\",\n"
              "        \"usb-name\": \"Kamera \xC3\xA9\",\n"
              "        \"usb-pid\": 22136,\n"
              "        \"usb-port\": 2,\n"
              "        \"usb-serialNum\": \"SIM2\",\n"
              "        \"usb-vid\": 4660\n"
              "    }\n"
              "]\n");
    registry.detachAll();
}
