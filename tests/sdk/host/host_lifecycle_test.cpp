#include "host_fixture.h"

#include <csignal>
#include <cstdlib>

using namespace kvx::host;

namespace {

TEST_F(Host, EveryExportNeedsInitialize)
{
    uint32_t value = 7;
    EXPECT_EQ(lib.setPort(2, ""), 2);
    EXPECT_EQ(lib.setPort(1, ""), 4);  // the port type is checked first
    EXPECT_EQ(lib.setDevice("", "", -1, -1), 2);
    EXPECT_EQ(lib.openPort(), 2);
    EXPECT_EQ(lib.closePort(), 2);
    EXPECT_EQ(lib.isOpen(), 2);
    EXPECT_EQ(lib.readLbus(kAddress, &value), 2);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(lib.writeLbus(kAddress, 1), 2);
    lib.enableLog(1);  // quietly nothing
    EXPECT_EQ(lib.uninitialize(), 0);
    EXPECT_EQ(lib.isOpen(), 2);
}

TEST_F(Host, OpenWithoutSelectionFails)
{
    ASSERT_EQ(lib.initialize(), 0);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(lib.openPort(), 5);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(lib.isOpen(), 3);
}

TEST_F(Host, ASecondInitializeOnlyCountsUp)
{
    ASSERT_EQ(lib.initialize(), 0);
    EXPECT_EQ(lib.initialize(), 0);
    EXPECT_EQ(lib.uninitialize(), 0);
    EXPECT_EQ(lib.isOpen(), 3);  // the facade stays
    EXPECT_EQ(lib.uninitialize(), 0);
    EXPECT_EQ(lib.isOpen(), 2);
    EXPECT_EQ(lib.uninitialize(), 0);  // nothing left to release
}

TEST(HostDeathTest, ExitWithoutUninitializeAfterInitializeEndsCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (library().initialize() != 0)
                std::_Exit(3);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Faults at an address nothing is mapped at.
void fault()
{
    volatile uintptr_t address = 16;
    *reinterpret_cast<volatile int *>(address) = 1;
}

TEST(HostDeathTest, AFaultPrintsTheCrashReportAndEndsBySameSignal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::signal(SIGSEGV, SIG_DFL);  // a host without a handler of its own
            if (library().initialize() != 0)
                std::_Exit(3);
            library().initialize();  // a second install must not chain to itself
            fault();
        },
        // The address is the faulting instruction's (code lies far above the page at 0), not
        // the data address 16 that the store touched.
        ::testing::KilledBySignal(SIGSEGV),
        "xxxxxxxxxxxxxxxxExceptionxxxxxxxxxxxxxx\nError Code   :-1073741819\n"
        "Error Address:[1-9][0-9]{5,}\n");
}

}  // namespace
