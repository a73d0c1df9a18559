#include "sim/fake_port.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"

FakePort::FakePort() { m_channels[Main].enabled = true; }

FakePort::~FakePort() = default;

void FakePort::enableIoLog()
{
    if (throwOnEnableIoLog)
        throw "io log refused";
    ioLog = true;
}

void FakePort::disableIoLog() { ioLog = false; }

bool FakePort::open()
{
    m_isOpen = !failOpen;
    return m_isOpen;
}

int FakePort::portNames(std::vector<std::string> &names)
{
    names = listedPortNames;
    return int(names.size());
}

bool FakePort::close()
{
    ++closeCalls;
    m_isOpen = false;
    return true;
}

void FakePort::arrive(Channel &c)
{
    const double now = kvx::platform::monotonicMs();
    // Pending pieces are kept in time order (see schedule), so the due ones are at the front.
    size_t n = 0;
    while (n < c.pending.size() && c.pending[n].dueMs <= now) {
        c.rx += c.pending[n].bytes;
        ++n;
    }
    c.pending.erase(c.pending.begin(), c.pending.begin() + long(n));
}

void FakePort::schedule(Channel &c, const std::string &bytes, double dueMs)
{
    auto at = std::upper_bound(c.pending.begin(), c.pending.end(), dueMs,
                               [](double due, const Channel::Pending &p) { return due < p.dueMs; });
    c.pending.insert(at, Channel::Pending{bytes, dueMs});
}

int FakePort::readChannel(int id, char *buffer, uint32_t length)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    Channel &c = m_channels[id];
    if (!c.enabled)
        return 0;
    ++c.readCalls;
    uint32_t cap = c.maxRead;
    if (!c.readResults.empty()) {
        const int forced = c.readResults.front();
        c.readResults.pop_front();
        if (forced < 0)
            return forced;
        cap = std::min<uint32_t>(cap, uint32_t(forced));
    }
    int n = 0;
    if (m_paused) {
        // Held back: nothing is handed out, nothing is taken.
    } else if (onRead) {
        n = onRead(id, buffer, std::min(length, cap));
    } else {
        arrive(c);
        n = int(std::min<uint32_t>(length, std::min<uint32_t>(cap, uint32_t(c.rx.size()))));
        if (n && buffer)
            std::memcpy(buffer, c.rx.data(), size_t(n));
        c.rx.erase(0, size_t(n));
    }
    if (recordReads)
        m_events.push_back({Event::Read, id, n > 0 && buffer ? std::string(buffer, size_t(n)) : "",
                            kvx::platform::monotonicMs()});
    return n;
}

int FakePort::writeChannel(int id, const char *buffer, uint32_t length)
{
    std::function<void(int, const std::string &)> hook;
    std::string taken;
    int result;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        Channel &c = m_channels[id];
        if (!c.enabled)
            return 0;
        result = int(length);
        if (!c.writeResults.empty()) {
            result = c.writeResults.front();
            c.writeResults.pop_front();
        }
        const uint32_t accepted = result > 0 ? std::min<uint32_t>(uint32_t(result), length) : 0;
        taken.assign(buffer, accepted);
        c.writes.push_back(taken);
        m_events.push_back({Event::Write, id, taken, kvx::platform::monotonicMs()});
        if (!c.replies.empty()) {
            Reply r = c.replies.front();
            c.replies.pop_front();
            if (!r.never) {
                const double now = kvx::platform::monotonicMs();
                size_t from = 0;
                double at = now + r.delayMs;
                std::vector<size_t> cuts = r.splitAt;
                cuts.push_back(r.bytes.size());
                for (size_t cut : cuts) {
                    cut = std::min(cut, r.bytes.size());
                    if (cut <= from)
                        continue;
                    schedule(c, r.bytes.substr(from, cut - from), at);
                    from = cut;
                    at += r.gapMs;
                }
            }
        }
        hook = onWrite;
    }
    if (hook && !taken.empty())
        hook(id, taken);
    return result;
}

int FakePort::read(char *buffer, uint32_t length) { return readChannel(Main, buffer, length); }
int FakePort::write(const char *buffer, uint32_t length)
{
    return writeChannel(Main, buffer, length);
}
int FakePort::extraRead(char *buffer, uint32_t length)
{
    return readChannel(Extra, buffer, length);
}
int FakePort::extraWrite(const char *buffer, uint32_t length)
{
    return writeChannel(Extra, buffer, length);
}
int FakePort::extraI2CRead(char *buffer, uint32_t length)
{
    return readChannel(ExtraI2C, buffer, length);
}
int FakePort::extraI2CWrite(const char *buffer, uint32_t length)
{
    return writeChannel(ExtraI2C, buffer, length);
}

int FakePort::writeAndRead(const char *request, uint32_t requestLength, char *reply,
                           uint32_t replyLength)
{
    std::function<int(const std::string &, char *, uint32_t)> hook;
    std::string taken;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        hook = onWriteAndRead;
        if (!hook)
            return 0;
        if (request && requestLength)
            taken.assign(request, requestLength);
        m_channels[Main].writes.push_back(taken);
    }
    return hook(taken, reply, replyLength);
}

void FakePort::purge(unsigned flags)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    purges.push_back(flags);
    if (onPurge)
        onPurge(flags);
    if (flags & 1) {
        // Drops what has arrived; bytes still under way arrive later, like a late reply.
        for (Channel &c : m_channels) {
            arrive(c);
            c.rx.clear();
        }
    }
}

void FakePort::setSettings(const AArray &table)
{
    std::function<void(const AArray &)> hook;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        settingsCalls.push_back(table);
        settingsTimesMs.push_back(kvx::platform::monotonicMs());
        CPort::setSettings(table);
        hook = onSettings;
    }
    if (hook)
        hook(table);
}

bool FakePort::rtsSetting(const AArray &table, bool *on)
{
    if (table.hasKey("rts")) {
        *on = table.get("rts").toBool();
        return true;
    }
    const AArray::Value group = table.get("serialport");
    if (group.isTable() && group.m_table && group.m_table->hasKey("rts")) {
        *on = group.m_table->get("rts").toBool();
        return true;
    }
    return false;
}

AArray FakePort::settings()
{
    std::function<void(AArray &)> hook;
    AArray table;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        table = CPort::settings();
        hook = onSettingsRead;
    }
    if (hook)
        hook(table);
    return table;
}

void FakePort::deliver(const std::string &bytes, double delayMs, int channel)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    schedule(m_channels[channel], bytes, kvx::platform::monotonicMs() + delayMs);
}

void FakePort::queueReply(const Reply &reply, int channel)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_channels[channel].replies.push_back(reply);
}

void FakePort::queueReply(const std::string &bytes, int channel)
{
    Reply r;
    r.bytes = bytes;
    queueReply(r, channel);
}

std::string FakePort::written(int id) const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::string all;
    for (const std::string &w : m_channels[id].writes)
        all += w;
    return all;
}

void FakePort::clearWrites()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (Channel &c : m_channels)
        c.writes.clear();
    m_events.clear();
}

void FakePort::waitForData(unsigned milliseconds)
{
    double wait = double(milliseconds);
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        Channel &c = m_channels[Main];
        // A peer that answers reads itself may have bytes at any time.
        if (onRead)
            return;
        if (!m_paused) {
            arrive(c);
            if (!c.rx.empty())
                return;
            if (!c.pending.empty())
                wait = std::min(wait, c.pending.front().dueMs - kvx::platform::monotonicMs());
        }
    }
    if (wait > 0)
        kvx::platform::sleepMs(wait);
}

void FakePort::pause(bool on)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_paused = on;
    m_events.push_back(
        {on ? Event::Pause : Event::Release, Main, "", kvx::platform::monotonicMs()});
}

bool FakePort::paused() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_paused;
}

std::vector<FakePort::Event> FakePort::events() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_events;
}
