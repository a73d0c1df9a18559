#pragma once
// The comm driver: opens a COM device through the platform serial layer, keeps the line
// settings in a device control block, runs a receive thread that moves incoming bytes into the
// receive queue and wakes readers, writes synchronously in pieces of 16 bytes, purges, reports
// comm errors as diagnostic lines and drives the modem lines. It also carries queued text with a
// transmit thread and a modem-status poll loop, which nothing starts but the test seam.
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/event.h"
#include "platform/serial.h"
#include "platform/thread.h"
#include "port/baseserialdriver.h"

class CComm32 : public CBaseSerialDriver {
public:
    using Handle = kvx::platform::SerialDevice *;

    CComm32();
    ~CComm32() override;

    void init(int32_t portNumber) override;
    uint32_t open() override;
    uint32_t close() override;
    int32_t read(uint8_t *buffer, int32_t n) override;
    uint32_t Write(const uint8_t *buffer, uint32_t n) override;
    uint32_t writeText(const char *text) override;
    void PurgeRead(bool abort) override;
    void PurgeWrite(bool abort) override;
    uint32_t baudRate() override;
    uint8_t parity() override;
    uint8_t byteSize() override;
    uint8_t stopBits() override;
    void setBaudRate(uint32_t rate) override;
    void setParity(uint8_t parity) override;
    void setByteSize(uint8_t size) override;
    void setStopBits(uint8_t stopBits) override;
    int32_t flowControl() override;
    void setFlowControl(int32_t mode) override;
    uint32_t modemStatus() override;
    bool dtr() override;
    bool rts() override;
    void setDtr(bool level) override;
    void setRts(bool level) override;
    int32_t rtsControl() override;
    void setRtsControl(int32_t mode) override;
    bool cts() override;
    bool dsr() override;
    bool ring() override;
    bool rlsd() override;
    void setBreak() override;
    void clearBreak() override;
    uint32_t resetModem() override;
    uint32_t initModem() override;
    bool escape(uint32_t function) override;
    const char *errorText(int32_t code) override;

    // Hooks: the modem lines changed (0x38 at open and close, 0x20 carrier, 0x100 RING); the
    // driver has opened.
    virtual void onModemLineChange(uint32_t eventMask);
    virtual void onOpened();
    // Purges both ways (aborting), releases the pause and wakes the waiters.
    virtual void flush();
    // One modem poll: follows the carrier bit and reports a RING at most once in 16 polls.
    virtual void pollModemStatus();
    virtual void notifyRequest(const uint8_t *data, uint32_t length);
    virtual void deliverAnswer(const uint8_t *data, uint32_t length);

    // Thread bodies.
    void _ReadThread();
    void _WriteThread();
    void modemWaitLoop();

    // Hands the bytes held back for the answer callback to it.
    void drainAnswers();
    void drainAnswersIfQueued();
    // Closes the driver and takes over a device it does not own: open and close then use it
    // without opening or closing it.
    void attach(Handle handle);

    uint8_t rings() const { return m_ringCount; }
    void setRings(uint8_t count) { m_ringCount = count; }
    bool isAttached() const { return m_attached; }
    bool writeDisabled() const { return m_writeDisabled; }
    void setWriteDisabled(bool on) { m_writeDisabled = on; }
    TCommQueue *receiveQueue() const { return m_receiveQueue; }
    TCommQueue *transmitQueue() const { return m_transmitQueue; }
    Handle handle() const { return m_handle; }
    bool isOpen() const { return m_open; }
    int32_t receiveQueueSize() const { return m_receiveQueue->size(); }
    int32_t transmitQueueSize() const { return m_transmitQueue->size(); }
    void resizeReceiveQueue(int32_t n) { m_receiveQueue->resize(n); }
    void resizeTransmitQueue(int32_t n) { m_transmitQueue->resize(n); }
    uint32_t inBufferSize() const { return m_inBufferSize; }
    uint32_t outBufferSize() const { return m_outBufferSize; }
    void setBufferSizes(uint32_t in, uint32_t out);
    void setInBufferSize(uint32_t in);
    void setOutBufferSize(uint32_t out);
    const kvx::platform::SerialDcb &dcb() const { return m_dcb; }

    // What nothing in the system does but tests need: threads the driver defines and never
    // starts, the answer queue in place of direct delivery, failing event creation and thread
    // starts. Set while the driver is closed.
    struct TestSeam {
        bool transmitThread = false;  // open starts the transmit thread
        bool modemLoop = false;       // open starts the modem poll loop
        bool directDelivery = true;
        int failEventAt = 0;  // the n-th event created from now on fails (1 = the next)
        bool failThreadStart = false;
    };
    void setTestSeam(const TestSeam &seam);
    // Turns of the receive thread's loop so far.
    uint64_t receiveTurns() const { return m_receiveTurns; }

private:
    std::unique_ptr<kvx::platform::Event> createEvent();
    void commError(const char *operation, int line);
    // Up to three purges 2 ms apart, the queue cleared after each; the comm error line after three
    // failures.
    void purgeWith(uint32_t flags, TCommQueue *queue, const char *operation, int line);
    void receiveReport(int line, uint32_t mask, uint32_t remaining, uint32_t error,
                       const uint32_t *bytes);
    bool startThread(kvx::platform::Thread &thread, void (CComm32::*body)());
    void stopRequest();
    void joinEnded();
    void applyChangedSetting();
    bool anyRunning(bool receiveOrModem);

    Handle m_handle = nullptr;
    std::unique_ptr<kvx::platform::SerialDevice> m_owned;
    kvx::platform::SerialDcb m_dcb;
    bool m_attached = false;
    std::atomic<bool> m_writeDisabled{false};
    uint32_t m_inBufferSize = 1200;
    uint32_t m_outBufferSize = 1200;
    uint8_t m_ringCount = 0;
    TCommQueue *m_receiveQueue = nullptr;
    TCommQueue *m_answerQueue = nullptr;
    TCommQueue *m_transmitQueue = nullptr;
    bool m_directDelivery = true;
    int32_t m_readThreadId = -1;
    std::atomic<bool> m_rxRun{false};
    std::atomic<bool> m_rxRunning{false};
    int32_t m_writeThreadId = -1;
    std::atomic<bool> m_txRun{false};
    std::atomic<bool> m_txRunning{false};
    int32_t m_modemThreadId = -1;
    std::atomic<bool> m_modemRun{false};
    std::atomic<bool> m_modemRunning{false};
    std::unique_ptr<kvx::platform::Event> m_readEvent;
    std::unique_ptr<kvx::platform::Event> m_writeEvent;
    std::unique_ptr<kvx::platform::Event> m_rxStop;
    std::unique_ptr<kvx::platform::Event> m_txStop;
    std::unique_ptr<kvx::platform::Event> m_txRequest;
    std::unique_ptr<kvx::platform::Event> m_modemStop;
    std::unique_ptr<kvx::platform::Event> m_txDone;
    std::atomic<uint32_t> m_modemWord{0};
    uint32_t m_modemInterval = 200;
    uint32_t m_ringLimit = 15;
    std::atomic<uint32_t> m_ringCounter{0};

    kvx::platform::Thread m_readThread;
    kvx::platform::Thread m_writeThread;
    kvx::platform::Thread m_modemThread;
    TestSeam m_seam;
    std::atomic<int> m_eventsToFail{0};
    std::atomic<uint64_t> m_receiveTurns{0};
    int32_t m_threadSerial = 0;
};
