/*
 * Raises real signals in child processes and checks what the crash handler prints and how the
 * process then ends. Each death test first sets the host's disposition for the signal, then
 * installs the crash handler on top, because the handler hands over to what it found at
 * installation. The parent matches the child's stderr against a pattern and checks its exit code
 * or its killing signal.
 */
#include "platform/crash.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace kvx::platform;

namespace {

// Ends the child inside the handler with an exit code of its own, so code 42 proves that this
// handler ran and that the signal did not kill the process.
void hostHandler(int)
{
    std::fputs("host handler ran\n", stderr);
    std::fflush(stderr);
    std::_Exit(42);
}

// A host handler that wants the fault's own details.
void hostInfoHandler(int, siginfo_t *info, void *)
{
    // A positive si_code marks a fault reported by the kernel; a signal sent by raise has none.
    // Address 16 is the one the test stores to.
    bool genuine = info && info->si_code > 0 && info->si_addr == reinterpret_cast<void *>(16);
    std::fputs(genuine ? "host saw the fault at 16\n" : "host saw no fault details\n", stderr);
    std::fflush(stderr);
    std::_Exit(43);
}

// The death test's statement runs in a child process, so the count starts at 0 there and reaches
// the parent only through the printed line.
int g_hostCalls = 0;
void returningHostHandler(int) { ++g_hostCalls; }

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

// With the default disposition in place, the report must be followed by death from SIGSEGV itself,
// so that a parent process still sees the real cause and not an ordinary exit code.
TEST(CrashHandlerDeathTest, PrintsReportAndEndsBySameSignal)
{
    // The threadsafe style runs the test program afresh for the child instead of going on from a
    // bare fork.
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

TEST(CrashHandlerDeathTest, AGenuineFaultReachesTheHostWithItsDetails)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            struct sigaction host;
            std::memset(&host, 0, sizeof host);
            host.sa_sigaction = hostInfoHandler;
            host.sa_flags = SA_SIGINFO;
            sigemptyset(&host.sa_mask);
            sigaction(SIGSEGV, &host, nullptr);
            installCrashHandler();
            // The pointer's value is hidden from the compiler, so it cannot see the bad store.
            volatile int *volatile bad = reinterpret_cast<volatile int *>(16);
            *bad = 1;
        },
        ::testing::ExitedWithCode(43), std::string(kReport) + "host saw the fault at 16\n");
}

// The first raise prints the report and calls the host, the second calls the host alone, which
// makes two calls. The anchors ^ and $ make the pattern cover the whole of stderr, so a second
// report would fail the match.
TEST(CrashHandlerDeathTest, AHostHandlerThatReturnsSeesTheReportOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::signal(SIGSEGV, returningHostHandler);
            installCrashHandler();
            std::raise(SIGSEGV);
            std::raise(SIGSEGV);  // our handler stepped aside: straight to the host
            std::fprintf(stderr, "host calls %d\n", g_hostCalls);
            std::fflush(stderr);
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(7), std::string("^") + kReport + "host calls 2\n$");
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
