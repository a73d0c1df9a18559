// The serial-library port over the simulated serial device on the virtual clock: the settings
// group and its codes, the own operations, reads, writes and their failure texts and warnings,
// purges, the port list, banners and connect.
#include "port/serialkvxport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>

#include "platform/clock.h"
#include "sim/qt_log_capture.h"
#include "sim/sim_serial.h"

using namespace kvx::platform;

namespace {

AArray groupOf(const AArray &settings)
{
    const AArray::Value g = settings.get("serialport");
    return g.isTable() && g.m_table ? *g.m_table : AArray();
}

struct Output {
    std::string out, err;
};

template <class F>
Output outputOf(F &&f)
{
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    f();
    Output o;
    o.err = ::testing::internal::GetCapturedStderr();
    o.out = ::testing::internal::GetCapturedStdout();
    return o;
}

class SerialKvxPortTest : public ::testing::Test {
protected:
    SerialKvxPortTest() { EXPECT_TRUE(m_dir.isValid()); }
    void startTrace()
    {
        outputOf(
            [&] { ASSERT_TRUE(port.startLog(m_dir.filePath("io.log").toStdString(), false)); });
    }
    void openCom7()
    {
        port.setSettings(AArray::fromJson(R"({"serialport": {"port-name": "COM7"}})"));
        ASSERT_TRUE(port.open());
    }

    ScopedVirtualClock clock;
    QTemporaryDir m_dir;
    SimSerialDevice device{7};
    CSerialKvxPort port;
};

}  // namespace

TEST_F(SerialKvxPortTest, SettingsGroupDefaultsAndOwnOperations)
{
    EXPECT_EQ(port.portName(), "COM1");
    port.setSettings(AArray::fromJson(R"({"baudrate": 0, "datasize": -1})"));
    EXPECT_EQ(port.baudRate(), 112500);
    AArray stored = groupOf(port.CPort::settings());
    EXPECT_EQ(stored.get("datasize").toInt(), 8);
    EXPECT_EQ(stored.get("baudrate").toInt(), 0);
    // No "port-name": COM1, and the key stays in the group with an empty value.
    EXPECT_EQ(port.portName(), "COM1");
    ASSERT_TRUE(stored.hasKey("port-name"));
    EXPECT_EQ(stored.get("port-name").toStdString(), "");
    for (const char *key : {"stopbit", "paritybit", "flowctrl"})
        EXPECT_EQ(stored.get(key).toInt(), 0) << key;

    port.setPortNumber(3);
    EXPECT_EQ(port.portNumber(), 3);
    EXPECT_EQ(port.portName(), "COM3");
    port.setSettings(AArray::fromJson(R"({"port-name": "ttyUSB0"})"));
    EXPECT_EQ(port.portNumber(), 0);
    port.setSettings(AArray::fromJson(R"({"port-name": "myCOM12x"})"));
    EXPECT_EQ(port.portNumber(), 12);  // found anywhere in the name
    port.setBaudRate(57600);
    EXPECT_EQ(port.baudRate(), 57600);

    // Out: the six keys from the line object, in the group, or at the top level without one.
    port.setSettings(AArray::fromJson(
        R"({"serialport": {"baudrate": 38400, "port-name": "COM7", "datasize": 7,
                           "stopbit": 1, "paritybit": 4, "flowctrl": 2}})"));
    const AArray g = groupOf(port.settings());
    EXPECT_TRUE(g.get("baudrate").isInt());
    EXPECT_EQ(g.get("baudrate").toInt(), 38400);
    EXPECT_EQ(g.get("datasize").toInt(), 7);
    EXPECT_EQ(g.get("stopbit").toInt(), 1);
    EXPECT_EQ(g.get("paritybit").toInt(), 4);
    EXPECT_EQ(g.get("flowctrl").toInt(), 2);
    EXPECT_EQ(g.get("port-name").toStdString(), "COM7");
    CSerialKvxPort fresh;
    const AArray top = fresh.settings();
    EXPECT_FALSE(top.hasKey("serialport"));
    EXPECT_EQ(top.get("port-name").toStdString(), "COM1");
    EXPECT_EQ(top.keyCount(), 6);
}

// The old library's codes become the device's line settings, at open and at once while open.
TEST_F(SerialKvxPortTest, CodesReachTheDevice)
{
    openCom7();
    struct Case {
        const char *json;
        uint8_t byteSize, stopBits, parity;
        bool cts, xon;
    };
    const Case cases[] = {
        {R"({"datasize": 8, "stopbit": 0, "paritybit": 0, "flowctrl": 0})", 8, 0, 0, false, false},
        {R"({"datasize": 5, "stopbit": 1, "paritybit": 1, "flowctrl": 1})", 5, 1, 1, true, false},
        {R"({"datasize": 7, "stopbit": 2, "paritybit": 3, "flowctrl": 2})", 7, 2, 3, false, true},
        {R"({"datasize": 6, "paritybit": 4, "flowctrl": 7})", 6, 2, 4, false, false},
        {R"({"datasize": 9, "stopbit": 5, "paritybit": 8})", 8, 0, 0, false, false},
    };
    for (const Case &c : cases) {
        port.setSettings(AArray::fromJson(c.json));
        const SerialDcb dcb = device.state();
        EXPECT_EQ(dcb.byteSize, c.byteSize) << c.json;
        EXPECT_EQ(dcb.stopBits, c.stopBits) << c.json;
        EXPECT_EQ(dcb.parity, c.parity) << c.json;
        EXPECT_EQ(bool(dcb.flags & DcbOutxCtsFlow), c.cts) << c.json;
        EXPECT_EQ(bool(dcb.flags & DcbOutX), c.xon) << c.json;
        EXPECT_EQ(bool(dcb.flags & DcbInX), c.xon) << c.json;
    }
    EXPECT_EQ(device.state().baudRate, 112500u);
}

TEST_F(SerialKvxPortTest, ReadsAndWrites)
{
    startTrace();
    char buffer[16];
    EXPECT_EQ(port.read(buffer, sizeof buffer), 0);  // closed
    openCom7();
    EXPECT_EQ(port.read(buffer, sizeof buffer), 0);  // nothing there
    device.feed("xyz");
    EXPECT_EQ(port.read(buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), "xyz");
    EXPECT_EQ(port.write("hello", 5), 5);
    EXPECT_EQ(device.written(), "hello");

    // A write that comes back short: its count and a text.
    SimSerialDevice::Knob none;
    none.zero = 1000000;
    device.setKnob(SimSerialDevice::Write, none);
    Output o = outputOf([&] { EXPECT_EQ(port.write("abc", 3), 0); });
    EXPECT_EQ(o.err, "Failed to write all the data to port COM7, error: \n");
    device.setKnob(SimSerialDevice::Write, SimSerialDevice::Knob());

    // A failing read gives -1 and nothing in the trace.
    SimSerialDevice::Knob fail;
    fail.fail = 1;
    fail.code = 5;
    device.setKnob(SimSerialDevice::Read, fail);
    o = outputOf([&] { EXPECT_EQ(port.read(buffer, sizeof buffer), -1); });
    EXPECT_EQ(o.out.find("Answer"), std::string::npos) << o.out;
}

TEST_F(SerialKvxPortTest, FailedWriteWarnsAndStillTraces)
{
    openCom7();
    startTrace();
    struct Case {
        bool known;
        uint32_t word;
        const char *second;
    };
    const Case cases[] = {
        {true, 0x10, "CommErrorCode: \"0x10,HW detect break condition).\""},
        {true, 0x12, "CommErrorCode: \"0x12,unkown).\""},
        {false, 0x10, "CommErrorCode: \"na).\""},
    };
    for (const Case &c : cases) {
        device.setErrorsKnown(c.known);
        device.raiseErrors(c.word, false);
        SimSerialDevice::Knob fail;
        fail.fail = 1;
        fail.code = 5;
        device.setKnob(SimSerialDevice::Write, fail);
        QtLogCapture log;
        int n = -1;
        const Output o = outputOf([&] { n = port.write("\x11\x13", 2); });
        EXPECT_EQ(n, 0);
        EXPECT_EQ(o.err, "Failed to write the data to port COM7, error: Input/output error\n");
        const std::vector<std::string> warnings = log.texts(QtWarningMsg);
        ASSERT_EQ(warnings.size(), 2u);
        EXPECT_EQ(warnings[0], "[Error] [ writeData_sys :: 259 ]  has error(LastErrorCode: 5 ;");
        EXPECT_EQ(warnings[1], c.second);
        // The request still reaches the trace.
        EXPECT_NE(o.out.find("Request:"), std::string::npos) << o.out;
        EXPECT_NE(o.out.find("\t11 13 "), std::string::npos) << o.out;
    }
}

TEST_F(SerialKvxPortTest, PurgeDropsInputAndDrainsOutput)
{
    openCom7();
    device.feed("stale input", {3, 4});
    port.purge(1);
    char buffer[16];
    EXPECT_EQ(port.read(buffer, sizeof buffer), 0);
    EXPECT_EQ(device.waitingBytes(), 0u);

    // The drain waits while the output goes, and gives up once nothing moves.
    device.setOutQueue(10);
    const double start = clock->peekMs();
    port.purge(2);
    EXPECT_GE(clock->peekMs() - start, 1000.0);
    EXPECT_LT(clock->peekMs() - start, 5000.0);
    device.setOutQueue(0);
    device.feed("more");
    port.purge(3);
    EXPECT_EQ(port.read(buffer, sizeof buffer), 0);
}

TEST_F(SerialKvxPortTest, BannersFailureTextsListAndConnect)
{
    startTrace();
    port.setSettings(AArray::fromJson(R"({"port-name": "COM9"})"));
    Output o = outputOf([&] { EXPECT_FALSE(port.open()); });
    EXPECT_EQ(o.err, "Fail to open COM9(no serial device is mapped to COM9).");
    EXPECT_NE(o.out.find("Fail to open COM9(no serial device is mapped to COM9)."),
              std::string::npos);
    EXPECT_FALSE(port.isOpen());

    // A failed device open reports the system's text.
    port.setPortNumber(7);
    SimSerialDevice::Knob fail;
    fail.fail = 1;
    fail.code = 13;
    device.setKnob(SimSerialDevice::Open, fail);
    o = outputOf([&] { EXPECT_FALSE(port.open()); });
    EXPECT_EQ(o.err, "Fail to open COM7(Permission denied).");

    o = outputOf([&] { EXPECT_TRUE(port.open()); });
    EXPECT_NE(o.out.find("[KVX_IO]---------Open Commport(Port:COM7,Bandrate:112500,Stop bit:0,"
                         "Parity:0)----------\n"),
              std::string::npos)
        << o.out;
    EXPECT_EQ(o.err, "");
    o = outputOf([&] { EXPECT_TRUE(port.close()); });
    EXPECT_NE(o.out.find("[KVX_IO]--------Close COM7--------"), std::string::npos) << o.out;
    EXPECT_FALSE(device.isOpen());

    std::vector<std::string> names{"old"};
    SimSerialDevice other(2);
    EXPECT_EQ(port.portNames(names), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"COM2", "COM7"}));

    QtLogCapture log;
    EXPECT_EQ(port.connect(), 0);
    EXPECT_EQ(log.texts(QtCriticalMsg),
              std::vector<std::string>{"[CSerialKvxPort:connect] Unimplemented!"});
}

TEST_F(SerialKvxPortTest, DestructionClosesWithItsBanner)
{
    auto owned = std::make_unique<CSerialKvxPort>();
    owned->setPortNumber(7);
    ASSERT_TRUE(owned->open());
    outputOf([&] { ASSERT_TRUE(owned->startLog(m_dir.filePath("d.log").toStdString(), false)); });
    EXPECT_TRUE(device.isOpen());
    const Output o = outputOf([&] { owned.reset(); });
    EXPECT_NE(o.out.find("--------Close COM7--------"), std::string::npos) << o.out;
    EXPECT_FALSE(device.isOpen());
}
