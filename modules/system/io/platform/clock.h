#pragma once
// Platform clock: every wait, poll and time-out of the library goes through here, so tests can
// replace real time with a virtual clock that advances on sleeps and on every reading.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

// Marks the few C++ symbols the shared library exposes next to its C functions.
#ifndef KVX_PLATFORM_API
#define KVX_PLATFORM_API __attribute__((visibility("default")))
#endif

namespace kvx::platform {

// Local calendar time (the trace's HH:MM:SS, the image builder's time stamp).
struct LocalTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// A source of time. The real clock reads the OS; the virtual one is driven by the test.
class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic milliseconds since an arbitrary start, fractional.
    virtual double monotonicMs() = 0;
    // High-resolution counter and its ticks per second (never 0).
    virtual uint64_t counter() = 0;
    virtual uint64_t counterFrequency() = 0;
    virtual LocalTime localTime() = 0;
    virtual void sleepMs(double ms) = 0;
    // Waits on a condition (its lock held) until ready() holds or ms have passed; true when
    // ready. The real clock waits that long; a virtual clock moves its time instead.
    // Defined here so the class keeps no key function (its type stays the same in every
    // binary that loads the library).
    virtual bool waitFor(std::condition_variable &cv, std::unique_lock<std::mutex> &lock, double ms,
                         const std::function<bool()> &ready)
    {
        if (ready())
            return true;
        if (ms <= 0)
            return false;
        return cv.wait_for(lock, std::chrono::duration<double, std::milli>(ms), ready);
    }
};

// The clock in force (the real one unless a test installed another). Visible from the shared
// library, so that simulated devices in a program that loads it run on the library's clock.
KVX_PLATFORM_API Clock &currentClock();
// Installs a clock for the whole process; null restores the real clock. The caller keeps
// ownership and must keep it alive while installed.
void setClock(Clock *c);
Clock &realClock();

// Shorthands for the clock in force.
inline double monotonicMs() { return currentClock().monotonicMs(); }
inline uint64_t counter() { return currentClock().counter(); }
inline uint64_t counterFrequency() { return currentClock().counterFrequency(); }
inline LocalTime localTime() { return currentClock().localTime(); }
inline void sleepMs(double ms) { currentClock().sleepMs(ms); }
inline bool waitFor(std::condition_variable &cv, std::unique_lock<std::mutex> &lock, double ms,
                    const std::function<bool()> &ready)
{
    return currentClock().waitFor(cv, lock, ms, ready);
}

// Test clock: time moves only when asked. A sleep advances it by the time asked; every reading
// and every sleep of 0 advances it by a small fixed step, so loops that poll without sleeping
// still reach their time-out. Thread-safe.
class VirtualClock : public Clock {
public:
    explicit VirtualClock(double stepMs = 0.01);
    ~VirtualClock() override;
    double monotonicMs() override;
    uint64_t counter() override;
    uint64_t counterFrequency() override;
    LocalTime localTime() override;
    void sleepMs(double ms) override;
    // Waits in real time at most the real-wait slice for ready(); when it holds the time moves by
    // the small step, else by the time asked. Threads that work in real time (a receive thread,
    // a thread that is ending) thus still get through, and a time-out costs no more than the slice.
    bool waitFor(std::condition_variable &cv, std::unique_lock<std::mutex> &lock, double ms,
                 const std::function<bool()> &ready) override;

    // Advances the time without a sleep.
    void advance(double ms);
    // The current virtual time without advancing it.
    double peekMs() const;
    // Sets the wall-clock time that corresponds to the current virtual time.
    void setLocalTime(const LocalTime &t);
    void setStep(double stepMs);
    // The most real time a timed wait spends (default 5 ms).
    void setRealWaitMs(double ms);

private:
    struct State;
    State *m_state;
};

// Installs a VirtualClock for a scope and restores the previous clock afterwards.
class ScopedVirtualClock {
public:
    explicit ScopedVirtualClock(double stepMs = 0.01);
    ~ScopedVirtualClock();
    VirtualClock &operator*() { return m_clock; }
    VirtualClock *operator->() { return &m_clock; }
    ScopedVirtualClock(const ScopedVirtualClock &) = delete;
    ScopedVirtualClock &operator=(const ScopedVirtualClock &) = delete;

private:
    VirtualClock m_clock;
    Clock *m_previous;
};

}  // namespace kvx::platform
