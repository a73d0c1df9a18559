/*
 * Drives CIoInstance from its named registry through database loading to the port and protocol
 * objects it builds, and checks the outcome on its members. Choosing a chip status, connect type
 * or protocol type makes the facade keep, drop or replace those objects, so several tests hold on
 * to an earlier pointer and compare it afterwards. Messages are checked in two places:
 * QtLogCapture collects the Qt log, and gtest's capture collects stderr. Within a test the order
 * of calls matters, as each one acts on the state left by those before it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "facade/facade_fixture.h"
#include "base/iofile.h"
#include "sim/fake_port.h"
#include "protocol/coralinromprotocol.h"
#include "protocol/hifprotocol.h"
#include "protocol/vovromprotocol.h"
#include "protocol/protocol.h"
#include "protocol/riridaridozuromprotocol.h"
#include "protocol/romprotocol.h"
#include "protocol/ros2runprotocol.h"
#include "protocol/ros2stoprunprotocol.h"
#include "protocol/ros4stop2runprotocol.h"
#include "protocol/roscmdv2protocol.h"
#include "protocol/roskvq5116protocol.h"
#include "protocol/rosprotocol.h"
#include "sim/qt_log_capture.h"

namespace {

// Compares whole messages, not parts of them, so the expected text has to match the log line to
// the last character.
bool contains(const std::vector<std::string> &texts, const std::string &wanted)
{
    return std::find(texts.begin(), texts.end(), wanted) != texts.end();
}

// Only the addresses of these two functions are used; the callback test compares pointers and
// calls neither.
bool abortNever() { return false; }
void progressNowhere(float) {}

}  // namespace

TEST(IoRegistry, FindsByNameKeepsOrderAndReleases)
{
    // A reference to the live registry, so the sizes read below follow each get and release.
    std::vector<CIoBase *> &registry = g_ioInstances();
    // Positions are counted from the size at the start, so instances that already exist in the
    // process do not disturb the checks.
    const size_t before = registry.size();
    CIoBase *a = CIoInstance::getInstance("registry-a");
    EXPECT_EQ(CIoInstance::getInstance("registry-a"), a);
    CIoBase *b = CIoInstance::getInstance("registry-b");
    ASSERT_EQ(registry.size(), before + 2);
    EXPECT_EQ(registry[before], a);
    EXPECT_EQ(registry[before + 1], b);
    EXPECT_EQ(a->m_name, "registry-a");

    // Releasing an unknown name is accepted and removes nothing.
    CIoInstance::releaseInstance("registry-none");
    EXPECT_EQ(registry.size(), before + 2);
    CIoInstance::releaseInstance("registry-a");
    ASSERT_EQ(registry.size(), before + 1);
    // Removal closes the gap and keeps the order: the second instance moves down to the index of
    // the first.
    EXPECT_EQ(registry[before], b);

    // A released name can be used again. The new instance goes to the end of the registry, not
    // back to its former place.
    CIoBase *again = CIoInstance::getInstance("registry-a");
    EXPECT_EQ(registry.back(), again);
    CIoInstance::releaseInstance("registry-a");
    CIoInstance::releaseInstance("registry-b");
    EXPECT_EQ(registry.size(), before);
}

// Walks one facade through three chip states. A state without a protocol in the database leaves
// the current one in place, while a state with a different protocol replaces the object.
TEST_F(FacadeTest, ChipStatusChangesKeepOrDropTheProtocolAsTheDatabaseSays)
{
    auto io = startFacade(true);
    CProtocol *carrier = io->m_protocol;
    ASSERT_NE(carrier, nullptr);

    // Boot code has no protocol for chip 54 (37): the carrier stays.
    io->setChipStatus(CHIP_STATUS_BOOTCODE);
    EXPECT_EQ(io->m_protocol, carrier);
    EXPECT_EQ(io->getProtocolType(), PROTOCOL_TYPE_36);
    // The kept protocol is still told about the new state, although its class and the facade's
    // protocol type are unchanged.
    EXPECT_EQ(carrier->m_chipStatus, 1u);

    // ROM code is served by protocol 16: the ROM console with the 0x18 register form.
    io->setChipStatus(CHIP_STATUS_ROMCODE);
    EXPECT_EQ(io->getProtocolType(), PROTOCOL_TYPE_VOV_ROM_QNV3);
    // This must be an ASSERT, as the next line casts without a check and reads a member of the
    // result.
    ASSERT_NE(dynamic_cast<CVovRomProtocol *>(io->m_protocol), nullptr);
    EXPECT_TRUE(static_cast<CVovRomProtocol *>(io->m_protocol)->m_romPhyAddr);

    // Back to the firmware: the ROM console is dropped for the carrier's class.
    io->setChipStatus(CHIP_STATUS_ROS);
    EXPECT_EQ(io->getProtocolType(), PROTOCOL_TYPE_36);
    // The object held in carrier was replaced in the ROM step, so the class is checked here and
    // not the pointer.
    EXPECT_NE(dynamic_cast<CRosKVQ5116Protocol *>(io->m_protocol), nullptr);
}

TEST_F(FacadeTest, SelectionSettersActOnlyOnAChangedValue)
{
    auto io = startFacade(true);
    CProtocol *protocol = io->m_protocol;
    CPort *port = io->m_port;
    // The keys are removed first so that hasKey can tell whether a setter wrote one. The bridge
    // chip is put straight into its member, as its setter would record the value.
    io->m_settings.erase("chip_status");
    io->m_settings.erase("connect");
    io->m_settings.erase("bridge_chip");
    io->m_bridgeChip = 3;

    // These four values equal the current selection. Each setter must return without rebuilding an
    // object or recording a setting.
    io->setChipStatus(CHIP_STATUS_ROS);
    io->setConnectType(CONNECT_TYPE_USB_UVC_EX);
    io->setChipId(54);
    io->setBridgeChip(3);
    EXPECT_EQ(io->m_protocol, protocol);
    EXPECT_EQ(io->m_port, port);
    EXPECT_FALSE(io->m_settings.hasKey("chip_status"));
    EXPECT_FALSE(io->m_settings.hasKey("connect"));
    EXPECT_FALSE(io->m_settings.hasKey("bridge_chip"));

    // A changed value is both stored and written to the settings.
    io->setBridgeChip(4);
    EXPECT_EQ(io->getBridgeChip(), 4u);
    EXPECT_EQ(io->m_settings["bridge_chip"].toInt(), 4);
}

TEST_F(FacadeTest, ConnectTypeWithoutPortClassLeavesNoPort)
{
    auto io = startFacade(true);
    ASSERT_NE(io->m_protocol, nullptr);
    QtLogCapture log;
    io->setConnectType(CONNECT_TYPE_I2C);
    EXPECT_TRUE(
        contains(log.texts(QtCriticalMsg), "[CIoInstance::portFactory] Unimplemented!(type:1)"));
    EXPECT_EQ(io->m_port, nullptr);
    ASSERT_NE(io->m_protocol, nullptr);
    // The protocol outlives the port, so its port pointer has to be cleared with the change or it
    // would still refer to the dropped port.
    EXPECT_EQ(io->m_protocol->m_port, nullptr);
    // The requested type is kept and named even though no port could be built for it.
    EXPECT_EQ(io->getConnectTypeName(), "I2C");

    // The port-on-demand step then fails with its message.
    testing::internal::CaptureStderr();
    EXPECT_EQ(io->getPortName(), "");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(io->m_error.m_message, "Please set connect type");
    EXPECT_NE(err.find("Please set connect type"), std::string::npos);
}

// The factory builds each class the project has, configured from the settings and on the
// current port; an id whose class is missing is logged and gives nothing.
TEST_F(FacadeTest, ProtocolFactoryBuildsTheExistingClasses)
{
    auto io = startFacade(false);
    // The one ROS timeout of 25 has to reach each of the six classes in the table below.
    io->m_settings = AArray::fromJson(R"({"rw-ctrl": {"ROS": {"timeout": 25}}})");
    struct Row {
        uint32_t id;
        // A reference, as std::type_info cannot be copied. The objects that typeid refers to live
        // until the program ends.
        const std::type_info &type;
    };
    const Row rows[] = {
        {0, typeid(CRosProtocol)},         {7, typeid(CRos2RunProtocol)},
        {8, typeid(CRos2StopRunProtocol)}, {9, typeid(CRos4Stop2RunProtocol)},
        {14, typeid(CRosCmdV2Protocol)},   {36, typeid(CRosKVQ5116Protocol)},
    };
    for (const Row &r : rows) {
        // The factory does not install what it builds: the caller owns the result, and here it is
        // deleted at the end of each round.
        std::unique_ptr<CProtocol> protocol(io->protocolFactory(r.id));
        ASSERT_NE(protocol, nullptr) << r.id;
        // typeid of the dereferenced pointer gives the exact class; a dynamic_cast would also
        // accept a class derived from the expected one.
        EXPECT_TRUE(typeid(*protocol) == r.type) << r.id << " made " << typeid(*protocol).name();
        EXPECT_EQ(protocol->m_timeout, 25u) << r.id;
        EXPECT_EQ(protocol->m_port, io->m_port) << r.id;
    }
    for (uint32_t id : {3u, 6u, 37u}) {
        QtLogCapture log;
        EXPECT_EQ(io->protocolFactory(id), nullptr);
        EXPECT_TRUE(contains(
            log.texts(QtCriticalMsg),
            "[CIoInstance::protocolFactory] Unimplemented!(type:" + std::to_string(id) + ")"));
    }
}

// The name lists follow the chip's connect_type and connect_status records; a state is listed
// only when a protocol serves it.
TEST_F(FacadeTest, NameListsFollowTheChipRecords)
{
    CIoInstance io("facade-test");
    // The leftover entry shows that the list is emptied even when there is nothing to add.
    QStringList names{"stale"};
    EXPECT_EQ(io.getConnectTypeNames(names), 0);  // nothing loaded yet
    EXPECT_TRUE(names.isEmpty());

    // Three connect types are marked "1", but Network is not expected among the names. Three
    // states are marked as well, yet chip_status names no protocol for the boot code, so two
    // remain.
    writeFile(path("names.json"), R"({
        "chip_info": [{"id": "54", "lbus_info": "0"}],
        "lbus_info": [{"id": "0", "addr_bits": "32", "data_bits": "32"}],
        "chip_status": [{"id": "54", "ros_protocol": "36", "romcode_protocol": "16"}],
        "connect_status": [{"id": "54", "ros": "1", "bootcode": "1", "romcode": "1"}],
        "connect_type": [{"id": "54", "Serial": "1", "USB_UVC_EX": "1", "Network": "1"}]
    })");
    ASSERT_TRUE(io.create_comm(54, "", "", path("names.json")));
    EXPECT_EQ(io.getConnectTypeNames(names), 2);
    EXPECT_EQ(names, QStringList({"Serial", "USB(UVC_EX)"}));
    EXPECT_EQ(io.getChipStatusNames(names), 2);
    EXPECT_EQ(names, QStringList({"ROS", "ROM code"}));

    // The embedded database has neither record.
    ASSERT_TRUE(io.create_comm(54, "", "", ""));
    EXPECT_EQ(io.getConnectTypeNames(names), 0);
    EXPECT_EQ(io.getChipStatusNames(names), 0);
}

TEST_F(FacadeTest, UnknownProtocolTypeIsLogged)
{
    auto io = startFacade(true);
    QtLogCapture log;
    io->setProtocolType(PROTOCOL_TYPE_TV_I2CFPGA);
    // The old protocol is dropped although the new one could not be built. The facade is then
    // without a protocol until another type is chosen, as done below.
    EXPECT_EQ(io->m_protocol, nullptr);
    EXPECT_TRUE(contains(log.texts(QtCriticalMsg),
                         "[CIoInstance::protocolFactory] Unimplemented!(type:3)"));
    io->setProtocolType(PROTOCOL_TYPE_36);
    EXPECT_NE(dynamic_cast<CRosKVQ5116Protocol *>(io->m_protocol), nullptr);
}

TEST_F(FacadeTest, MissingConfigurationLoadsNothing)
{
    CIoInstance io("facade-test");
    const std::string missing = path("none.json");
    // The settings file exists and is valid. The empty members checked below therefore show that a
    // missing database stops the call before any of its other files is taken over.
    writeFile(path("settings.json"), R"({"connect": 6})");
    QtLogCapture log;
    EXPECT_FALSE(io.create_comm(54, path("settings.json"), path("rw.json"), missing));
    EXPECT_TRUE(contains(log.texts(QtCriticalMsg),
                         "[CIoInstance::create_comm] Fail to find configure '" + missing + "'!"));
    EXPECT_TRUE(io.m_settingsFile.empty());
    EXPECT_TRUE(io.m_rwCtrlFile.empty());
    EXPECT_TRUE(io.m_settings.isEmpty());
}

// A database whose element holds an unknown member makes the loader throw; the facade keeps
// the database it had and reports the failure.
TEST_F(FacadeTest, BadDatabaseKeepsTheLoadedOne)
{
    auto io = startFacade(false);
    const QByteArray embedded = readFile(KVX_EMBEDDED_IO_JSON);
    ASSERT_FALSE(embedded.isEmpty());
    QByteArray bad = embedded;
    // Puts an element with the unknown member "bogus" at the head of the list and leaves the rest
    // of the document valid.
    bad.replace("\"lbus_info\": [", "\"lbus_info\": [{\"id\": \"9\", \"bogus\": \"1\"},");
    // If the spacing of the embedded file changed, the replacement would match nothing and the
    // test would load a good database. This check catches that.
    ASSERT_NE(bad, embedded);
    writeFile(path("bad.json"), bad);

    QtLogCapture log;
    // Starts as true, so the false expected below can only come from the call. The loader's
    // exception must not leave create_comm.
    bool result = true;
    EXPECT_NO_THROW(result = io->create_comm(54, "", "", path("bad.json")));
    EXPECT_FALSE(result);
    EXPECT_FALSE(log.texts(QtCriticalMsg).empty());
    // The earlier database still answers: chip 54 maps the firmware state to type 36, and its
    // address width is still 32. The argument 0xFFFFFFFF reads the width without storing.
    EXPECT_EQ(io->getConfigProtocolType(54, CHIP_STATUS_ROS), PROTOCOL_TYPE_36);
    EXPECT_EQ(io->lbusAddrBits(0xFFFFFFFFu), 32u);
}

// A document that is no JSON object, or a path that names a folder, loads nothing: the facade
// keeps the database it had and reports the failure.
TEST_F(FacadeTest, UnreadableDatabaseKeepsTheLoadedOne)
{
    auto io = startFacade(false);
    writeFile(path("broken.json"), "{\"chip_status\": [");
    writeFile(path("list.json"), "[1, 2]");
    // The third path is the temporary folder itself, which exists but cannot be read as a
    // document.
    for (const std::string &bad :
         {path("broken.json"), path("list.json"), m_dir.path().toStdString()}) {
        QtLogCapture log;
        EXPECT_FALSE(io->create_comm(54, "", "", bad)) << bad;
        EXPECT_TRUE(contains(log.texts(QtCriticalMsg),
                             "[CIoInstance::create_comm] Fail to load configure '" + bad + "'!"))
            << bad;
        EXPECT_EQ(io->getConfigProtocolType(54, CHIP_STATUS_ROS), PROTOCOL_TYPE_36) << bad;
        EXPECT_EQ(io->lbusAddrBits(0xFFFFFFFFu), 32u) << bad;
    }
}

// A named database file replaces the embedded one and takes over the current selection.
TEST_F(FacadeTest, NamedDatabaseTakesTheCurrentSelection)
{
    auto io = startFacade(true);
    QByteArray doc = readFile(KVX_EMBEDDED_IO_JSON);
    // If this pattern matched nothing, the widths would stay 32 and the two checks for 24 and 16
    // would fail.
    doc.replace("\"addr_bits\": \"32\", \"data_bits\": \"32\"",
                "\"addr_bits\": \"24\", \"data_bits\": \"16\"");
    writeFile(path("named.json"), doc);
    ASSERT_TRUE(io->create_comm(54, "", "", path("named.json")));
    EXPECT_EQ(io->lbusAddrBits(0xFFFFFFFFu), 24u);
    EXPECT_EQ(io->lbusDataBits(0xFFFFFFFFu), 16u);
    // No setter is called after loading, so the new database must have been given the selected
    // chip and state by create_comm itself.
    EXPECT_EQ(io->m_pIoConfig->currentProtocolType(), PROTOCOL_TYPE_36);
}

TEST_F(FacadeTest, LastErrorPrefersPortThenProtocolThenOwnRecord)
{
    auto io = startFacade(true);
    ASSERT_NE(io->m_protocol, nullptr);
    // The protocol is detached before its port is deleted, so it never holds a pointer to a
    // deleted port. The fake is attached once it is in place.
    io->m_protocol->setPort(nullptr);
    delete io->m_port;
    io->m_port = new FakePort;
    io->m_protocol->setPort(io->m_port);
    // Three records with different codes and messages, so the report shows which one was picked.
    io->m_error.m_code = 7;
    io->m_error.m_message = "own";
    io->m_protocol->m_error.m_code = 3;
    io->m_protocol->m_error.m_message = "protocol";
    io->m_protocol->m_error.m_sourceCode = "PROTOCOL-SOURCE";
    io->m_port->m_error.m_code = 5;
    io->m_port->m_error.m_message = "port";
    io->m_port->m_error.m_sourceCode = "PORT-SOURCE";

    // The port's record comes first while its code is not 0. With true, the source text is left
    // out of the report.
    std::string report = io->getLastError(true);
    EXPECT_NE(report.find("Error message:port"), std::string::npos) << report;
    EXPECT_EQ(report.find("PORT-SOURCE"), std::string::npos) << report;

    // A code of 0 means that the port has no error to report, and the search moves on to the
    // protocol.
    io->m_port->m_error.m_code = 0;
    report = io->getLastError(true);
    EXPECT_NE(report.find("Error message:protocol"), std::string::npos) << report;
    EXPECT_EQ(report.find("PROTOCOL-SOURCE"), std::string::npos) << report;

    io->m_protocol->m_error.m_code = 0;
    io->m_error.m_code = 0;  // the own record is reported whatever its code
    report = io->getLastError(false);
    EXPECT_NE(report.find("Error message:own"), std::string::npos) << report;
    // Nothing was changed by reading.
    EXPECT_EQ(io->m_port->m_error.m_sourceCode, "PORT-SOURCE");

    // With neither port nor protocol the facade's own record is used, which here equals a newly
    // made one.
    CIoInstance fresh("fresh");
    EXPECT_EQ(fresh.getLastError(true), CIoError().report(true));
}

TEST_F(FacadeTest, CopyLastErrorIntoABuffer)
{
    CIoInstance io("facade-test");
    io.m_error.m_message = "a message longer than the buffer";
    const std::string full = io.getLastError(false);

    char big[128];
    // This form is given no size, so the caller's buffer must hold the whole report and its
    // closing zero.
    io.copyLastError(big, false);
    EXPECT_EQ(std::string(big), full);
    io.copyLastError(nullptr, false);  // nothing happens

    // One byte more than the size passed below. With size 8 the text is cut to 7 characters plus
    // the closing zero, and the ninth byte must keep its 'x'.
    char small[9];
    std::memset(small, 'x', sizeof small);
    io.copyLastError(small, 8, false);
    EXPECT_EQ(std::string(small), full.substr(0, 7));
    EXPECT_EQ(small[8], 'x');

    CIoBase *base = &io;
    small[0] = 'x';
    // Size 0 leaves no room even for the closing zero, so nothing may be written. The call goes
    // through the base class pointer.
    base->copyLastError(small, 0, false);
    EXPECT_EQ(small[0], 'x');
}

// These accessors read and write through one method: a reserved argument, -1 or 0xFFFFFFFF,
// returns the stored value, while another value is stored and returned.
TEST(IoInstanceAccessors, StoreOrReadBySentinel)
{
    CIoInstance io("accessors");
    EXPECT_EQ(io.logFileIndex(-1), 0u);
    EXPECT_EQ(io.logFileIndex(3), 3u);
    EXPECT_EQ(io.logFileIndex(-1), 3u);
    EXPECT_EQ(io.romVariant(0xFFFFFFFFu), 0u);
    EXPECT_EQ(io.romVariant(1), 1u);
    EXPECT_EQ(io.romVariant(0xFFFFFFFFu), 1u);
    EXPECT_EQ(io.lbusAddrBits(16), 16u);
    // Storing the address width leaves the data width at its initial 0.
    EXPECT_EQ(io.lbusDataBits(0xFFFFFFFFu), 0u);
    EXPECT_FALSE(io.userFlag(-1));
    // The flag is kept as a bool: 5 turns it on, and just 0 turns it off again, as -1 is taken for
    // reading.
    EXPECT_TRUE(io.userFlag(5));
    EXPECT_TRUE(io.userFlag(-1));
    EXPECT_FALSE(io.userFlag(0));
    io.setUserValue(77);
    EXPECT_EQ(io.getUserValue(), 77u);
    // None of the values stored above is copied into the settings.
    EXPECT_TRUE(io.m_settings.isEmpty());
    EXPECT_EQ(io.getConnectTypeName(), "Unknown");
    EXPECT_EQ(io.getChipStatus(), CHIP_STATUS_NONE);
    EXPECT_EQ(io.getProtocolType(), PROTOCOL_TYPE_NONE);
    EXPECT_EQ(io.getChipId(), -1);
}

TEST_F(FacadeTest, NotImplementedOperations)
{
    CIoInstance io("facade-test");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(io.notImplemented104());
    EXPECT_FALSE(io.notImplemented106());
    // The two messages follow each other without a separator, which also shows that each call
    // reports once.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "m_protocol is nullm_protocol is null");
    EXPECT_EQ(io.m_error.m_detail, "protocol is null");
    // What is thrown is a plain C string and not a std::exception, so a handler for std::exception
    // would not catch it.
    EXPECT_THROW(io.notImplemented34(), const char *);
    EXPECT_THROW(io.notImplemented107(), const char *);

    auto started = startFacade(true);
    try {
        started->notImplemented105();
        // Reached only when the call returns normally, which would otherwise let the test pass
        // without any check.
        ADD_FAILURE() << "no throw";
    } catch (const char *what) {
        EXPECT_STREQ(what, "not implement");
    }
}

TEST_F(FacadeTest, AutoStopRunMarksTheProtocol)
{
    auto io = startFacade(true);
    CProtocol *protocol = io->m_protocol;
    ASSERT_NE(protocol, nullptr);
    // Set first, so that the switch has something to change.
    protocol->m_stopped = true;
    io->setAutoStopRun(false);
    EXPECT_FALSE(protocol->m_stopped);
    EXPECT_FALSE(io->getAutoStopRun());
    EXPECT_TRUE(io->m_settings["auto_stop_run"].isBool());
    EXPECT_FALSE(io->m_settings["auto_stop_run"].toBool());

    // For a U2R protocol the flag is the opposite of the switch.
    io->m_protocolType = PROTOCOL_TYPE_U2R;
    // For this type false marks the protocol as stopped and true clears the mark; for the type
    // before it, false cleared the mark.
    io->setAutoStopRun(false);
    EXPECT_TRUE(protocol->m_stopped);
    io->setAutoStopRun(true);
    EXPECT_FALSE(protocol->m_stopped);

    io->setAutoConnect(false);
    EXPECT_FALSE(io->getAutoConnect());
    EXPECT_FALSE(io->m_settings["auto_connect"].toBool());
}

// The callbacks are stored in process-wide variables, not in the instance that sets them.
TEST(IoInstanceCallbacks, ReachEveryProtocol)
{
    CIoInstance io("callbacks");
    io.setAbortCallback(&abortNever);
    io.setProgressCallback(&progressNowhere);
    EXPECT_EQ(g_abortCallback, &abortNever);
    EXPECT_EQ(g_progressCallback, &progressNowhere);
    // The variables outlive this instance. Left set, the callbacks would stay in force for the
    // tests that run later.
    io.setAbortCallback(nullptr);
    io.setProgressCallback(nullptr);
    EXPECT_EQ(g_abortCallback, nullptr);
    EXPECT_EQ(g_progressCallback, nullptr);
}

// The ROM-code state builds the ROM class of the chip and variant, the host-interface state
// the bit protocol; the ROM's control code in force comes back through the facade.
TEST_F(FacadeTest, RomCodeAndHostInterfaceStatesBuildTheirClasses)
{
    struct Row {
        int32_t chip;
        uint32_t romVariant;
        EChipStatus status;
        const std::type_info &type;
    };
    const Row rows[] = {
        {1, 0, CHIP_STATUS_ROMCODE, typeid(CRomProtocol)},
        {1, 1, CHIP_STATUS_ROMCODE, typeid(CCoralinRomProtocol)},
        {14, 0, CHIP_STATUS_ROMCODE, typeid(CRiridaridozuRomProtocol)},
        {10, 0, CHIP_STATUS_HIF, typeid(CHIFProtocol)},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.chip);
        auto io = std::make_unique<CIoInstance>("facade-test");
        ASSERT_TRUE(io->create_comm(r.chip, "", "", ""));
        // The variant has to be in place before the state changes, since that change picks the
        // class. On chip 1 it decides between CRomProtocol and CCoralinRomProtocol.
        io->m_romVariant = r.romVariant;
        QtLogCapture log;
        io->setChipStatus(r.status);
        ASSERT_NE(io->m_protocol, nullptr);
        EXPECT_TRUE(typeid(*io->m_protocol) == r.type) << typeid(*io->m_protocol).name();
        // Other critical messages are tolerated; just those that name the factory count as a
        // failure.
        for (const std::string &t : log.texts(QtCriticalMsg))
            EXPECT_EQ(t.find("protocolFactory"), std::string::npos) << t;
        if (r.status == CHIP_STATUS_ROMCODE) {
            // The code in force: the chip database's, applied with the settings.
            io->setConnectType(CONNECT_TYPE_USB_UVC_EX);
            // Only the low byte of the database's code is expected to be in force.
            EXPECT_EQ(io->getRomControlCode(),
                      uint32_t(io->m_pIoConfig->romcodeInfo().ctrl_code) & 0xFF);
            // A code set by hand replaces the one from the database and is read back in the same
            // way.
            io->setRomControlCode(0x1C);
            EXPECT_EQ(io->getRomControlCode(), 0x1Cu);
        }
    }
}
