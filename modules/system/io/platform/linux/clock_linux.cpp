// Real clock on Linux: CLOCK_MONOTONIC for intervals, localtime_r for the time of day.
#include "platform/clock.h"

#include <ctime>
#include <cerrno>

namespace kvx::platform {

namespace {
class LinuxClock : public Clock {
public:
    double monotonicMs() override
    {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // 2 s and 500000000 ns give 2500.0.
        return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
    }
    uint64_t counter() override
    {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // Whole nanoseconds in an integer, in step with the rate counterFrequency reports; change
        // both together.
        return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
    }
    uint64_t counterFrequency() override { return 1000000000ull; }
    LocalTime localTime() override
    {
        timespec ts;
        // Wall-clock time jumps when the system time is set, so intervals must come from the
        // monotonic readings.
        clock_gettime(CLOCK_REALTIME, &ts);
        tm parts{};
        time_t secs = ts.tv_sec;
        localtime_r(&secs, &parts);
        LocalTime t;
        t.year = parts.tm_year + 1900;
        t.month = parts.tm_mon + 1;
        t.day = parts.tm_mday;
        t.hour = parts.tm_hour;
        t.minute = parts.tm_min;
        t.second = parts.tm_sec;
        t.millisecond = int(ts.tv_nsec / 1000000);
        return t;
    }
    void sleepMs(double ms) override
    {
        // Negative times stop here, since nanosleep rejects a negative tv_nsec.
        if (ms <= 0) {
            sched_yield_compat();
            return;
        }
        timespec req;
        req.tv_sec = time_t(ms / 1000.0);
        // What is left after the whole seconds: 1500.25 ms gives tv_sec 1 and tv_nsec 500250000.
        req.tv_nsec = long((ms - double(req.tv_sec) * 1000.0) * 1e6);
        // An interrupted nanosleep stores the unslept time in req, so the next round sleeps only
        // the rest.
        while (nanosleep(&req, &req) != 0 && errno == EINTR) {
        }
    }

private:
    static void sched_yield_compat()
    {
        timespec req{0, 0};
        nanosleep(&req, nullptr);
    }
};
}  // namespace

Clock &realClock()
{
    // Never destroyed: threads may still read the clock while the process exits.
    static Clock *c = new LinuxClock;
    return *c;
}

}  // namespace kvx::platform
