#include "host_fixture.h"

#include <cstdio>
#include <cstdlib>

using namespace kvx::host;

namespace {

TEST_F(Host, EndToEnd)
{
    SimBridgeUvcPeer::Pair dev =
        attach(identity("KVX-E2E-01", "Capture Bridge", 1, 0x1234, 0x5678));
    ASSERT_EQ(lib.initialize(), 0);

    auto [status, out] = printed([&] { return lib.setDevice("kvx-e2e-01", "", -1, -1); });
    EXPECT_EQ(status, 0);
    EXPECT_THAT(out, HasSubstr("Connect 'Capture Bridge'...\n"));
    EXPECT_EQ(lib.isOpen(), 3);
    ASSERT_EQ(lib.openPort(), 0);
    EXPECT_EQ(lib.isOpen(), 0);
    EXPECT_TRUE(dev.device->isOpen());
    EXPECT_EQ(lib.openPort(), 0);  // already open
    EXPECT_EQ(dev.device->openCount(), 1);

    // A read: one D0 frame for one word at the address, the word from the register memory.
    dev.bridge->setWord(kAddress, 0x12345678);
    dev.bridge->clearLog();
    uint32_t value = 0;
    EXPECT_EQ(lib.readLbus(kAddress, &value), 0);
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_THAT(framesOf(*dev.bridge, 0xD0),
                ::testing::ElementsAre(SimBridge::frame(0xD0, {0x20, 0x00, 0x10, 0x00, 0x01})));

    // A write: one D1 frame carrying the word big-endian; the memory holds it afterwards.
    dev.bridge->clearLog();
    EXPECT_EQ(lib.writeLbus(kAddress + 4, 0xCAFEF00D), 0);
    EXPECT_EQ(dev.bridge->word(kAddress + 4), 0xCAFEF00Du);
    EXPECT_THAT(framesOf(*dev.bridge, 0xD1),
                ::testing::ElementsAre(
                    SimBridge::frame(0xD1, {0x20, 0x00, 0x10, 0x04, 0xCA, 0xFE, 0xF0, 0x0D})));
    EXPECT_TRUE(dev.bridge->requestErrors().empty());

    // A device that stops answering: the read fails with 8 and leaves the failure value.
    dev.bridge->queueFault(SimBridge::Fault::Silence, 1000);
    value = 0;
    EXPECT_EQ(lib.readLbus(kAddress, &value), 8);
    EXPECT_EQ(value, 0xDEADDEADu);
    EXPECT_EQ(lib.writeLbus(kAddress + 8, 1), 9);
    dev.bridge->clearPlans();
    EXPECT_EQ(lib.readLbus(kAddress, &value), 0);  // and recovers once it answers again
    EXPECT_EQ(value, 0x12345678u);

    // The log: started once (3 acts as 1, a second call does not restart it), it traces the
    // next read; switched off, it traces nothing.
    ::testing::internal::CaptureStdout();
    lib.enableLog(1);
    lib.enableLog(3);
    EXPECT_EQ(lib.readLbus(kAddress, &value), 0);
    std::string trace = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(countOf(trace, "Start"), 1) << trace;
    EXPECT_THAT(trace, HasSubstr("Request:"));
    EXPECT_THAT(trace, HasSubstr("d0 05 20 00 10 00 01"));
    ::testing::internal::CaptureStdout();
    lib.enableLog(0);
    lib.enableLog(0);
    EXPECT_EQ(lib.readLbus(kAddress, &value), 0);
    trace = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(countOf(trace, "Request:"), 0) << trace;

    EXPECT_EQ(lib.closePort(), 0);
    EXPECT_EQ(lib.isOpen(), 3);
    EXPECT_FALSE(dev.device->isOpen());
    EXPECT_EQ(lib.closePort(), 0);

    // A second initialize only counts up: the facade and its selection stay for one more
    // uninitialize.
    EXPECT_EQ(lib.initialize(), 0);
    EXPECT_EQ(lib.uninitialize(), 0);
    EXPECT_EQ(lib.isOpen(), 3);
    EXPECT_EQ(lib.openPort(), 0);
    EXPECT_EQ(lib.readLbus(kAddress, &value), 0);
    EXPECT_EQ(lib.uninitialize(), 0);
    EXPECT_EQ(lib.isOpen(), 2);
    EXPECT_FALSE(dev.device->isOpen());

    // After the last release a new initialize starts afresh, without a selected device.
    ASSERT_EQ(lib.initialize(), 0);
    EXPECT_EQ(lib.isOpen(), 3);
}

TEST_F(Host, SetPortMatchesInOrder)
{
    attachThree();
    attach(identity("SER-Z", "Zulu", 0, 0x1234, 0x0003));
    ASSERT_EQ(lib.initialize(), 0);
    struct Case {
        const char *text;
        int32_t status;
        const char *selected;  // null: nothing printed
    } cases[] = {
        {"", 0, "Alpha"},                 // empty text: the first device
        {nullptr, 0, "Alpha"},            // null counts as empty
        {"ser-b", 0, "Bravo"},            // serial number, without regard to case
        {"PORT4", 0, "Charlie"},          // port number
        {"usb port3", 0, "Bravo"},        // port number inside a text, without regard to case
        {"CHARLIE", 0, "Charlie"},        // name
        {"PORT9", 4, nullptr},            // no device on that port
        {"Delta", 4, nullptr},            // no such name
        {"PORT0", 0, "Zulu"},             // port 0
        {"PORT99999999999", 4, nullptr},  // digits that do not fit: no port at all
        {"PORT99999999999999999999", 4, nullptr},
        {"PORT4294967296", 4, nullptr},  // 2^32 would wrap to 0 in 32 bits
    };
    for (const Case &c : cases) {
        auto [status, out] = printed([&] { return lib.setPort(2, c.text); });
        EXPECT_EQ(status, c.status) << (c.text ? c.text : "(null)");
        if (c.selected)
            EXPECT_EQ(out, std::string("Connect '") + c.selected + "'...\n");
        else
            EXPECT_EQ(out, "");
    }
    EXPECT_EQ(lib.setPort(1, "SER-A"), 4);
    EXPECT_EQ(lib.setPort(3, ""), 4);
}

TEST_F(Host, SetPortPrefersAnEarlierSerialOrNameOverThePortNumber)
{
    attach(identity("SER-A", "USB PORT3", 1, 0x1234, 0x0001));
    attach(identity("SER-B", "Bravo", 3, 0x1234, 0x0002));
    ASSERT_EQ(lib.initialize(), 0);
    EXPECT_EQ(printed([&] { return lib.setPort(2, "USB PORT3"); }).second,
              "Connect 'USB PORT3'...\n");
    EXPECT_EQ(printed([&] { return lib.setPort(2, "PORT3"); }).second, "Connect 'Bravo'...\n");
}

TEST_F(Host, SetDeviceNeedsEveryGivenCriterion)
{
    attachThree();
    ASSERT_EQ(lib.initialize(), 0);
    struct Case {
        const char *serial;
        const char *name;
        int32_t vid, pid;
        int32_t status;
        const char *selected;
    } cases[] = {
        {"", "", -1, -1, 0, "Alpha"},  // nothing given: the first device
        {nullptr, nullptr, -1, -1, 0, "Alpha"},
        {"", "", -1, 2, 0, "Bravo"},  // the first with that product id
        {"", "", 0x5678, 2, 0, "Charlie"},
        {"", "charlie", -1, -1, 0, "Charlie"},  // name without regard to case
        {"SER-B", "Bravo", 0x1234, 2, 0, "Bravo"},
        {"ser-a", "", 0x5678, -1, 4, nullptr},  // serial matches, vendor id does not
        {"SER-A", "Bravo", -1, -1, 4, nullptr},
        {"", "", 0x9999, -1, 4, nullptr},
    };
    for (const Case &c : cases) {
        auto [status, out] = printed([&] { return lib.setDevice(c.serial, c.name, c.vid, c.pid); });
        EXPECT_EQ(status, c.status) << (c.serial ? c.serial : "") << "/" << (c.name ? c.name : "");
        EXPECT_EQ(out, c.selected ? std::string("Connect '") + c.selected + "'...\n" : "");
    }
}

TEST_F(Host, DeviceNameIsCutAtTheFirstCharacterAboveLatin1)
{
    // "Caméra" then the euro sign: é stays as its Latin-1 byte, the text ends at the euro sign.
    attach(identity("SER-N", "Cam\xC3\xA9ra\xE2\x82\xACX", 1, 0x1234, 0x0001));
    ASSERT_EQ(lib.initialize(), 0);
    auto [status, out] = printed([&] { return lib.setPort(2, "SER-N"); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "Connect 'Cam\xE9ra'...\n");
}

TEST_F(Host, OpenFailureGivesFive)
{
    SimBridgeUvcPeer::Pair dev = attach(identity("SER-A", "Alpha", 1, 0x1234, 0x0001));
    dev.device->injectFault(kvx::platform::UvcStep::Activate, 5, 1);
    ASSERT_EQ(lib.initialize(), 0);
    ASSERT_EQ(lib.setPort(2, ""), 0);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(lib.openPort(), 5);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(lib.isOpen(), 3);
    EXPECT_EQ(lib.openPort(), 0);  // the fault was for one attempt
    EXPECT_EQ(lib.isOpen(), 0);
}

TEST_F(Host, WithoutACaptureDeviceNothingIsSelected)
{
    // The device list then lists nothing, so no selection matches and nothing is printed.
    ASSERT_EQ(lib.initialize(), 0);
    EXPECT_EQ(printed([&] { return lib.setPort(2, ""); }), std::make_pair(4, std::string()));
    EXPECT_EQ(printed([&] { return lib.setDevice("", "", -1, -1); }),
              std::make_pair(4, std::string()));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(lib.openPort(), 5);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(lib.isOpen(), 3);
}

// Opens a device and starts the log, as a host would before it leaves.
void openWithLog(Library &lib)
{
    SimBridgeUvcPeer::Pair dev = SimBridgeUvcPeer::make(identity("SER-X", "Exit", 1, 0x1234, 1));
    lib.simUvcRegistry().attach(dev.device);
    if (lib.initialize() != 0 || lib.setPort(2, "") != 0 || lib.openPort() != 0)
        std::_Exit(3);
    lib.enableLog(1);
    uint32_t value = 0;
    if (lib.readLbus(kAddress, &value) != 0)
        std::_Exit(4);
    // From here on the trace goes to stderr, where the death test sees the port close at the end.
    std::fflush(stdout);
    if (!std::freopen("/dev/stderr", "w", stdout))
        std::_Exit(5);
}

TEST(HostDeathTest, ExitWithoutUninitializeEndsCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            openWithLog(library());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "Close Port:1,Name:'Exit'");
}

TEST(HostDeathTest, DlcloseWithoutUninitializeEndsCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            openWithLog(library());
            library().close();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "Close Port:1,Name:'Exit'");
}

}  // namespace
