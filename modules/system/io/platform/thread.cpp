#include "platform/thread.h"

#include <atomic>
#include <system_error>
#include <thread>

namespace kvx::platform {

struct Thread::State {
    std::thread thread;
    // Set by the new thread itself before its body runs: the std::thread member is assigned
    // only after the body may already have started, so it cannot tell the body where it runs.
    std::atomic<std::thread::id> id{};
    Event ended{true, true};
};

Thread::Thread() : m_state(new State) {}

Thread::~Thread()
{
    // A thread that owns its own Thread object cannot join itself; it runs on to its end.
    if (m_state->thread.joinable() && isCurrent())
        m_state->thread.detach();
    join();
}

bool Thread::start(std::function<void()> body)
{
    if (m_state->thread.joinable() || !body)
        return false;
    m_state->ended.reset();
    Event *ended = &m_state->ended;
    std::atomic<std::thread::id> *id = &m_state->id;
    id->store(std::thread::id());
    try {
        m_state->thread = std::thread([body = std::move(body), ended, id] {
            id->store(std::this_thread::get_id());
            body();
            ended->set();
        });
    } catch (const std::system_error &) {
        m_state->ended.set();
        return false;
    }
    return true;
}

bool Thread::running() const { return m_state->thread.joinable() && !m_state->ended.isSet(); }

bool Thread::waitEnded(double ms) { return m_state->ended.wait(ms); }

void Thread::join()
{
    if (m_state->thread.joinable() && !isCurrent()) {
        m_state->thread.join();
        m_state->id.store(std::thread::id());  // a later thread may be given the same id
    }
}

bool Thread::joinable() const { return m_state->thread.joinable(); }

bool Thread::isCurrent() const { return m_state->id.load() == std::this_thread::get_id(); }

}  // namespace kvx::platform
