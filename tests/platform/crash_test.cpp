#include "platform/crash.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

using namespace kvx::platform;

namespace {

void hostHandler(int)
{
    std::fputs("host handler ran\n", stderr);
    std::fflush(stderr);
    std::_Exit(42);
}

// The three report lines, then whatever follows.
const char *kReport =
    "xxxxxxxxxxxxxxxxExceptionxxxxxxxxxxxxxx\nError Code   :-1073741819\nError Address:-?[0-9]+\n";

TEST(CrashHandler, CodesMatchTheWindowsExceptions)
{
    struct Case {
        int signal;
        int code;
    } cases[] = {
        {SIGSEGV, -1073741819},  // 0xC0000005
        {SIGBUS, -1073741818},   // 0xC0000006
        {SIGILL, -1073741795},   // 0xC000001D
        {SIGFPE, -1073741676},   // 0xC0000094
        {SIGABRT, SIGABRT},      // no matching exception: the signal number
    };
    for (const Case &c : cases)
        EXPECT_EQ(crashCodeForSignal(c.signal), c.code) << c.signal;
}

TEST(CrashHandlerDeathTest, PrintsReportAndEndsBySameSignal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::signal(SIGSEGV, SIG_DFL);  // a host without a handler of its own
            installCrashHandler();
            installCrashHandler();  // a second install must not chain to itself
            std::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), kReport);
}

TEST(CrashHandlerDeathTest, HandsOverToTheHostsHandler)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::signal(SIGSEGV, hostHandler);
            installCrashHandler();
            installCrashHandler();
            std::raise(SIGSEGV);
        },
        ::testing::ExitedWithCode(42), std::string(kReport) + "host handler ran\n");
}

TEST(CrashHandlerDeathTest, AbortPrintsItsSignalNumber)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::signal(SIGABRT, SIG_DFL);
            installCrashHandler();
            std::raise(SIGABRT);
        },
        ::testing::KilledBySignal(SIGABRT), "Error Code   :6\n");
}

}  // namespace
