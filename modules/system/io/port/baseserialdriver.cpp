#include "port/baseserialdriver.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/clock.h"
#include "platform/serial.h"

const char *commErrorDescription(uint32_t word)
{
    using namespace kvx::platform;
    switch (word) {
    case SerialErrBreak: return "HW detect break condition";
    case SerialErrFrame: return "HW detect framing error";
    case SerialErrOverrun: return "A character buffer overrun has occured,next char lost";
    case SerialErrRxOver: return "A input buffer overflow has occured";
    case SerialErrParity: return "HW detect parity error";
    default: return "unkown";
    }
}

TCommQueue::TCommQueue(int32_t size)
{
    try {
        resize(size);
    } catch (...) {
        resize(0);
    }
}

TCommQueue::~TCommQueue() { resize(0); }

void TCommQueue::resize(int32_t n)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_read = 0;
    m_write = 0;
    if (n > 0) {
        m_buffer.reset(new (std::nothrow) uint8_t[size_t(n)]);
        m_size = m_buffer ? n : 0;
    } else {
        m_buffer.reset();
    }
}

// A queue without storage (freed, or its allocation failed and left the size 0) has nothing
// stored and no room, and never divides by its size.
int32_t TCommQueue::countOf(int32_t read, int32_t write) const
{
    return m_size > 0 && m_buffer ? (write - read + m_size) % m_size : 0;
}

int32_t TCommQueue::freeOf(int32_t read, int32_t write) const
{
    return m_size > 0 && m_buffer ? (read - write + m_size - 1) % m_size : 0;
}

int32_t TCommQueue::putByte(const uint8_t *byte) { return put(byte, 1); }

int32_t TCommQueue::put(const void *data, int32_t n)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!data || n < 1 || !m_buffer)
        return 0;
    const int32_t write = m_write;
    const int32_t count = std::min(n, freeOf(m_read, write));
    if (count <= 0)
        return 0;
    const int32_t first = std::min(count, m_size - write);
    const auto *bytes = static_cast<const uint8_t *>(data);
    std::memcpy(m_buffer.get() + write, bytes, size_t(first));
    if (count > first)
        std::memcpy(m_buffer.get(), bytes + first, size_t(count - first));
    m_write = (write + count) % m_size;
    return count;
}

int32_t TCommQueue::getByte(uint8_t *out) { return get(out, 1); }

int32_t TCommQueue::get(void *out, int32_t n)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!out || n < 1 || !m_buffer)
        return 0;
    const int32_t read = m_read;
    const int32_t count = std::min(n, countOf(read, m_write));
    if (count <= 0)
        return 0;
    const int32_t first = std::min(count, m_size - read);
    auto *bytes = static_cast<uint8_t *>(out);
    std::memcpy(bytes, m_buffer.get() + read, size_t(first));
    if (count > first)
        std::memcpy(bytes + first, m_buffer.get(), size_t(count - first));
    m_read = (read + count) % m_size;
    return count;
}

void TCommQueue::clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_read = 0;
    m_write = 0;
}

int32_t TCommQueue::count() const { return countOf(m_read, m_write); }

int32_t TCommQueue::freeSpace() const { return freeOf(m_read, m_write); }

CBaseSerialDriver::CBaseSerialDriver() = default;

CBaseSerialDriver::~CBaseSerialDriver()
{
    pause(false);
    wakeWaiters();
}

void CBaseSerialDriver::waitForData(uint32_t milliseconds)
{
    std::unique_lock<std::mutex> lock(m_dataMutex);
    const uint64_t generation = m_dataGeneration;
    auto woken = [&] { return m_dataGeneration != generation; };
    if (milliseconds == WAIT_FOREVER)
        m_dataArrived.wait(lock, woken);
    else
        kvx::platform::waitFor(m_dataArrived, lock, double(milliseconds), woken);
}

void CBaseSerialDriver::wakeWaiters()
{
    {
        std::lock_guard<std::mutex> lock(m_dataMutex);
        ++m_dataGeneration;
    }
    m_dataArrived.notify_all();
}

void CBaseSerialDriver::pause(bool on)
{
    {
        std::lock_guard<std::mutex> lock(m_pauseMutex);
        m_paused = on;
    }
    if (!on)
        m_resume.notify_all();
}

void CBaseSerialDriver::waitWhilePaused()
{
    if (!m_paused)
        return;
    std::unique_lock<std::mutex> lock(m_pauseMutex);
    m_resume.wait(lock, [this] { return !m_paused; });
}
