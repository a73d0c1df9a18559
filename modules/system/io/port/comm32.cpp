#include "port/comm32.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/clock.h"

using namespace kvx::platform;

namespace {

// Bounds for what would otherwise repeat without end on a closed or removed device.
constexpr int kMaxFailedTries = 3;           // a piece or a read failing in a row
constexpr double kNoProgressLimitMs = 1000;  // pending or draining without progress

constexpr uint32_t kReceiveMask = SerialEvRxChar | SerialEvErr | SerialEvRx80Full;
constexpr int32_t kQueueSize = 8192;
constexpr uint32_t kReadChunk = 2048;
constexpr uint32_t kPiece = 16;

const char *const kErrorTexts[] = {
    "No Error",
    "Out of memory",
    "Cannot initialize read buffer",
    "Cannot initialize write buffer",
    "Cannot open COM port",
    "Cannot set comm-mask",
    "Cannot set COM port buffer size",
    "Cannot read COM port parameters",
    "Cannot set COM port parameters",
    "Cannot create COM port asynchronize read event",
    "Cannot create COM port asynchronize write event",
    "Cannot create COM port read thread",
    "Cannot create COM port write thread",
    "Cannot close COM port read thread",
    "Cannot close COM port write thread",
    "COM port has been occupied",
    "COM port doesn't existing",
};

void printOut(const std::string &text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

CComm32::CComm32()
{
    m_open = false;
    m_dtr = false;
    m_rts = false;
    m_portNumber = 0;
    init(0);
    m_receiveQueue = new TCommQueue(kQueueSize);
    m_answerQueue = new TCommQueue(kQueueSize);
    m_transmitQueue = new TCommQueue(kQueueSize);
}

CComm32::~CComm32()
{
    try {
        close();
    } catch (...) {
    }
    // A thread that close could not end (it returned 13 or 14) still uses the queues: let it
    // go on to its end before they are freed.
    m_rxRun = false;
    m_txRun = false;
    m_modemRun = false;
    if (m_handle)
        m_handle->cancelWaits();
    for (Event *e : {m_rxStop.get(), m_txStop.get(), m_modemStop.get()})
        if (e)
            e->set();
    pause(false);
    wakeWaiters();
    m_readThread.join();
    m_writeThread.join();
    m_modemThread.join();
    delete m_transmitQueue;
    delete m_receiveQueue;
    delete m_answerQueue;
}

void CComm32::init(int32_t portNumber)
{
    if (portNumber == m_portNumber)
        return;
    close();
    m_portNumber = portNumber;
    m_portName = "COM" + std::to_string(portNumber);
    if (m_attached) {
        // The taken-over device is forgotten, not closed.
        m_handle = nullptr;
        m_attached = false;
    }
}

void CComm32::setTestSeam(const TestSeam &seam)
{
    m_seam = seam;
    m_directDelivery = seam.directDelivery;
    m_eventsToFail = seam.failEventAt;
}

std::unique_ptr<Event> CComm32::createEvent()
{
    int left = m_eventsToFail.load();
    while (left > 0 && !m_eventsToFail.compare_exchange_weak(left, left - 1)) {
    }
    if (left == 1)
        return nullptr;
    return std::make_unique<Event>(true);
}

bool CComm32::startThread(Thread &thread, void (CComm32::*body)())
{
    if (m_seam.failThreadStart)
        return false;
    thread.join();  // an ended thread is released before a new one starts
    return thread.start([this, body] { (this->*body)(); });
}

uint32_t CComm32::open()
{
    m_ringCounter = 0;
    if (m_open)
        return 0;
    if (!m_receiveQueue->hasStorage())
        return 2;
    if (!m_transmitQueue->hasStorage())
        return 3;
    if (!m_attached) {
        m_owned = openSerialDevice(unsigned(m_portNumber > 0 ? m_portNumber : 0));
        m_handle = m_owned.get();
        if (!m_handle) {
            close();
            return 4;
        }
    }
    if (!m_handle || !m_handle->setEventMask(SerialEvRxFlag)) {
        close();
        return 5;
    }
    if (!m_attached) {
        if (!m_handle->setBufferSizes(m_inBufferSize, m_outBufferSize)) {
            close();
            return 6;
        }
        // The driver's own settings go to the device: a fresh tty is in cooked mode and would
        // lend its flow control (XON/XOFF swallows 0x11 and 0x13).
        if (m_dcb.dtrControl() != 2)
            m_dcb.setDtrControl(m_dtr ? 1 : 0);
        if (m_dcb.rtsControl() != 2 && m_dcb.rtsControl() != 3)
            m_dcb.setRtsControl(m_rts ? 1 : 0);
        if (!m_handle->setState(m_dcb)) {
            printOut("COM Error Code:" + std::to_string(serialLastError()) + "\n");
            close();
            return 8;
        }
    } else {
        SerialDcb copy;
        if (!m_handle->getState(&copy)) {
            close();
            return 7;
        }
        copy.flags &= ~DcbAbortOnError;
        if (!m_handle->setState(copy)) {
            close();
            return 8;
        }
    }
    m_readEvent = createEvent();
    m_rxStop = createEvent();
    m_modemStop = createEvent();
    if (!m_readEvent || !m_rxStop || !m_modemStop) {
        close();
        return 9;
    }
    m_writeEvent = createEvent();
    m_txRequest = createEvent();
    m_txStop = createEvent();
    m_txDone = createEvent();
    if (!m_writeEvent || !m_txRequest || !m_txStop || !m_txDone) {
        close();
        return 10;
    }
    m_rxRun = true;
    if (!startThread(m_readThread, &CComm32::_ReadThread)) {
        m_rxRun = false;
        close();
        return 11;
    }
    m_readThreadId = ++m_threadSerial;
    if (m_seam.transmitThread) {
        m_txRun = true;
        m_txRunning = true;  // a writeText right after open waits for the thread, not returns 0
        if (!startThread(m_writeThread, &CComm32::_WriteThread)) {
            m_txRun = false;
            m_txRunning = false;
            close();
            return 12;
        }
        m_writeThreadId = ++m_threadSerial;
    }
    if (m_seam.modemLoop) {
        m_modemRun = true;
        if (!startThread(m_modemThread, &CComm32::modemWaitLoop)) {
            m_modemRun = false;
            close();
            return 11;
        }
        m_modemThreadId = ++m_threadSerial;
    }
    m_open = true;
    m_writeDisabled = false;
    uint32_t word = 0;
    if (m_handle->modemStatus(&word))
        m_modemWord = word;
    m_rts = false;
    m_dtr = m_dcb.dtrControl() != 0;
    onModemLineChange(0x38);
    onOpened();
    return 0;
}

void CComm32::stopRequest()
{
    if (m_open)
        flush();
    m_rxRun = false;
    m_txRun = false;
    m_modemRun = false;
    if (m_handle) {
        m_handle->setEventMask(SerialEvRxFlag);
        m_handle->cancelWaits();
    }
    for (Event *e : {m_rxStop.get(), m_txStop.get(), m_modemStop.get()})
        if (e)
            e->set();
}

bool CComm32::anyRunning(bool receiveOrModem)
{
    if (receiveOrModem)
        return m_rxRunning || m_readThread.running() || m_modemRunning || m_modemThread.running();
    return m_txRunning || m_writeThread.running();
}

uint32_t CComm32::close()
{
    // On the receive thread itself (its empty-mask failure) only ask everything to stop: the
    // thread ends right after, and the owner's close releases the rest.
    if (m_readThread.isCurrent()) {
        stopRequest();
        return 13;
    }
    stopRequest();
    for (int i = 0; i < 100 && (anyRunning(true) || anyRunning(false)); ++i) {
        // Waits in real time for a thread's end signal; the clock bounds each wait to 5 ms.
        Thread &t = m_readThread.running()    ? m_readThread
                    : m_modemThread.running() ? m_modemThread
                                              : m_writeThread;
        if (!t.waitEnded(5))
            continue;
    }
    if (anyRunning(true))
        return 13;
    if (anyRunning(false))
        return 14;
    m_readThread.join();
    m_writeThread.join();
    m_modemThread.join();
    m_readThreadId = -1;
    m_writeThreadId = -1;
    m_modemThreadId = -1;
    m_readEvent.reset();
    m_rxStop.reset();
    m_modemStop.reset();
    m_txRequest.reset();
    m_writeEvent.reset();
    m_txStop.reset();
    m_txDone.reset();
    if (m_handle && !m_attached) {
        m_owned.reset();
        m_handle = nullptr;
    }
    m_rts = false;
    m_dtr = m_dcb.dtrControl() != 0;
    if (m_open) {
        m_open = false;
        m_modemWord = 0;
        onModemLineChange(0x38);
    }
    drainAnswersIfQueued();
    return 0;
}

int32_t CComm32::read(uint8_t *buffer, int32_t n) { return m_receiveQueue->get(buffer, n); }

void CComm32::commError(const char *operation, int line)
{
    const uint32_t lastError = serialLastError();
    std::string text = std::string("[Error][") + operation + "::" + std::to_string(line) + "]"
                       + m_portName + " has error(LastErrorCode:" + std::to_string(lastError)
                       + ";CommErrorCode:";
    SerialStatus status;
    if (m_handle && m_handle->status(&status) && status.errorsKnown) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", unsigned(status.errors));
        text += std::string("0x") + hex + "," + commErrorDescription(status.errors) + ").";
    } else {
        text += "na).";
    }
    printOut(text + "\n");
    setSerialLastError(lastError);
}

void CComm32::receiveReport(int line, uint32_t mask, uint32_t remaining, uint32_t error,
                            const uint32_t *bytes)
{
    std::string text = "[_ReadThread:" + std::to_string(line) + "]Error occur of '" + m_portName
                       + "'(dwEvtMask=" + std::to_string(mask);
    if (line != 251)
        text += ",BytesRemain=" + std::to_string(remaining);
    text += ",error=" + std::to_string(error);
    if (bytes)
        text += ",dwBytes=" + std::to_string(*bytes);
    text += ")\n";
    deliverAnswer(reinterpret_cast<const uint8_t *>(text.c_str()), TEXT_LINE);
    std::fputs((text + "\n").c_str(), stderr);
    std::fflush(stderr);
}

uint32_t CComm32::Write(const uint8_t *buffer, uint32_t n)
{
    if (m_writeDisabled || !m_open || !m_handle)
        return 0;
    uint32_t written = 0;
    int failures = 0;
    bool stopped = false;
    while (written < n && !stopped && failures < kMaxFailedTries) {
        const uint8_t *piece = buffer + written;
        const uint32_t size = std::min(n - written, kPiece);
        uint32_t result = 0;
        bool done = false;
        if (m_handle->write(piece, size, &result)) {
            done = true;
        } else if (serialLastError() == kSerialPending) {
            const double start = monotonicMs();
            for (;;) {
                if (m_txStop && m_txStop->isSet()) {
                    stopped = true;
                    break;
                }
                if (monotonicMs() - start >= kNoProgressLimitMs) {
                    stopped = true;  // pending without progress: give up with what went
                    break;
                }
                if (!m_handle->waitWritable(1))
                    continue;
                if (m_handle->writePending(piece, size, &result)) {
                    done = true;
                    break;
                }
                if (serialLastError() == kSerialIncomplete) {
                    commError("Write", 778);
                    continue;
                }
                commError("Write", 781);
                break;
            }
        } else {
            commError("Write", 788);
        }
        if (done && result > 0) {
            notifyRequest(piece, result);
            written += result;
            failures = 0;
        } else if (!stopped) {
            ++failures;
        }
    }
    // Drain: until the device has sent everything, its status cannot be read, or nothing moves.
    uint32_t lastOut = 0xFFFFFFFFu;
    double since = monotonicMs();
    for (;;) {
        SerialStatus status;
        if (!m_handle->status(&status) || status.outQueue == 0)
            break;
        const double now = monotonicMs();
        if (status.outQueue < lastOut) {
            lastOut = status.outQueue;
            since = now;
        } else if (now - since >= kNoProgressLimitMs) {
            break;
        }
    }
    return written;
}

uint32_t CComm32::writeText(const char *text)
{
    if (m_writeDisabled || !text)
        return 0;
    if (m_txDone)
        m_txDone->reset();
    const auto length = uint32_t(std::char_traits<char>::length(text));
    const int32_t stored =
        m_transmitQueue->put(text, int32_t(std::min<uint32_t>(length, 0x7FFFFFFF)));
    notifyRequest(reinterpret_cast<const uint8_t *>(text), length);
    if (m_txRequest)
        m_txRequest->set();
    if (!m_txRunning || !m_txDone || !m_txStop)
        return 0;
    return waitAny(*m_txDone, *m_txStop) == 0 ? uint32_t(stored) : 0;
}

void CComm32::PurgeRead(bool abort)
{
    purgeWith(PurgeRxClear | (abort ? uint32_t(PurgeRxAbort) : 0u), m_receiveQueue, "PurgeRead",
              848);
}

void CComm32::PurgeWrite(bool abort)
{
    purgeWith(PurgeTxClear | (abort ? uint32_t(PurgeTxAbort) : 0u), m_transmitQueue, "PurgeWrite",
              868);
}

void CComm32::purgeWith(uint32_t flags, TCommQueue *queue, const char *operation, int line)
{
    if (!m_open || !m_handle)
        return;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0)
            sleepMs(2);
        const bool ok = m_handle->purge(flags);
        queue->clear();
        if (ok)
            return;
    }
    commError(operation, line);
}

uint32_t CComm32::baudRate() { return m_dcb.baudRate; }
uint8_t CComm32::parity() { return m_dcb.parity; }
uint8_t CComm32::byteSize() { return m_dcb.byteSize; }
uint8_t CComm32::stopBits() { return m_dcb.stopBits; }

void CComm32::setBaudRate(uint32_t rate)
{
    if (rate == m_dcb.baudRate)
        return;
    close();
    m_dcb.baudRate = rate;
}

void CComm32::setParity(uint8_t parity)
{
    if (parity == m_dcb.parity)
        return;
    close();
    m_dcb.parity = parity;
}

void CComm32::setByteSize(uint8_t size)
{
    if (size == m_dcb.byteSize)
        return;
    close();
    m_dcb.byteSize = size;
}

void CComm32::setStopBits(uint8_t stopBits)
{
    if (stopBits == m_dcb.stopBits)
        return;
    close();
    m_dcb.stopBits = stopBits;
}

int32_t CComm32::flowControl()
{
    const bool cts = m_dcb.flags & DcbOutxCtsFlow;
    const bool xon = m_dcb.flags & DcbOutX;
    if (cts && xon)
        return 6;
    if (cts)
        return 3;
    if (xon)
        return 4;
    return 0;
}

void CComm32::setFlowControl(int32_t mode)
{
    uint32_t pattern;
    switch (mode) {
    case 3:
        pattern = 0x2014;
        break;
    case 4:
    case 5:
        pattern = 0x1310;
        break;
    case 6:
        pattern = 0x2314;
        break;
    default:
        pattern = 0x1010;
        break;
    }
    m_dcb.flags = (m_dcb.flags & 0xFFFF0000u) | (m_dcb.flags & 0xCCC3u) | pattern;
}

uint32_t CComm32::modemStatus() { return m_modemWord; }

bool CComm32::dtr() { return m_open && m_dtr; }
bool CComm32::rts() { return m_open && m_rts; }

void CComm32::setDtr(bool level)
{
    if (m_open)
        escape(level ? LineSetDtr : LineClrDtr);
    else
        m_dtr = level;
}

void CComm32::setRts(bool level)
{
    if (m_open)
        escape(level ? LineSetRts : LineClrRts);
    else
        m_rts = level;
}

int32_t CComm32::rtsControl() { return m_open ? int32_t(m_dcb.rtsControl()) : 0; }

void CComm32::setRtsControl(int32_t mode)
{
    if (!m_open || !m_handle)
        return;
    m_dcb.setRtsControl(unsigned(mode) & 3u);
    m_handle->setState(m_dcb);
}

bool CComm32::cts()
{
    uint32_t word = 0;
    if (m_open && m_handle && m_handle->modemStatus(&word))
        return word & ModemCts;
    return m_modemWord & ModemCts;
}

bool CComm32::dsr()
{
    uint32_t word = 0;
    if (m_open && m_handle && m_handle->modemStatus(&word))
        return word & ModemDsr;
    return m_modemWord & ModemDsr;
}

bool CComm32::ring() { return m_modemWord & ModemRing; }
bool CComm32::rlsd() { return m_modemWord & ModemCarrier; }

void CComm32::setBreak()
{
    if (m_open)
        escape(LineSetBreak);
}

void CComm32::clearBreak()
{
    if (m_open)
        escape(LineClrBreak);
}

uint32_t CComm32::resetModem() { return writeText("ATZ\r"); }

uint32_t CComm32::initModem()
{
    char text[64];
    std::snprintf(text, sizeof text, "ATE0&K%dS0=%d\r", int(flowControl()), int(m_ringCount));
    return writeText(text);
}

bool CComm32::escape(uint32_t function)
{
    if (!m_open || !m_handle || !m_handle->escape(function))
        return false;
    switch (function) {
    case LineSetRts:
        m_rts = true;
        break;
    case LineClrRts:
        m_rts = false;
        break;
    case LineSetDtr:
        m_dtr = true;
        break;
    case LineClrDtr:
        m_dtr = false;
        break;
    default:
        break;
    }
    return true;
}

const char *CComm32::errorText(int32_t code)
{
    if (code < 0 || code > 16)
        return "Unknown error";
    return kErrorTexts[code];
}

void CComm32::onModemLineChange(uint32_t) {}

void CComm32::onOpened() {}

void CComm32::flush()
{
    PurgeRead(true);
    PurgeWrite(true);
    pause(false);
    wakeWaiters();
}

void CComm32::pollModemStatus()
{
    uint32_t status = 0;
    const bool ok = m_handle && m_handle->modemStatus(&status);
    if (ok && (status & ModemCarrier) != (m_modemWord & ModemCarrier)) {
        m_modemWord = (m_modemWord & ~ModemCarrier) | (status & ModemCarrier);
        onModemLineChange(0x20);
    }
    if (m_ringCounter < m_ringLimit) {
        ++m_ringCounter;
        return;
    }
    if (ok && !(m_modemWord & ModemCarrier) && (status & ModemRing)) {
        m_ringCounter = 0;
        onModemLineChange(0x100);
    }
}

void CComm32::notifyRequest(const uint8_t *data, uint32_t length)
{
    if (Callback cb = m_requestCallback) {
        try {
            cb(reinterpret_cast<const char *>(data), length);
        } catch (...) {
        }
    }
}

void CComm32::deliverAnswer(const uint8_t *data, uint32_t length)
{
    Callback cb = m_answerCallback;
    if (!cb)
        return;
    if (m_directDelivery) {
        try {
            cb(reinterpret_cast<const char *>(data), length);
        } catch (...) {
        }
    } else if (length != TEXT_LINE) {
        m_answerQueue->put(data, int32_t(std::min<uint32_t>(length, 0x7FFFFFFF)));
    }
}

void CComm32::drainAnswers()
{
    const int32_t n = m_answerQueue->count();
    if (n <= 0)
        return;
    std::vector<uint8_t> bytes(size_t(n), 0);
    const int32_t got = m_answerQueue->get(bytes.data(), n);
    if (Callback cb = m_answerCallback) {
        try {
            cb(reinterpret_cast<const char *>(bytes.data()), uint32_t(got));
        } catch (...) {
        }
    }
}

void CComm32::drainAnswersIfQueued()
{
    if (!m_directDelivery && m_answerCallback)
        drainAnswers();
}

void CComm32::attach(Handle handle)
{
    close();
    m_portNumber = 0;
    m_portName.clear();
    m_owned.reset();
    m_handle = handle;
    m_attached = true;
}

void CComm32::applyChangedSetting() { close(); }

void CComm32::setBufferSizes(uint32_t in, uint32_t out)
{
    applyChangedSetting();
    m_inBufferSize = in;
    m_outBufferSize = out;
}

void CComm32::setInBufferSize(uint32_t in)
{
    applyChangedSetting();
    m_inBufferSize = in;
}

void CComm32::setOutBufferSize(uint32_t out)
{
    applyChangedSetting();
    m_outBufferSize = out;
}

void CComm32::_ReadThread()
{
    m_rxRunning = false;
    std::unique_ptr<Event> waitEvent = createEvent();
    if (!waitEvent) {
        printOut("[Error][_ReadThread::110]Fail to create event.\n");
        return;
    }
    SerialDevice *device = m_handle;
    if (!device->setEventMask(kReceiveMask)) {
        commError("_ReadThread", 114);
        return;
    }
    m_rxRunning = true;
    std::vector<uint8_t> buffer(kReadChunk);
    int badReads = 0;
    while (m_rxRun && badReads < kMaxFailedTries) {
        ++m_receiveTurns;
        uint32_t mask = 0;
        waitWhilePaused();
        if (!device->waitEvent(&mask)) {
            commError("_ReadThread", 139);  // a hang-up too
            break;
        }
        if (m_rxStop && m_rxStop->isSet())
            break;
        if (mask == 0 && m_rxRun) {
            if (serialLastError() != kSerialPending) {
                commError("_ReadThread", 145);
                close();
                break;
            }
            sleepMs(1);
        }
        if (!m_rxRun)
            break;
        waitWhilePaused();
        if (mask & SerialEvRxChar) {
            uint32_t remaining = 0;
            if (!device->waitingBytes(&remaining))
                remaining = 0;
            while (remaining > 0 && m_rxRun && badReads < kMaxFailedTries) {
                waitWhilePaused();
                const uint32_t want = std::min(remaining, kReadChunk);
                uint32_t got = 0;
                bool ok = device->read(buffer.data(), want, &got);
                bool pending = false;
                if (!ok && serialLastError() == kSerialPending) {
                    pending = true;
                    ok = device->readPending(buffer.data(), want, &got);
                    if (!ok)
                        receiveReport(210, mask, remaining, serialLastError(), &got);
                } else if (!ok) {
                    const uint32_t error = serialLastError();
                    receiveReport(218, mask, remaining, error, nullptr);
                    setSerialLastError(error);
                    commError("_ReadThread", 223);
                }
                if (!m_rxRun)
                    break;
                if (ok && got > 0) {
                    deliverAnswer(buffer.data(), got);
                    m_receiveQueue->put(buffer.data(), int32_t(got));
                    remaining -= got;
                    badReads = 0;
                } else {
                    if (ok)
                        receiveReport(pending ? 200 : 175, mask, remaining, serialLastError(),
                                      &got);
                    ++badReads;
                }
                if (ok)
                    wakeWaiters();
            }
        }
        if (mask & SerialEvErr) {
            const uint32_t error = serialLastError();
            if (error != 0 && error != kSerialAlreadyExists && error != kSerialPending)
                receiveReport(251, mask, 0, error, nullptr);
            SerialStatus status;
            device->status(&status);
        }
    }
    m_rxRunning = false;
}

void CComm32::_WriteThread()
{
    m_txRunning = true;
    uint8_t chunk[kPiece];
    uint32_t fill = 0;
    uint32_t sent = 0;
    int failures = 0;
    SerialDevice *device = m_handle;
    auto giveUp = [&] {
        // Wake a writeText that waits for the queue to be sent: it returns 0.
        m_txRun = false;
        if (m_txStop)
            m_txStop->set();
    };
    while (m_txRun) {
        if (waitAny(*m_txStop, *m_txRequest) == 0 || !m_txRun)
            break;
        m_txRequest->reset();
        if (sent >= fill) {
            if (m_transmitQueue->count() == 0)
                continue;
            fill = uint32_t(m_transmitQueue->get(chunk, int32_t(kPiece)));
            sent = 0;
            m_txRequest->set();
            continue;
        }
        uint32_t result = 0;
        bool done = false;
        if (device->write(chunk + sent, fill - sent, &result)) {
            done = true;
        } else if (serialLastError() == kSerialPending) {
            const double start = monotonicMs();
            for (;;) {
                if (m_txStop->isSet() || !m_txRun)
                    break;
                if (monotonicMs() - start >= kNoProgressLimitMs) {
                    giveUp();
                    break;
                }
                if (!device->waitWritable(1))
                    continue;
                if (device->writePending(chunk + sent, fill - sent, &result)) {
                    done = true;
                    break;
                }
                if (serialLastError() != kSerialIncomplete) {
                    commError("_WriteThread", 299);
                    break;
                }
            }
            if (!m_txRun || m_txStop->isSet())
                break;
        } else {
            commError("_WriteThread", 306);
        }
        if (done && result > 0) {
            failures = 0;
            sent += result;
            if (sent < fill || m_transmitQueue->count() > 0)
                m_txRequest->set();
            else
                m_txDone->set();
        } else {
            if (++failures >= kMaxFailedTries) {
                giveUp();
                break;
            }
            m_txRequest->set();
        }
    }
    m_txRunning = false;
}

void CComm32::modemWaitLoop()
{
    m_modemRunning = true;
    while (m_modemRun) {
        if (m_modemStop->wait(double(m_modemInterval)))
            break;
        pollModemStatus();
    }
    m_modemRunning = false;
}
