// The facade over the serial ports: the port factory's rows, the serial line and parameter
// family on the serial COM port over the simulated serial device (virtual clock), and chip 10's
// register access end to end over a pty for both serial connect types (real clock).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

#include "facade/facade_fixture.h"
#include "platform/clock.h"
#include "port/serialkvxport.h"
#include "port/serialport.h"
#include "port/uvcextensionport.h"
#include "protocol/protocol.h"
#include "protocol/rosprotocol.h"
#include "sim/pty_peer.h"
#include "sim/qt_log_capture.h"
#include "sim/sim_ros1_chip.h"
#include "sim/sim_serial.h"

using namespace kvx::platform;

namespace {

// Chip 10 on a serial connect type in the ROS state; the facade's own texts held back.
std::unique_ptr<CIoInstance> serialFacade(EConnectType type)
{
    auto io = std::make_unique<CIoInstance>("facade-test");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(io->create_comm(10, "", "", ""));
    io->setConnectType(type);
    io->setChipStatus(CHIP_STATUS_ROS);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    return io;
}

template <class F>
std::string stdoutOf(F &&f)
{
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST_F(FacadeTest, PortFactoryRows)
{
    auto io = serialFacade(CONNECT_TYPE_SERIAL);
    ASSERT_NE(io->m_protocol, nullptr);
    struct Row {
        int32_t type;
        const std::type_info *made;  // null: no class
    };
    const Row rows[] = {{0, &typeid(CSerialPort)},
                        {6, &typeid(CUVCExtensionPort)},
                        {12, &typeid(CSerialKvxPort)},
                        {1, nullptr},
                        {13, nullptr}};
    for (const Row &r : rows) {
        QtLogCapture log;
        CPort *port = io->portFactory(r.type);
        const std::string complaint =
            "[CIoInstance::portFactory] Unimplemented!(type:" + std::to_string(r.type) + ")";
        if (r.made) {
            ASSERT_NE(port, nullptr) << r.type;
            EXPECT_TRUE(typeid(*port) == *r.made) << r.type;
            EXPECT_EQ(io->m_protocol->m_port, port) << r.type;
            EXPECT_TRUE(log.texts(QtCriticalMsg).empty()) << r.type;
            io->m_protocol->setPort(io->m_port);
            delete port;
        } else {
            EXPECT_EQ(port, nullptr) << r.type;
            EXPECT_EQ(log.texts(QtCriticalMsg), std::vector<std::string>{complaint});
        }
    }
    // Chip 10 on the serial port: the version-1 protocol, sending in 512-byte pieces, on COM1.
    EXPECT_TRUE(typeid(*io->m_protocol) == typeid(CRosProtocol));
    EXPECT_EQ(io->m_protocol->m_sendPacketSize, 512u);
    EXPECT_EQ(io->getPortName(), "COM1");
    EXPECT_EQ(io->getComPortNumber(), 1);
}

class SerialFacadeTest : public FacadeTest {
protected:
    void SetUp() override
    {
        io = serialFacade(CONNECT_TYPE_SERIAL);
        ASSERT_NE(io->m_port, nullptr);
    }
    ScopedVirtualClock clock;
    SimSerialDevice com1{1};
    SimSerialDevice com7{7};
    std::unique_ptr<CIoInstance> io;
};

TEST_F(SerialFacadeTest, LinesClosedAndOpen)
{
    // Closed: the lines read false whatever was set.
    io->setRts(true);
    io->setDtr(true);
    EXPECT_FALSE(io->getRts());
    EXPECT_FALSE(io->getDtr());
    EXPECT_FALSE(io->getCts());
    EXPECT_FALSE(io->getDsr());
    EXPECT_TRUE(io->m_settings.get("serialport").m_table->get("rts").toBool());

    std::string out = stdoutOf([&] { ASSERT_TRUE(io->openPort()); });
    EXPECT_FALSE(io->getRts());  // the open drops RTS
    io->setRts(true);
    EXPECT_TRUE(io->getRts());
    EXPECT_TRUE(com1.rts());
    io->setRts(false);
    EXPECT_FALSE(com1.rts());
    io->setDtr(true);
    EXPECT_TRUE(io->getDtr());
    EXPECT_TRUE(com1.dtr());
    io->setDtr(false);
    EXPECT_FALSE(io->getDtr());

    com1.setModemLine(ModemCts, true);
    EXPECT_TRUE(io->getCts());
    com1.setModemLine(ModemCts, false);
    com1.setModemLine(ModemDsr, true);
    EXPECT_FALSE(io->getCts());
    EXPECT_TRUE(io->getDsr());

    io->setCommBreak();
    EXPECT_TRUE(com1.breakOn());
    io->clearCommBreak();
    EXPECT_FALSE(com1.breakOn());

    // The facade's RTS control is recorded, but the port reads no "rts-control": no line moves.
    // What it reads is the driver's mode (here 1: RTS was asked for before the open).
    const size_t changes = com1.lineChanges().size();
    EXPECT_TRUE(io->getRtsControl());
    io->setRtsControl(false);
    EXPECT_TRUE(io->getRtsControl());
    EXPECT_EQ(com1.lineChanges().size(), changes);
    EXPECT_EQ(com1.state().rtsControl(), 1u);

    // A new rate closes the driver; the port still counts as open and the next open reopens.
    io->setBaudrate(9600);
    EXPECT_EQ(io->getBaudrate(), 9600u);
    EXPECT_TRUE(io->isPortOpen());
    EXPECT_FALSE(com1.isOpen());
    EXPECT_EQ(io->m_port->write("x", 1), 0);
    stdoutOf([&] { ASSERT_TRUE(io->openPort()); });
    EXPECT_TRUE(com1.isOpen());
    EXPECT_EQ(com1.state().baudRate, 9600u);
}

TEST_F(SerialFacadeTest, SerialSettingsRoundTrip)
{
    io->setSerialSettings(7, 57600, 7, 2, 1, 3);
    uint32_t n, baud, size, stop, parity, flow;
    io->getSerialSettings(n, baud, size, stop, parity, flow);
    EXPECT_EQ(n, 7u);
    EXPECT_EQ(baud, 57600u);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(stop, 2u);
    EXPECT_EQ(parity, 1u);
    EXPECT_EQ(flow, 3u);
    stdoutOf([&] { ASSERT_TRUE(io->openPort()); });
    const SerialDcb dcb = com7.state();
    EXPECT_EQ(dcb.baudRate, 57600u);
    EXPECT_EQ(dcb.byteSize, 7);
    EXPECT_EQ(dcb.stopBits, 2);
    EXPECT_EQ(dcb.parity, 1);
    EXPECT_TRUE(dcb.flags & DcbOutxCtsFlow);
}

TEST_F(SerialFacadeTest, RtsPulseAndLevel)
{
    io->pulseRts(true);
    std::vector<SimSerialDevice::LineChange> rts;
    for (const auto &c : com1.lineChanges())
        if (c.line == 'R')
            rts.push_back(c);
    ASSERT_EQ(rts.size(), 3u);
    EXPECT_TRUE(rts[0].level);
    EXPECT_FALSE(rts[1].level);
    EXPECT_TRUE(rts[2].level);
    EXPECT_NEAR(rts[1].ms - rts[0].ms, 14.0, 1.0);
    EXPECT_NEAR(rts[2].ms - rts[1].ms, 14.0, 1.0);

    struct Case {
        bool level, activeHigh, line;
    };
    const Case cases[] = {
        {true, true, true}, {true, false, false}, {false, false, true}, {false, true, false}};
    for (const Case &c : cases) {
        const double start = clock->peekMs();
        io->setRtsLevel(c.level, c.activeHigh, 30);
        EXPECT_EQ(com1.rts(), c.line) << c.level << c.activeHigh;
        EXPECT_GE(clock->peekMs() - start, 30.0);
    }
}

TEST_F(SerialFacadeTest, FailedOpenNamesAndAvailability)
{
    io->setComPort(9);
    const std::string out = stdoutOf([&] { EXPECT_FALSE(io->openPort()); });
    EXPECT_EQ(out, "open57Cannot open COM port\nFail to open COM9\n");

    QStringList listed;
    EXPECT_EQ(io->enumComPorts(listed), 2);
    std::vector<std::string> names;
    EXPECT_EQ(io->m_port->portNames(names), 2);
    ASSERT_EQ(names.size(), size_t(listed.size()));
    for (int i = 0; i < listed.size(); ++i)
        EXPECT_EQ(names[size_t(i)], listed[i].toStdString());

    EXPECT_FALSE(io->isPortAvailable());
    io->setPortName("com7");
    EXPECT_EQ(io->getComPortNumber(), 7);
    EXPECT_TRUE(io->isPortAvailable());
}

// Register access through the facade reaches the simulated version-1 chip over a real line, for
// both serial connect types: COM1 by default, mapped to a pty whose master runs the chip.
TEST(SerialFacadeEndToEnd, ChipTenRegistersOverAPty)
{
    for (EConnectType type : {CONNECT_TYPE_SERIAL, CONNECT_TYPE_USB_KVX_VCOM}) {
        PtyPeer peer(1);
        ASSERT_TRUE(peer.ok()) << peer.error();
        kvx::sim::SimRos1Chip chip([&peer](const std::string &bytes, double) { peer.send(bytes); });
        peer.serve([&chip](const std::string &bytes) { chip.hear(bytes); });
        chip.setWord(0x1000, 0x11223344u);

        auto io = serialFacade(type);
        ASSERT_TRUE(typeid(*io->m_protocol) == typeid(CRosProtocol)) << type;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        ASSERT_TRUE(io->openPort()) << type;
        EXPECT_TRUE(io->m_protocol->stop(0)) << type;
        EXPECT_EQ(io->readRegister(0x1000), 0x11223344u) << type;
        EXPECT_TRUE(io->writeWord(0x2000, 0xCAFEF00Du)) << type;
        EXPECT_EQ(io->readRegister(0x2000), 0xCAFEF00Du) << type;
        io->closePort();
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        peer.stopEcho();
        EXPECT_EQ(chip.word(0x2000), 0xCAFEF00Du) << type;
    }
}
