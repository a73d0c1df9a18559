/*
 * Checks the virtual clock through the free functions monotonicMs, sleepMs, counter and localTime,
 * which follow whichever clock is current. A ScopedVirtualClock takes over for its scope, and at
 * its end the real clock is current again. The last test calls the real clock directly.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

using namespace kvx::platform;

namespace {

TEST(VirtualClock, SleepsAdvanceWithoutRealTime)
{
    double realStart = realClock().monotonicMs();
    {
        // The argument is the time a reading adds, so the upper bound below leaves a little room
        // above the 15000 ms slept.
        ScopedVirtualClock vc(0.01);
        double t0 = monotonicMs();
        sleepMs(15000);
        double t1 = monotonicMs();
        EXPECT_GE(t1 - t0, 15000.0);
        EXPECT_LT(t1 - t0, 15000.1);
        EXPECT_EQ(&currentClock(), &*vc);
    }
    EXPECT_EQ(&currentClock(), &realClock());
    EXPECT_LT(realClock().monotonicMs() - realStart, 1000.0);
}

TEST(VirtualClock, PollingLoopWithoutSleepReachesTimeout)
{
    // At 0.5 ms a reading, 2000 ms takes about 4000 polls, well inside the two bounds.
    ScopedVirtualClock vc(0.5);
    double start = monotonicMs();
    long polls = 0;
    while (monotonicMs() - start < 2000.0)
        ++polls;
    EXPECT_GT(polls, 100);
    EXPECT_LT(polls, 10000);

    // A sleep of 0 also moves time on.
    double before = vc->peekMs();
    sleepMs(0);
    EXPECT_GT(vc->peekMs(), before);
}

TEST(VirtualClock, CounterFollowsVirtualTime)
{
    ScopedVirtualClock vc(0.001);
    uint64_t c0 = counter();
    sleepMs(10000);
    uint64_t c1 = counter();
    double ms = double(c1 - c0) * 1000.0 / double(counterFrequency());
    EXPECT_NEAR(ms, 10000.0, 0.1);
}

TEST(VirtualClock, SettableLocalTimeRollsOver)
{
    // A step of 0.0 keeps the milliseconds exact: 23:59:59.500 plus 600 ms is 00:00:00.100, and
    // 2024 is a leap year, so the day is 29 February.
    ScopedVirtualClock vc(0.0);
    vc->setLocalTime({2024, 2, 28, 23, 59, 59, 500});
    sleepMs(600);
    LocalTime t = localTime();
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.month, 2);
    EXPECT_EQ(t.day, 29);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(t.second, 0);
    EXPECT_EQ(t.millisecond, 100);
    vc->setLocalTime({2023, 12, 31, 23, 59, 59, 0});
    sleepMs(1000);
    t = localTime();
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 1);
}

TEST(RealClock, IsMonotonicAndSleeps)
{
    Clock &c = realClock();
    double t0 = c.monotonicMs();
    c.sleepMs(5);
    double t1 = c.monotonicMs();
    EXPECT_GE(t1 - t0, 4.5);
    LocalTime t = c.localTime();
    EXPECT_GE(t.year, 2020);
}

}  // namespace
