// The U2R protocols behind the facade: the factory's classes and their settings groups, the
// falcor2 variant's stop against the facade's auto stop-run switch, and chip 45's guarded read
// over a real U2R protocol, each on the fake port with the bridge in U2R mode.
#include "facade_fixture.h"

#include <memory>
#include <typeinfo>

#include "platform/clock.h"
#include "protocol/standbyu2rbridgeprotocol.h"
#include "protocol/standbyu2rprotocol.h"
#include "protocol/standbyu2rqnv7pprotocol.h"
#include "protocol/u2rfalcor2protocol.h"
#include "protocol/u2rj7c2protocol.h"
#include "protocol/u2rprotocol.h"
#include "protocol/u2rqnv7pprotocol.h"
#include "sim/bridge_port.h"
#include "sim/qt_log_capture.h"

using kvx::sim::Bytes;
using kvx::sim::SimBridge;

namespace {

// Replaces the facade's port by a fake one on the bridge in U2R mode, as installBridgeCarrier
// does, and hands it to the protocol; the facade owns the port.
FakePort *installU2RBridge(CIoInstance &io, SimBridge &bridge)
{
    auto *port = new FakePort;
    connectBridge(*port, bridge);
    bridge.setU2RMode(true);
    port->open();
    if (io.m_protocol)
        io.m_protocol->setPort(port);
    delete io.m_port;
    io.m_port = port;
    return port;
}

// A facade on chip `chip` in the U2R state over a connect type other than the extension unit
// (which would give the protocol running access); the facade's own texts are held back.
std::unique_ptr<CIoInstance> u2rFacade(int32_t chip)
{
    auto io = std::make_unique<CIoInstance>("facade-test");
    QtLogCapture log;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(io->create_comm(chip, "", "", ""));
    io->setConnectType(CONNECT_TYPE_SERIAL);
    io->setChipStatus(CHIP_STATUS_U2R);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    return io;
}

}  // namespace

TEST_F(FacadeTest, U2RFactoryRowsBuildTheirClasses)
{
    auto io = startFacade(false);
    io->m_settings = AArray::fromJson(
        R"({"rw-ctrl": {"U2R": {"timeout": 25}, "Standby U2R": {"timeout": 31}}})");
    struct Row {
        uint32_t id;
        int32_t chip;
        const std::type_info &type;
        uint32_t timeout;
    };
    const Row rows[] = {
        {25, 52, typeid(CU2RJ7c2Protocol), 25},
        {25, 50, typeid(CU2RQnv7pProtocol), 25},
        {25, 30, typeid(CU2RFalcor2Protocol), 25},
        {25, 10, typeid(CU2RProtocol), 25},
        {29, 46, typeid(CStandbyU2RProtocol), 31},
        {29, 47, typeid(CStandbyU2RQnv7pProtocol), 31},
        {31, 54, typeid(CStandbyU2RBridgeProtocol), 31},
        {32, 54, typeid(CU2RQnv7pProtocol), 25},
        {33, 54, typeid(CStandbyU2RBridgeProtocol), 31},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "id " << r.id << " chip " << r.chip);
        io->m_chipId = r.chip;
        std::unique_ptr<CProtocol> protocol(io->protocolFactory(r.id));
        ASSERT_NE(protocol, nullptr);
        EXPECT_TRUE(typeid(*protocol) == r.type) << typeid(*protocol).name();
        EXPECT_EQ(protocol->m_timeout, r.timeout);
    }
}

// The facade has no stop of its own: the protocol's stop connects once; the auto stop-run
// switch then clears the flag, and the next stop sets it again without traffic.
TEST_F(FacadeTest, Falcor2StopAgainstTheAutoStopRunSwitch)
{
    kvx::platform::ScopedVirtualClock clock;
    auto io = u2rFacade(30);
    ASSERT_NE(dynamic_cast<CU2RFalcor2Protocol *>(io->m_protocol), nullptr);
    SimBridge bridge;
    installU2RBridge(*io, bridge);
    bridge.setWord(0x18001000, 0x11223344);
    CProtocol &protocol = *io->m_protocol;

    EXPECT_TRUE(protocol.stop(0));
    EXPECT_TRUE(protocol.m_stopped);
    EXPECT_EQ(bridge.patterns(), std::vector<std::string>{"stop"});

    io->setAutoStopRun(true);
    EXPECT_FALSE(protocol.m_stopped);
    uint32_t word = 0;
    EXPECT_FALSE(io->_BurstReadWord(0xB8001000, &word, 1, ACCESS_WIDTH_DEFAULT));
    EXPECT_EQ(protocol.m_error.m_code, 9);

    bridge.clearLog();
    EXPECT_TRUE(protocol.stop(0));
    EXPECT_TRUE(protocol.m_stopped);
    EXPECT_TRUE(bridge.requests().empty());
    EXPECT_TRUE(io->_BurstReadWord(0xB8001000, &word, 1, ACCESS_WIDTH_DEFAULT));
    EXPECT_EQ(word, 0x11223344u);
}

// Chip 45's read outside the plain window over a real U2R protocol: the guard register is read,
// changed, the value read, and the guard word written back.
TEST_F(FacadeTest, Chip45GuardedReadOverTheU2RProtocol)
{
    kvx::platform::ScopedVirtualClock clock;
    auto io = u2rFacade(45);
    ASSERT_TRUE(typeid(*io->m_protocol) == typeid(CU2RProtocol));
    ASSERT_EQ(io->m_protocolType, uint32_t(PROTOCOL_TYPE_U2R));
    SimBridge bridge;
    installU2RBridge(*io, bridge);
    bridge.setWord(0x1801A7EC, 0x123456F7u);
    bridge.setWord(0x18200000, 0xCAFEF00Du);
    ASSERT_TRUE(io->m_protocol->stop(0));
    bridge.clearLog();

    uint32_t word = 0;
    EXPECT_TRUE(io->_BurstReadWord(0x18200000, &word, 1, ACCESS_WIDTH_DEFAULT));
    EXPECT_EQ(word, 0xCAFEF00Du);
    auto lrcd = [](Bytes f) {
        f.push_back(SimBridge::lrc(f.data(), f.size()));
        return f;
    };
    std::vector<Bytes> frames;
    for (const auto &r : bridge.requests())
        frames.push_back(r.bytes);
    EXPECT_EQ(frames,
              (std::vector<Bytes>{
                  lrcd({0xD0, 0x05, 0x18, 0x01, 0xA7, 0xEC, 0x01}),
                  lrcd({0xD1, 0x08, 0x18, 0x01, 0xA7, 0xEC, 0x12, 0x34, 0x56, 0x17}),
                  lrcd({0xD0, 0x05, 0x18, 0x20, 0x00, 0x00, 0x01}),
                  lrcd({0xD1, 0x08, 0x18, 0x01, 0xA7, 0xEC, 0x12, 0x34, 0x56, 0xF7}),
              }));
    EXPECT_EQ(bridge.word(0x1801A7EC), 0x123456F7u);
}
