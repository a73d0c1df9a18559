/*
 * Checks events, waits on two events, threads and timed condition waits against both clocks. Under
 * a virtual clock a timeout passes without real waiting; where another thread has to act, the real
 * clock is used with generous limits. The thread test switches between the two for a single step.
 */
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace kvx::platform;

namespace {

TEST(Event, ManualStaysSetAutoReleasesOneWait)
{
    ScopedVirtualClock vc;
    Event manual(true), automatic(false);
    manual.set();
    automatic.set();
    EXPECT_TRUE(manual.wait(0));
    EXPECT_TRUE(manual.wait(0));
    EXPECT_TRUE(automatic.wait(0));
    EXPECT_FALSE(automatic.wait(0));
    manual.reset();
    EXPECT_FALSE(manual.isSet());
    EXPECT_FALSE(manual.wait(10));
}

TEST(Event, WaitOnTwoNamesTheFirstSetAndTimesOutOnTheClock)
{
    ScopedVirtualClock vc;
    Event a(true), b(false);
    const double start = vc->peekMs();
    // With neither event set the result is -1; otherwise it is the index, 0 for a and 1 for b.
    EXPECT_EQ(waitAny(a, b, 250), -1);
    EXPECT_GE(vc->peekMs() - start, 250.0);
    b.set();
    EXPECT_EQ(waitAny(a, b, 250), 1);
    EXPECT_FALSE(b.isSet());  // auto-reset: taken by the wait
    a.set();
    b.set();
    EXPECT_EQ(waitAny(a, b, 250), 0);
    // With both set, a wins, and b keeps its signal because the wait took nothing from it.
    EXPECT_TRUE(b.isSet());
}

TEST(Event, TimedWaitEndsEarlyWhenSetFromAnotherThread)
{
    Event e(true);
    const double start = monotonicMs();
    std::thread setter([&] {
        sleepMs(20);
        e.set();
    });
    // The 60000 ms are only a backstop; an elapsed time under 30000 ms shows that the set ended
    // the wait.
    EXPECT_TRUE(e.wait(60000));
    EXPECT_LT(monotonicMs() - start, 30000.0);
    setter.join();
}

TEST(Thread, SignalsItsEndAndJoins)
{
    Thread t;
    EXPECT_FALSE(t.running());
    // Holds the body in its wait, so that the refused second start and the unfinished wait are
    // tested while the thread surely runs.
    Event release(true);
    std::atomic<bool> wasCurrent{false};
    ASSERT_TRUE(t.start([&] {
        wasCurrent = t.isCurrent();
        release.wait();
    }));
    EXPECT_FALSE(t.start([] {}));  // one body at a time
    EXPECT_TRUE(t.running());
    {
        ScopedVirtualClock vc;
        EXPECT_FALSE(t.waitEnded(100));  // the virtual clock bounds the wait
    }
    release.set();
    EXPECT_TRUE(t.waitEnded(60000));
    EXPECT_FALSE(t.running());
    t.join();
    EXPECT_TRUE(wasCurrent);
    EXPECT_FALSE(t.isCurrent());
    ASSERT_TRUE(t.start([] {}));  // joined: it starts again
    t.join();
}

TEST(VirtualClock, TimedConditionWaitMovesByTheTimeAsked)
{
    ScopedVirtualClock vc;
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lock(m);
    const double realStart = realClock().monotonicMs();
    const double start = vc->peekMs();
    // The false predicate uses up the full 15000 ms; the true one below returns at once, so the
    // total stays under 15001 ms.
    EXPECT_FALSE(waitFor(cv, lock, 15000, [] { return false; }));
    EXPECT_GE(vc->peekMs() - start, 15000.0);
    EXPECT_TRUE(waitFor(cv, lock, 15000, [] { return true; }));
    EXPECT_LT(vc->peekMs() - start, 15001.0);
    EXPECT_LT(realClock().monotonicMs() - realStart, 5000.0);
}

}  // namespace
