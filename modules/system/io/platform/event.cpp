#include "platform/event.h"

#include <condition_variable>
#include <mutex>

#include "platform/clock.h"

namespace kvx::platform {

namespace {
// All events share one lock and one condition: a wait on two events needs both under one lock,
// and events are few. Never destroyed, so events of objects that outlive static destruction work.
struct EventHub {
    std::mutex mutex;
    std::condition_variable changed;
};
EventHub &hub()
{
    static EventHub *h = new EventHub;
    return *h;
}
}  // namespace

Event::Event(bool manualReset, bool signalled) : m_manual(manualReset), m_set(signalled) {}

void Event::set()
{
    EventHub &h = hub();
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        m_set = true;
    }
    h.changed.notify_all();
}

void Event::reset()
{
    std::lock_guard<std::mutex> lock(hub().mutex);
    m_set = false;
}

bool Event::isSet() const { return m_set; }

bool Event::takeLocked()
{
    if (!m_set)
        return false;
    if (!m_manual)
        m_set = false;
    return true;
}

bool Event::wait(double ms)
{
    EventHub &h = hub();
    std::unique_lock<std::mutex> lock(h.mutex);
    if (ms < 0) {
        h.changed.wait(lock, [this] { return m_set.load(); });
        return takeLocked();
    }
    if (!waitFor(h.changed, lock, ms, [this] { return m_set.load(); }))
        return false;
    return takeLocked();
}

int waitAny(Event &a, Event &b, double ms)
{
    EventHub &h = hub();
    std::unique_lock<std::mutex> lock(h.mutex);
    auto ready = [&] { return a.m_set.load() || b.m_set.load(); };
    if (ms < 0)
        h.changed.wait(lock, ready);
    else if (!waitFor(h.changed, lock, ms, ready))
        return -1;
    if (a.takeLocked())
        return 0;
    return b.takeLocked() ? 1 : -1;
}

}  // namespace kvx::platform
