/*
 * Stands in for serial ports by offering simulated COM numbers to the platform layer through one
 * registered provider. A SimSerialDevice is the test's side: it feeds bytes, sets lines, errors
 * and knobs, and reads back what happened. Opening its number yields a Handle, the side the code
 * under test uses. Both share one State, whose mutex guards the data and whose condition variable
 * wakes waiting calls. The Handle's steps pass through State::act(), where a knob can block them
 * or force another outcome before the simulated behaviour runs.
 */
#include "sim/sim_serial.h"

#include <algorithm>
#include <deque>
#include <map>

#include "platform/clock.h"

using namespace kvx::platform;

// Owned jointly by the SimSerialDevice and the open Handle, so a Handle stays usable after the
// test's object is gone. Whoever changes something a wait looks at must notify changed, or the
// waiting call sleeps on.
struct SimSerialDevice::State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    unsigned number = 0;
    bool open = false;
    // Stays set once cancelWaits() has run, so later waits return at once too; the next successful
    // open clears it.
    bool cancelled = false;
    int opens = 0;
    bool hungUp = false;
    uint32_t hangCode = 5;
    // Received data in the portions it was fed in; a read never joins two of them.
    std::deque<std::string> pieces;
    std::vector<std::string> writes;
    uint32_t modem = 0;
    uint32_t errors = 0;
    bool errorEvent = false;
    uint32_t errorLastError = 0;
    bool errorsKnown = true;
    uint32_t outQueue = 0;
    bool dtr = false, rts = false, brk = false;
    std::vector<LineChange> changes;
    std::function<void(char, bool)> hook;
    std::function<void(const std::string &)> writeHook;
    SerialDcb dcb;
    uint32_t mask = 0;
    std::vector<uint32_t> purges, escapes;
    Knob knobs[StepCount];
    int calls[StepCount] = {};

    enum class Act { Normal, Fail, Pend, Zero, Empty };

    // Applies the step's knob; the lock is held.
    Act act(std::unique_lock<std::mutex> &lock, Step step)
    {
        // Counted before the block, so a test can see through calls() that a step has arrived and
        // is being held.
        ++calls[step];
        // The wait gives up the lock, so the test can still feed, inspect or release the device
        // meanwhile.
        changed.wait(lock, [&] { return !knobs[step].block; });
        Knob &k = knobs[step];
        // The counters are used up in a fixed order: after, fail, pend, zero, empty. With after 1
        // and fail 2 the calls go Normal, Fail, Fail, then Normal from there on.
        if (k.after > 0) {
            --k.after;
            setSerialLastError(0);
            return Act::Normal;
        }
        if (k.fail > 0) {
            --k.fail;
            setSerialLastError(k.code);
            return Act::Fail;
        }
        if (k.pend > 0) {
            --k.pend;
            setSerialLastError(kSerialPending);
            return Act::Pend;
        }
        if (k.zero > 0) {
            --k.zero;
            setSerialLastError(0);
            return Act::Zero;
        }
        if (k.empty > 0) {
            --k.empty;
            setSerialLastError(0);
            return Act::Empty;
        }
        setSerialLastError(0);
        return Act::Normal;
    }

    // Moves a line; the hook runs without the lock.
    void setLine(std::unique_lock<std::mutex> &lock, bool &line, char name, bool level)
    {
        if (line == level)
            return;
        line = level;
        changes.push_back({monotonicMs(), name, level});
        // Copied under the lock, so replacing the hook meanwhile can't disturb the call; running
        // it unlocked lets it call the device's own methods without a deadlock.
        auto h = hook;
        lock.unlock();
        if (h)
            h(name, level);
        lock.lock();
    }

    // Serves from the first piece alone. With pieces "abc" and "de" a read of 10 gets 3 bytes and
    // the next gets 2; a read of 2 gets "ab" and leaves "c" at the front. An empty piece yields 0
    // bytes once and is then removed.
    uint32_t take(void *buffer, uint32_t n)
    {
        if (pieces.empty() || n == 0)
            return 0;
        std::string &front = pieces.front();
        const uint32_t count = uint32_t(std::min<size_t>(n, front.size()));
        std::copy(front.data(), front.data() + count, static_cast<char *>(buffer));
        front.erase(0, count);
        if (front.empty())
            pieces.pop_front();
        return count;
    }
};

namespace {

// The opened port as the platform layer sees it. Apart from waitingBytes(), which goes through
// status(), and cancelWaits(), its calls take the state's lock and let act() settle the outcome
// first.
class Handle : public SerialDevice {
public:
    explicit Handle(std::shared_ptr<SimSerialDevice::State> s) : m_s(std::move(s)) {}
    ~Handle() override
    {
        std::lock_guard<std::mutex> lock(m_s->mutex);
        // Frees the number for the next open, as just one Handle may be open at a time.
        m_s->open = false;
        m_s->changed.notify_all();
    }
    using Act = SimSerialDevice::State::Act;

    bool simple(SimSerialDevice::Step step)
    {
        std::unique_lock<std::mutex> lock(m_s->mutex);
        // Any outcome other than Fail counts as success for steps that have nothing to wait for or
        // transfer.
        return m_s->act(lock, step) != Act::Fail;
    }
    bool setEventMask(uint32_t mask) override
    {
        std::unique_lock<std::mutex> lock(m_s->mutex);
        if (m_s->act(lock, SimSerialDevice::SetMask) == Act::Fail)
            return false;
        m_s->mask = mask;
        return true;
    }
    bool setBufferSizes(uint32_t, uint32_t) override
    {
        return simple(SimSerialDevice::BufferSizes);
    }
    bool getState(SerialDcb *dcb) override
    {
        std::unique_lock<std::mutex> lock(m_s->mutex);
        if (m_s->act(lock, SimSerialDevice::GetState) == Act::Fail)
            return false;
        *dcb = m_s->dcb;
        return true;
    }
    bool setState(const SerialDcb &dcb) override
    {
        std::unique_lock<std::mutex> lock(m_s->mutex);
        if (m_s->act(lock, SimSerialDevice::SetState) == Act::Fail)
            return false;
        // Stored before the lines move, so a line hook that asks for state() already sees the new
        // settings.
        m_s->dcb = dcb;
        m_s->setLine(lock, m_s->dtr, 'D', dcb.dtrControl() != 0);
        // With an RTS control of 3 the line keeps its level; otherwise 0 drops it and any other
        // value raises it. DTR moves first, so its change is recorded before that of RTS.
        if (dcb.rtsControl() != 3)
            m_s->setLine(lock, m_s->rts, 'R', dcb.rtsControl() != 0);
        return true;
    }
    bool waitEvent(uint32_t *mask) override
    {
        *mask = 0;
        std::unique_lock<std::mutex> lock(m_s->mutex);
        switch (m_s->act(lock, SimSerialDevice::WaitEvent)) {
        case Act::Fail:
            return false;
        case Act::Pend:
        // Pend and Empty both look like a wait that ended without an event: success with a mask of
        // 0.
        case Act::Empty:
            return true;
        default:
            break;
        }
        auto rx = [&] { return (m_s->mask & SerialEvRxChar) && !m_s->pieces.empty(); };
        auto err = [&] { return (m_s->mask & SerialEvErr) && m_s->errorEvent; };
        // Cancelling comes before a hang-up, and a hang-up before data, so bytes still queued are
        // not reported once the device has hung up.
        m_s->changed.wait(lock, [&] { return m_s->cancelled || m_s->hungUp || rx() || err(); });
        if (m_s->cancelled)
            return true;
        if (m_s->hungUp) {
            setSerialLastError(m_s->hangCode);
            return false;
        }
        if (rx())
            *mask |= SerialEvRxChar;
        if (err()) {
            *mask |= SerialEvErr;
            // An error event is reported once, while received data is reported again on each call
            // until it has been read.
            m_s->errorEvent = false;
            setSerialLastError(m_s->errorLastError);
        }
        return true;
    }
    bool read(void *buffer, uint32_t n, uint32_t *got) override
    {
        *got = 0;
        std::unique_lock<std::mutex> lock(m_s->mutex);
        switch (m_s->act(lock, SimSerialDevice::Read)) {
        case Act::Fail:
        case Act::Pend:
            return false;
        case Act::Zero:
            return true;
        default:
            break;
        }
        if (m_s->hungUp) {
            setSerialLastError(m_s->hangCode);
            return false;
        }
        // Never waits for data: an empty queue fails with the pending code, and readPending() is
        // the call that blocks until something arrives.
        if (m_s->pieces.empty()) {
            setSerialLastError(kSerialPending);
            return false;
        }
        *got = m_s->take(buffer, n);
        return true;
    }
    bool readPending(void *buffer, uint32_t n, uint32_t *got) override
    {
        *got = 0;
        std::unique_lock<std::mutex> lock(m_s->mutex);
        switch (m_s->act(lock, SimSerialDevice::ReadPending)) {
        case Act::Fail:
            return false;
        case Act::Zero:
            return true;
        default:
            break;
        }
        m_s->changed.wait(lock,
                          [&] { return m_s->cancelled || m_s->hungUp || !m_s->pieces.empty(); });
        // A cancelled wait is a success with 0 bytes, so callers must not take 0 bytes for a
        // failure.
        if (m_s->cancelled)
            return true;
        if (m_s->hungUp) {
            setSerialLastError(m_s->hangCode);
            return false;
        }
        *got = m_s->take(buffer, n);
        return true;
    }
    // Common body of write() and writePending(), which differ in the knob they obey and in the
    // code a Pend outcome leaves. A write that goes through takes all n bytes as one entry; Zero
    // reports success with nothing written or recorded.
    bool writeStep(SimSerialDevice::Step step, const void *data, uint32_t n, uint32_t *written,
                   uint32_t pendingCode)
    {
        *written = 0;
        std::unique_lock<std::mutex> lock(m_s->mutex);
        switch (m_s->act(lock, step)) {
        case Act::Fail:
            return false;
        case Act::Pend:
            // Replaces the code act() has just set, because the two callers expect different ones.
            setSerialLastError(pendingCode);
            return false;
        case Act::Zero:
            return true;
        default:
            break;
        }
        if (m_s->hungUp) {
            setSerialLastError(m_s->hangCode);
            return false;
        }
        m_s->writes.emplace_back(static_cast<const char *>(data), n);
        *written = n;
        auto hook = m_s->writeHook;
        if (hook) {
            // The hook gets its own copy: while the lock is open, another write or clearWrites()
            // could move or destroy the entry.
            const std::string piece = m_s->writes.back();
            lock.unlock();
            hook(piece);
            // The hook may have made serial calls that left an error code behind.
            setSerialLastError(0);
        }
        return true;
    }
    bool write(const void *data, uint32_t n, uint32_t *written) override
    {
        return writeStep(SimSerialDevice::Write, data, n, written, kSerialPending);
    }
    bool waitWritable(double ms) override
    {
        bool ok;
        {
            std::unique_lock<std::mutex> lock(m_s->mutex);
            // The inner block ends before the sleep, so other threads can use the device while
            // this call sits out its time. Every outcome but Normal acts as a timeout.
            ok = m_s->act(lock, SimSerialDevice::WaitWritable) == Act::Normal && !m_s->cancelled;
        }
        if (!ok)
            sleepMs(ms);
        return ok;
    }
    bool writePending(const void *data, uint32_t n, uint32_t *written) override
    {
        return writeStep(SimSerialDevice::WritePending, data, n, written, kSerialIncomplete);
    }
    bool status(SerialStatus *st) override
    {
        std::unique_lock<std::mutex> lock(m_s->mutex);
        if (m_s->act(lock, SimSerialDevice::Status) == Act::Fail)
            return false;
        SerialStatus s;
        // Counts the first piece alone, which is what one read can get. With pieces of 3 and 5
        // bytes this is 3, whereas SimSerialDevice::waitingBytes() gives 8.
        s.inQueue = m_s->pieces.empty() ? 0 : uint32_t(m_s->pieces.front().size());
        s.outQueue = m_s->outQueue;
        s.errorsKnown = m_s->errorsKnown;
        s.errors = m_s->errorsKnown ? m_s->errors : 0;
        // Reading the errors clears them, so each is reported to a single call.
        m_s->errors = 0;
        *st = s;
        return true;
    }
    bool waitingBytes(uint32_t *count) override
    {
        SerialStatus st;
        // Goes through status(), so it obeys and counts under the Status knob and clears pending
        // errors as well.
        if (!status(&st))
            return false;
        *count = st.inQueue;
        return true;
    }
    bool purge(uint32_t flags) override
    {
        std::unique_lock<std::mutex> lock(m_s->mutex);
        // Recorded before the knob is applied, so failed purges appear in the list too; escape()
        // does the same.
        m_s->purges.push_back(flags);
        if (m_s->act(lock, SimSerialDevice::Purge) == Act::Fail)
            return false;
        // Either receive flag empties the whole queue; other flags are merely recorded.
        if (flags & (PurgeRxClear | PurgeRxAbort))
            m_s->pieces.clear();
        return true;
    }
    bool escape(uint32_t function) override
    {
        std::unique_lock<std::mutex> lock(m_s->mutex);
        m_s->escapes.push_back(function);
        if (m_s->act(lock, SimSerialDevice::Escape) == Act::Fail)
            return false;
        switch (function) {
        case LineSetRts:
            m_s->setLine(lock, m_s->rts, 'R', true);
            break;
        case LineClrRts:
            m_s->setLine(lock, m_s->rts, 'R', false);
            break;
        case LineSetDtr:
            m_s->setLine(lock, m_s->dtr, 'D', true);
            break;
        case LineClrDtr:
            m_s->setLine(lock, m_s->dtr, 'D', false);
            break;
        case LineSetBreak:
            m_s->setLine(lock, m_s->brk, 'B', true);
            break;
        case LineClrBreak:
            m_s->setLine(lock, m_s->brk, 'B', false);
            break;
        default:
            setSerialLastError(87);
            return false;
        }
        // A line hook may have changed the last error while the lock was open.
        setSerialLastError(0);
        return true;
    }
    bool modemStatus(uint32_t *status) override
    {
        std::unique_lock<std::mutex> lock(m_s->mutex);
        if (m_s->act(lock, SimSerialDevice::ModemStatus) == Act::Fail)
            return false;
        *status = m_s->modem;
        return true;
    }
    void cancelWaits() override
    {
        std::lock_guard<std::mutex> lock(m_s->mutex);
        // Ends waits for events and data. A step held by a knob's block keeps waiting, since act()
        // looks at the block alone.
        m_s->cancelled = true;
        m_s->changed.notify_all();
    }

private:
    std::shared_ptr<SimSerialDevice::State> m_s;
};

// The provider of every simulated serial device, registered once.
class Provider : public SerialProvider {
public:
    std::vector<unsigned> comNumbers() override
    {
        std::lock_guard<std::mutex> guard(mutex);
        std::vector<unsigned> numbers;
        for (const auto &e : devices)
            numbers.push_back(e.first);
        return numbers;
    }
    std::unique_ptr<SerialDevice> open(unsigned number) override
    {
        std::shared_ptr<SimSerialDevice::State> s;
        {
            // The map's lock covers the lookup only. The Open step below may block on its knob,
            // and other devices must still be found and opened meanwhile.
            std::lock_guard<std::mutex> guard(mutex);
            auto it = devices.find(number);
            if (it != devices.end())
                s = it->second.lock();
        }
        // The map holds weak pointers, so a number is unknown both when it was never registered
        // and when its device has gone.
        if (!s) {
            setSerialLastError(2);
            return nullptr;
        }
        std::unique_lock<std::mutex> lock(s->mutex);
        if (s->act(lock, SimSerialDevice::Open) == SimSerialDevice::State::Act::Fail)
            return nullptr;
        if (s->open) {
            setSerialLastError(16);  // busy: one open at a time
            return nullptr;
        }
        s->open = true;
        // The cancelled flag is all that is reset: queued pieces, event mask, line levels and a
        // hang-up carry over from the previous open.
        s->cancelled = false;
        // Counts successful opens; calls(Open) also includes the failed tries.
        ++s->opens;
        setSerialLastError(0);
        return std::make_unique<Handle>(s);
    }
    std::mutex mutex;
    std::map<unsigned, std::weak_ptr<SimSerialDevice::State>> devices;
};

std::shared_ptr<Provider> provider()
{
    // The static initialiser runs once even with several threads. The pointer is never deleted, so
    // devices destroyed late at program exit still find the provider.
    static std::shared_ptr<Provider> *p = [] {
        auto *made = new std::shared_ptr<Provider>(std::make_shared<Provider>());
        addSerialProvider(*made);
        return made;
    }();
    return *p;
}

}  // namespace

// Keep one live device per number: registering overwrites the entry, and the destructor erases it
// by number.
SimSerialDevice::SimSerialDevice(unsigned comNumber) : m_state(std::make_shared<State>())
{
    m_state->number = comNumber;
    auto p = provider();
    std::lock_guard<std::mutex> guard(p->mutex);
    p->devices[comNumber] = m_state;
}

SimSerialDevice::~SimSerialDevice()
{
    {
        auto p = provider();
        std::lock_guard<std::mutex> guard(p->mutex);
        // Unregistered first, so no new open can find the device. The map's lock is dropped before
        // the state's is taken; the two are never held together.
        p->devices.erase(m_state->number);
    }
    std::lock_guard<std::mutex> lock(m_state->mutex);
    for (Knob &k : m_state->knobs)
        k.block = false;
    m_state->changed.notify_all();
}

unsigned SimSerialDevice::comNumber() const { return m_state->number; }

// Cuts bytes into the given sizes and queues any rest as one more piece: "abcdef" with {2, 3}
// becomes "ab", "cde" and "f". Without sizes it stays whole, and a size past the end takes what is
// left.
void SimSerialDevice::feed(const std::string &bytes, const std::vector<size_t> &pieces)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    size_t at = 0;
    for (size_t size : pieces) {
        if (at >= bytes.size())
            break;
        m_state->pieces.push_back(bytes.substr(at, size));
        at += size;
    }
    if (at < bytes.size())
        m_state->pieces.push_back(bytes.substr(at));
    m_state->changed.notify_all();
}

std::vector<std::string> SimSerialDevice::writes() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->writes;
}

std::string SimSerialDevice::written() const
{
    std::string all;
    // writes() takes the lock and returns a copy, so this method must not lock as well: the mutex
    // is not recursive.
    for (const auto &w : writes())
        all += w;
    return all;
}

void SimSerialDevice::clearWrites()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->writes.clear();
}

void SimSerialDevice::setModemLine(uint32_t bit, bool on)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->modem = on ? (m_state->modem | bit) : (m_state->modem & ~bit);
}

void SimSerialDevice::raiseErrors(uint32_t word, bool event, uint32_t lastError)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // Error bits pile up until status() reads them, and a raised event stays until waitEvent()
    // reports it, but the last error is that of the latest call.
    m_state->errors |= word;
    m_state->errorEvent = m_state->errorEvent || event;
    m_state->errorLastError = lastError;
    m_state->changed.notify_all();
}

void SimSerialDevice::setErrorsKnown(bool known)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->errorsKnown = known;
}

void SimSerialDevice::setOutQueue(uint32_t bytes)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // A set value that status() reports; writes neither add to it nor drain it.
    m_state->outQueue = bytes;
}

void SimSerialDevice::hangUp(uint32_t code)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // From here on reads, writes and event waits that reach the hang-up check fail with this code,
    // even with bytes still queued.
    m_state->hungUp = true;
    m_state->hangCode = code;
    m_state->changed.notify_all();
}

bool SimSerialDevice::dtr() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->dtr;
}

bool SimSerialDevice::rts() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->rts;
}

bool SimSerialDevice::breakOn() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->brk;
}

std::vector<SimSerialDevice::LineChange> SimSerialDevice::lineChanges() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->changes;
}

void SimSerialDevice::setLineChangeHook(std::function<void(char, bool)> hook)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->hook = std::move(hook);
}

void SimSerialDevice::setWriteHook(std::function<void(const std::string &)> hook)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->writeHook = std::move(hook);
}

bool SimSerialDevice::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->open;
}

int SimSerialDevice::opens() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->opens;
}

SerialDcb SimSerialDevice::state() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->dcb;
}

void SimSerialDevice::setDeviceState(const SerialDcb &dcb)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // Replaces the settings behind the Handle's back: unlike setState() it moves no line, records
    // no change and calls no hook.
    m_state->dcb = dcb;
}

uint32_t SimSerialDevice::eventMask() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->mask;
}

std::vector<uint32_t> SimSerialDevice::purges() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->purges;
}

std::vector<uint32_t> SimSerialDevice::escapes() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->escapes;
}

size_t SimSerialDevice::waitingBytes() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    size_t n = 0;
    for (const auto &p : m_state->pieces)
        n += p.size();
    return n;
}

void SimSerialDevice::setKnob(Step step, const Knob &knob)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // Replaces the whole knob, with whatever counts were left in it. The wake-up matters when the
    // new knob no longer blocks.
    m_state->knobs[step] = knob;
    m_state->changed.notify_all();
}

SimSerialDevice::Knob SimSerialDevice::knob(Step step) const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // The counts are those still left, since act() counts them down in place.
    return m_state->knobs[step];
}

void SimSerialDevice::release(Step step)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // Ends the block alone; the step then goes on with the knob's remaining counts, so a held call
    // can still be made to fail.
    m_state->knobs[step].block = false;
    m_state->changed.notify_all();
}

int SimSerialDevice::calls(Step step) const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->calls[step];
}
