#pragma once
// The serial driver interface behind the serial COM port, and the locked byte ring buffer the
// driver keeps its receive, answer and transmit bytes in.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// The description of a comm error word, as the error lines print it ("unkown" for any word
// that is not one single known bit).
const char *commErrorDescription(uint32_t word);

// A fixed-size byte ring guarded by its own lock. One slot always stays empty, so a queue of
// size bytes holds size - 1.
class TCommQueue {
public:
    explicit TCommQueue(int32_t size);
    virtual ~TCommQueue();
    TCommQueue(const TCommQueue &) = delete;
    TCommQueue &operator=(const TCommQueue &) = delete;

    // Empties the queue and reallocates n bytes; n <= 0 frees the storage (the size is kept).
    // Only while no other thread uses the queue.
    void resize(int32_t n);
    int32_t putByte(const uint8_t *byte);
    // Stores min(n, free space) bytes; the count stored.
    int32_t put(const void *data, int32_t n);
    int32_t getByte(uint8_t *out);
    // Takes min(n, stored) bytes in order; the count taken.
    int32_t get(void *out, int32_t n);
    void clear();
    // Stored bytes, read without the lock (a snapshot); 0 without storage.
    int32_t count() const;
    int32_t freeSpace() const;
    int32_t size() const { return m_size; }
    bool hasStorage() const { return m_buffer != nullptr; }

private:
    int32_t countOf(int32_t read, int32_t write) const;
    int32_t freeOf(int32_t read, int32_t write) const;

    std::unique_ptr<uint8_t[]> m_buffer;
    int32_t m_size = 0;
    std::atomic<int32_t> m_read{0};
    std::atomic<int32_t> m_write{0};
    mutable std::mutex m_lock;
};

class CBaseSerialDriver {
public:
    // (data, length); length TEXT_LINE marks a zero-terminated text line.
    using Callback = void (*)(const char *data, uint32_t length);
    static constexpr uint32_t TEXT_LINE = 0xFFFFFFFFu;
    static constexpr uint32_t WAIT_FOREVER = 0xFFFFFFFFu;

    CBaseSerialDriver();
    // Releases a receive thread held by the pause and wakes every data waiter.
    virtual ~CBaseSerialDriver();
    CBaseSerialDriver(const CBaseSerialDriver &) = delete;
    CBaseSerialDriver &operator=(const CBaseSerialDriver &) = delete;

    virtual void init(int32_t portNumber) = 0;
    virtual uint32_t open() = 0;
    virtual uint32_t close() = 0;
    virtual int32_t read(uint8_t *buffer, int32_t n) = 0;
    virtual uint32_t Write(const uint8_t *buffer, uint32_t n) = 0;
    virtual uint32_t writeText(const char *text) = 0;
    virtual void PurgeRead(bool abort) = 0;
    virtual void PurgeWrite(bool abort) = 0;
    virtual uint32_t baudRate() = 0;
    virtual uint8_t parity() = 0;
    virtual uint8_t byteSize() = 0;
    virtual uint8_t stopBits() = 0;
    virtual void setBaudRate(uint32_t rate) = 0;
    virtual void setParity(uint8_t parity) = 0;
    virtual void setByteSize(uint8_t size) = 0;
    virtual void setStopBits(uint8_t stopBits) = 0;
    virtual int32_t flowControl() = 0;
    virtual void setFlowControl(int32_t mode) = 0;
    virtual uint32_t modemStatus() = 0;
    virtual bool dtr() = 0;
    virtual bool rts() = 0;
    virtual void setDtr(bool level) = 0;
    virtual void setRts(bool level) = 0;
    virtual int32_t rtsControl() = 0;
    virtual void setRtsControl(int32_t mode) = 0;
    virtual bool cts() = 0;
    virtual bool dsr() = 0;
    virtual bool ring() = 0;
    virtual bool rlsd() = 0;
    virtual void setBreak() = 0;
    virtual void clearBreak() = 0;
    virtual uint32_t resetModem() = 0;
    virtual uint32_t initModem() = 0;
    virtual bool escape(uint32_t function) = 0;
    // Waits until the receive thread stores bytes or the time has passed (WAIT_FOREVER: no
    // limit). A wake while nobody waits is not remembered: check the queue afterwards.
    virtual void waitForData(uint32_t milliseconds);
    virtual void wakeWaiters();
    // true holds the receive thread at its next check point; false releases it.
    virtual void pause(bool on);
    virtual const char *errorText(int32_t code) = 0;

    // The port number given to init and the name "COM<n>" (empty before a number is set).
    int32_t portNumber() const { return m_portNumber; }
    const std::string &portName() const { return m_portName; }

    void setRequestCallback(Callback callback) { m_requestCallback = callback; }
    void setAnswerCallback(Callback callback) { m_answerCallback = callback; }
    // Blocks while the pause is on.
    void waitWhilePaused();

protected:
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_dtr{false};
    std::atomic<bool> m_rts{false};
    int32_t m_portNumber = 0;
    std::string m_portName;
    std::atomic<Callback> m_requestCallback{nullptr};
    std::atomic<Callback> m_answerCallback{nullptr};

private:
    std::mutex m_dataMutex;
    std::condition_variable m_dataArrived;
    uint64_t m_dataGeneration = 0;
    std::atomic<bool> m_paused{false};
    std::mutex m_pauseMutex;
    std::condition_variable m_resume;
};
