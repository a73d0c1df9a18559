#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <mutex>

namespace kvx::platform {

namespace {
std::atomic<Clock *> g_clock{nullptr};

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int daysInMonth(int y, int m)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return (m == 2 && isLeap(y)) ? 29 : days[m - 1];
}

// Adds whole milliseconds to a calendar time (forward only).
LocalTime addMs(LocalTime t, uint64_t ms)
{
    uint64_t total = uint64_t(t.millisecond) + ms;
    t.millisecond = int(total % 1000);
    total = total / 1000 + uint64_t(t.second);
    t.second = int(total % 60);
    total = total / 60 + uint64_t(t.minute);
    t.minute = int(total % 60);
    total = total / 60 + uint64_t(t.hour);
    t.hour = int(total % 24);
    uint64_t days = total / 24;
    while (days > 0) {
        int left = daysInMonth(t.year, t.month) - t.day;
        if (days <= uint64_t(left)) {
            t.day += int(days);
            break;
        }
        days -= uint64_t(left) + 1;
        t.day = 1;
        if (++t.month > 12) {
            t.month = 1;
            ++t.year;
        }
    }
    return t;
}
}  // namespace

Clock &currentClock()
{
    Clock *c = g_clock.load(std::memory_order_acquire);
    return c ? *c : realClock();
}

void setClock(Clock *c) { g_clock.store(c, std::memory_order_release); }

struct VirtualClock::State {
    mutable std::mutex mutex;
    double nowMs = 0.0;
    double stepMs = 0.01;
    LocalTime base{2026, 1, 1, 12, 0, 0, 0};
    double baseAtMs = 0.0;
    double realWaitMs = 5.0;
};

VirtualClock::VirtualClock(double stepMs) : m_state(new State) { m_state->stepMs = stepMs; }

VirtualClock::~VirtualClock() { delete m_state; }

double VirtualClock::monotonicMs()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->nowMs += m_state->stepMs;
    return m_state->nowMs;
}

uint64_t VirtualClock::counter()
{
    // Microsecond ticks of the virtual time.
    return uint64_t(monotonicMs() * 1000.0);
}

uint64_t VirtualClock::counterFrequency() { return 1000000; }

LocalTime VirtualClock::localTime()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->nowMs += m_state->stepMs;
    double since = m_state->nowMs - m_state->baseAtMs;
    return addMs(m_state->base, since > 0 ? uint64_t(since) : 0);
}

void VirtualClock::sleepMs(double ms)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->nowMs += ms > 0 ? ms : m_state->stepMs;
}

bool VirtualClock::waitFor(std::condition_variable &cv, std::unique_lock<std::mutex> &lock,
                           double ms, const std::function<bool()> &ready)
{
    double slice;
    {
        std::lock_guard<std::mutex> guard(m_state->mutex);
        slice = m_state->realWaitMs;
    }
    bool ok = ready();
    if (!ok && ms > 0 && slice > 0)
        ok = cv.wait_for(lock, std::chrono::duration<double, std::milli>(ms < slice ? ms : slice),
                         ready);
    std::lock_guard<std::mutex> guard(m_state->mutex);
    m_state->nowMs += (ok || ms <= 0) ? m_state->stepMs : ms;
    return ok;
}

void VirtualClock::setRealWaitMs(double ms)
{
    std::lock_guard<std::mutex> guard(m_state->mutex);
    m_state->realWaitMs = ms;
}

void VirtualClock::advance(double ms)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (ms > 0)
        m_state->nowMs += ms;
}

double VirtualClock::peekMs() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->nowMs;
}

void VirtualClock::setLocalTime(const LocalTime &t)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->base = t;
    m_state->baseAtMs = m_state->nowMs;
}

void VirtualClock::setStep(double stepMs)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->stepMs = stepMs;
}

ScopedVirtualClock::ScopedVirtualClock(double stepMs) : m_clock(stepMs), m_previous(g_clock.load())
{
    setClock(&m_clock);
}

ScopedVirtualClock::~ScopedVirtualClock() { setClock(m_previous); }

}  // namespace kvx::platform
