#pragma once
// Events in the manner of the serial driver's design: manual-reset ones stay set until reset,
// auto-reset ones release one waiter and clear themselves. A wait may cover two events. Timed
// waits go through the platform clock.
#include <atomic>

namespace kvx::platform {

class Event {
public:
    explicit Event(bool manualReset, bool signalled = false);
    Event(const Event &) = delete;
    Event &operator=(const Event &) = delete;

    void set();
    void reset();
    bool isSet() const;
    // Waits until the event is set; ms < 0 waits without limit. True when it was set (an
    // auto-reset event is then clear again), false on time-out.
    bool wait(double ms = -1);

private:
    friend int waitAny(Event &a, Event &b, double ms);
    bool takeLocked();

    const bool m_manual;
    std::atomic<bool> m_set;
};

// Waits for either event: 0 when a is set (a is looked at first), 1 for b, -1 on time-out.
int waitAny(Event &a, Event &b, double ms = -1);

}  // namespace kvx::platform
