#pragma once
// A thread that signals its end, so an owner can wait for it in real time (bounded by the
// platform clock) and join it without hanging on one that is still busy.
#include <functional>
#include <memory>

#include "platform/event.h"

namespace kvx::platform {

class Thread {
public:
    Thread();
    // Joins a thread that was started and not joined yet.
    ~Thread();
    Thread(const Thread &) = delete;
    Thread &operator=(const Thread &) = delete;

    // Starts the body on a new thread; false when no thread could be started (or one started
    // here has not been joined yet).
    bool start(std::function<void()> body);
    // Started and its body has not returned yet.
    bool running() const;
    // Waits up to ms (through the clock) for the body to return; true when it has.
    bool waitEnded(double ms);
    // Waits without limit for the end and releases the thread; nothing when none was started.
    // A thread never joins itself: called from the thread's own body it does nothing.
    void join();
    bool joinable() const;
    // True on the thread started here.
    bool isCurrent() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace kvx::platform
