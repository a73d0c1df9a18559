#pragma once
// Platform layer for serial devices, shaped after the calls the serial driver makes: line
// settings in one record, an event wait, reads and writes that either complete at once or are
// pending, queue counts with the pending error word, purges, line functions and the modem
// status. Every operation leaves a per-thread last error: 0 after success, kSerialPending for an
// operation that has not completed yet, else the system's error number (a simulated device sets
// its own). Devices come from providers (simulated devices, by COM number, ahead of the map)
// and else from the COM port map (platform/comports.h).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvx::platform {

// Last errors with a meaning of their own.
constexpr uint32_t kSerialPending = 997;     // started, not completed yet
constexpr uint32_t kSerialIncomplete = 996;  // a pending write still runs
constexpr uint32_t kSerialAlreadyExists = 183;

uint32_t serialLastError();
void setSerialLastError(uint32_t code);

// Bits of SerialDcb::flags.
enum : uint32_t {
    DcbBinary = 0x0001,
    DcbParity = 0x0002,
    DcbOutxCtsFlow = 0x0004,
    DcbOutxDsrFlow = 0x0008,
    DcbDtrControlMask = 0x0030,  // 0 disable, 1 enable, 2 handshake
    DcbDsrSensitivity = 0x0040,
    DcbTxContinueOnXoff = 0x0080,
    DcbOutX = 0x0100,
    DcbInX = 0x0200,
    DcbErrorChar = 0x0400,
    DcbNull = 0x0800,
    DcbRtsControlMask = 0x3000,  // 0 disable, 1 enable, 2 handshake, 3 toggle
    DcbAbortOnError = 0x4000,
};
constexpr unsigned kDcbDtrControlShift = 4;
constexpr unsigned kDcbRtsControlShift = 12;

// Line settings: baud rate, the flag word above, flow-control limits, framing (parity 0 none,
// 1 odd, 2 even, 3 mark, 4 space; stop bits 0 one, 1 one and a half, 2 two) and characters.
struct SerialDcb {
    uint32_t length = 28;
    uint32_t baudRate = 115200;
    uint32_t flags = DcbBinary;
    uint16_t reserved = 0;
    uint16_t xonLim = 2048;
    uint16_t xoffLim = 512;
    uint8_t byteSize = 8;
    uint8_t parity = 0;
    uint8_t stopBits = 0;
    char xonChar = 0x11;
    char xoffChar = 0x13;
    char errorChar = 0;
    char eofChar = 0;
    char evtChar = 0;
    uint16_t reserved1 = 0;

    unsigned dtrControl() const { return (flags & DcbDtrControlMask) >> kDcbDtrControlShift; }
    unsigned rtsControl() const { return (flags & DcbRtsControlMask) >> kDcbRtsControlShift; }
    void setDtrControl(unsigned mode)
    {
        flags = (flags & ~DcbDtrControlMask) | ((mode & 3u) << kDcbDtrControlShift);
    }
    void setRtsControl(unsigned mode)
    {
        flags = (flags & ~DcbRtsControlMask) | ((mode & 3u) << kDcbRtsControlShift);
    }
};

// Events of the event wait.
enum : uint32_t {
    SerialEvRxChar = 0x0001,
    SerialEvRxFlag = 0x0002,
    SerialEvErr = 0x0080,
    SerialEvRx80Full = 0x0400,
};
// Modem status bits.
enum : uint32_t { ModemCts = 0x10, ModemDsr = 0x20, ModemRing = 0x40, ModemCarrier = 0x80 };
// Bits of the error word.
enum : uint32_t {
    SerialErrRxOver = 0x01,   // input buffer overflow
    SerialErrOverrun = 0x02,  // character overrun
    SerialErrParity = 0x04,
    SerialErrFrame = 0x08,
    SerialErrBreak = 0x10,
};
// Purge flags.
enum : uint32_t { PurgeTxAbort = 1, PurgeRxAbort = 2, PurgeTxClear = 4, PurgeRxClear = 8 };
// Line functions of `escape`.
enum : uint32_t {
    LineSetRts = 3,
    LineClrRts = 4,
    LineSetDtr = 5,
    LineClrDtr = 6,
    LineSetBreak = 8,
    LineClrBreak = 9,
};

struct SerialStatus {
    uint32_t errors = 0;       // error word since the last query; the query clears it
    bool errorsKnown = false;  // false where the device keeps no error counters
    uint32_t inQueue = 0;      // bytes received and not read yet
    uint32_t outQueue = 0;     // bytes written and not sent yet
};

// An open serial device. Operations may run on two threads at once (a receive thread waits and
// reads while the owner writes).
class SerialDevice {
public:
    virtual ~SerialDevice() = default;
    // The events the event wait reports.
    virtual bool setEventMask(uint32_t mask) = 0;
    // Requests device buffer sizes (kept and read back where the system has none to set).
    virtual bool setBufferSizes(uint32_t in, uint32_t out) = 0;
    virtual bool getState(SerialDcb *dcb) = 0;
    virtual bool setState(const SerialDcb &dcb) = 0;
    // Waits without limit for an event of the mask; *mask receives what happened, 0 when the
    // wait was ended by cancelWaits. False on failure (a hang-up included).
    virtual bool waitEvent(uint32_t *mask) = 0;
    // Reads up to n bytes; false with kSerialPending when none are there yet.
    virtual bool read(void *buffer, uint32_t n, uint32_t *got) = 0;
    // Completes a pending read: waits until bytes are there and reads them (0 bytes when the
    // wait was ended by cancelWaits).
    virtual bool readPending(void *buffer, uint32_t n, uint32_t *got) = 0;
    // Writes up to n bytes; false with kSerialPending when the device takes none now.
    virtual bool write(const void *data, uint32_t n, uint32_t *written) = 0;
    // Waits up to ms (through the clock) until a pending write can go on; true when it can.
    virtual bool waitWritable(double ms) = 0;
    // Fetches a pending write's result without waiting; false with kSerialIncomplete while the
    // device still takes nothing.
    virtual bool writePending(const void *data, uint32_t n, uint32_t *written) = 0;
    virtual bool status(SerialStatus *status) = 0;
    // The status query's inQueue alone (cheaper where the counts are separate calls).
    virtual bool waitingBytes(uint32_t *count) = 0;
    virtual bool purge(uint32_t flags) = 0;
    // One line function (LineSetRts ...); false for a function the device does not serve.
    virtual bool escape(uint32_t function) = 0;
    virtual bool modemStatus(uint32_t *status) = 0;
    // Ends every wait in progress and every later one: the owner is closing the device.
    virtual void cancelWaits() = 0;
};

// Contributes devices by COM number, ahead of the COM port map.
class SerialProvider {
public:
    virtual ~SerialProvider() = default;
    // The numbers the provider serves, ascending.
    virtual std::vector<unsigned> comNumbers() = 0;
    // Opens the device of a number the provider serves; null with the last error set on failure.
    virtual std::unique_ptr<SerialDevice> open(unsigned number) = 0;
};

void addSerialProvider(const std::shared_ptr<SerialProvider> &provider);
void removeSerialProvider(const std::shared_ptr<SerialProvider> &provider);
// The COM numbers that providers serve, ascending, without repeats.
std::vector<unsigned> providedComPorts();

// Opens COM port `number`: a provider's device, else the mapped path through the system
// backend. Null with the last error set on failure.
std::unique_ptr<SerialDevice> openSerialDevice(unsigned number);

// ---- Linux backend ----

// Opens a tty by path: a character device that is a terminal, O_NOCTTY|O_NONBLOCK, never
// created, locked against a second open (flock). Null with the last error set on failure.
std::unique_ptr<SerialDevice> openSerialPath(const std::string &path);

// The device controls the backend uses besides termios. Modem lines travel in the library's
// own bits: SerialLineDtr, SerialLineRts and the Modem* bits.
enum class SerialControl {
    GetLines,    // unsigned*: the lines now
    SetLines,    // const unsigned*: raise these
    ClearLines,  // const unsigned*: drop these
    BreakOn,
    BreakOff,
    Counters,  // SerialCounters*
    InQueue,   // uint32_t*
    OutQueue,  // uint32_t*
};
enum : unsigned { SerialLineDtr = 0x1, SerialLineRts = 0x2 };
struct SerialCounters {
    uint32_t frame = 0;
    uint32_t overrun = 0;
    uint32_t parity = 0;
    uint32_t brk = 0;
    uint32_t bufOverrun = 0;
};
// Performs a control: 0 on success, else the errno. Replaceable so that tests can drive the
// backend's use of the modem, break and counter controls without a UART.
using SerialControlFunction = int (*)(int fd, SerialControl what, void *arg);
// Installs a control function; null restores the system's. Returns the previous one.
SerialControlFunction setSerialControlFunction(SerialControlFunction function);

}  // namespace kvx::platform
