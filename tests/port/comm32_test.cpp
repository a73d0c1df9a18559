// The comm driver against the simulated serial device, on the virtual clock.
#include "port/comm32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "sim/sim_serial.h"

using namespace kvx::platform;
using Step = SimSerialDevice::Step;
using Knob = SimSerialDevice::Knob;

namespace {

// What the driver's callbacks saw (they are plain function pointers).
struct Seen {
    // Guards the vectors below: answers arrive on the receive thread while the test body looks at
    // them.
    std::mutex mutex;
    std::vector<std::string> requests;
    std::vector<std::string> answers;
    std::vector<std::string> textLines;
    std::atomic<bool> throwOnAnswer{false};
    // Not owned: points to an Event on the test's stack, and null lets answers pass. Tests set it
    // before open() so the receive thread sees it from its first answer.
    Event *blockAnswers = nullptr;
    // Set once an answer is stored, before the callback blocks or throws, so a test can tell that
    // the receive thread is inside the callback.
    Event answering{true};

    // g_seen outlives the single test, so the fixture calls this before and after each one;
    // otherwise old answers, or a blockAnswers pointer to an Event already gone, would reach the
    // next test.
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        requests.clear();
        answers.clear();
        textLines.clear();
        throwOnAnswer = false;
        blockAnswers = nullptr;
        answering.reset();
    }
    // Joins the pieces so that a test can compare the bytes without depending on how reception cut
    // them.
    std::string allAnswers()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::string all;
        for (const auto &a : answers)
            all += a;
        return all;
    }
} g_seen;

void onRequest(const char *data, uint32_t length)
{
    std::lock_guard<std::mutex> lock(g_seen.mutex);
    g_seen.requests.emplace_back(data, length);
}

// The length doubles as a marker: TEXT_LINE means data is a zero-terminated report line, while
// other values give the byte count of received data.
void onAnswer(const char *data, uint32_t length)
{
    {
        std::lock_guard<std::mutex> lock(g_seen.mutex);
        if (length == CBaseSerialDriver::TEXT_LINE)
            g_seen.textLines.emplace_back(data);
        else
            g_seen.answers.emplace_back(data, length);
    }
    // From here on the mutex is free: a callback held in wait() while owning it would block
    // allAnswers() and clear() in the test body too.
    g_seen.answering.set();
    if (g_seen.blockAnswers)
        g_seen.blockAnswers->wait();
    if (g_seen.throwOnAnswer)
        throw std::runtime_error("callback failure");
}

// Waits in real time (the receive thread works in real time) until the condition holds.
template <class F>
bool eventually(F condition, double ms = 20000)
{
    // Takes the deadline from realClock(), since the fixture's virtual clock does not follow real
    // time.
    const double end = realClock().monotonicMs() + ms;
    // The condition runs at least once and may have side effects; readAll() does its reading
    // inside it.
    while (!condition()) {
        if (realClock().monotonicMs() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Counting pattern that wraps at 256: with offset 0, position 300 holds 300 - 256 = 44. A lost or
// swapped piece of 16 therefore shows in a comparison.
std::string bytes(size_t n, int offset = 0)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s.push_back(char((i + size_t(offset)) & 0xFF));
    return s;
}

// A driver on COM7, which the simulated device serves.
class Comm32Test : public ::testing::Test {
protected:
    // The members exist by now, so the virtual clock and the device are in place before the driver
    // is set up; it is left closed for the test to open.
    Comm32Test()
    {
        g_seen.clear();
        driver.init(7);
        driver.setRequestCallback(onRequest);
        driver.setAnswerCallback(onAnswer);
    }
    ~Comm32Test() override { g_seen.clear(); }

    // Gathers at least n bytes across as many reads as it takes. On a timeout it returns what it
    // has, so the caller's comparison fails instead of the test hanging.
    std::string readAll(size_t n)
    {
        std::string got;
        eventually([&] {
            uint8_t buffer[4096];
            const int32_t r = driver.read(buffer, sizeof buffer);
            got.append(reinterpret_cast<char *>(buffer), size_t(r));
            return got.size() >= n;
        });
        return got;
    }

    // Declaration order matters: members are destroyed in reverse, so the driver goes first, while
    // the device and the virtual clock it works with still exist.
    ScopedVirtualClock clock;
    SimSerialDevice device{7};
    CComm32 driver;
};

TEST(Comm32Texts, ErrorTextsAndDefaults)
{
    CComm32 d;
    EXPECT_STREQ(d.errorText(0), "No Error");
    EXPECT_STREQ(d.errorText(2), "Cannot initialize read buffer");
    EXPECT_STREQ(d.errorText(8), "Cannot set COM port parameters");
    EXPECT_STREQ(d.errorText(13), "Cannot close COM port read thread");
    EXPECT_STREQ(d.errorText(16), "COM port doesn't existing");
    for (int code : {-1, 17, 1000})
        EXPECT_STREQ(d.errorText(code), "Unknown error") << code;
    EXPECT_EQ(d.baudRate(), 115200u);
    EXPECT_EQ(d.byteSize(), 8);
    EXPECT_EQ(d.parity(), 0);
    EXPECT_EQ(d.stopBits(), 0);
    EXPECT_EQ(d.flowControl(), 0);
    EXPECT_EQ(d.dcb().flags, uint32_t(DcbBinary));
    EXPECT_EQ(d.receiveQueueSize(), 8192);
    EXPECT_EQ(d.transmitQueueSize(), 8192);
    EXPECT_EQ(d.inBufferSize(), 1200u);
    EXPECT_EQ(d.outBufferSize(), 1200u);
    EXPECT_FALSE(d.isOpen());
    EXPECT_EQ(d.close(), 0u);  // never opened
}

TEST_F(Comm32Test, OpenAppliesTheDriverSettingsAndLines)
{
    struct Case {
        bool dtr, rts;
    };
    for (const Case c :
         {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        driver.setDtr(c.dtr);
        driver.setRts(c.rts);
        ASSERT_EQ(driver.open(), 0u);
        EXPECT_EQ(device.dtr(), c.dtr);
        EXPECT_EQ(device.rts(), c.rts);
        EXPECT_EQ(device.state().dtrControl(), c.dtr ? 1u : 0u);
        EXPECT_EQ(device.state().baudRate, 115200u);
        EXPECT_EQ(driver.dtr(), c.dtr);
        EXPECT_FALSE(driver.rts());    // cleared at open whatever the line
        EXPECT_EQ(driver.open(), 0u);  // open again: nothing happens
        EXPECT_EQ(driver.close(), 0u);
        EXPECT_FALSE(device.isOpen());
        EXPECT_FALSE(driver.dtr());  // closed: false, the state kept for the next open
    }
    EXPECT_EQ(device.opens(), 4);
}

// Each row breaks one step of open() and expects that step's code, with the device closed and the
// handle gone again. Code 7 is covered by the attached-driver test below.
TEST_F(Comm32Test, OpenFailuresGiveTheirCodeAndLeaveAllClosed)
{
    struct Case {
        const char *what;
        std::function<void(CComm32 &, SimSerialDevice &)> arrange;
        uint32_t code;
    };
    // Makes a function that lets a device step fail the given number of times. The inner lambda
    // copies step and fail because it runs after the outer call has returned.
    auto knob = [](Step step, int fail) {
        return [step, fail](CComm32 &, SimSerialDevice &dev) {
            Knob k;
            k.fail = fail;
            dev.setKnob(step, k);
        };
    };
    // Same for failures inside the driver: eventAt is the position, counted from 1, of the event
    // whose creation fails, and 0 leaves the events alone.
    auto seam = [](int eventAt, bool thread) {
        return [eventAt, thread](CComm32 &d, SimSerialDevice &) {
            CComm32::TestSeam s;
            s.failEventAt = eventAt;
            s.failThreadStart = thread;
            d.setTestSeam(s);
        };
    };
    // Seven events are created in open(). Failing the first or third gives 9, the fourth or
    // seventh 10, which pins the border between the two codes.
    const Case cases[] = {
        {"no receive storage", [](CComm32 &d, SimSerialDevice &) { d.resizeReceiveQueue(0); }, 2},
        {"no transmit storage", [](CComm32 &d, SimSerialDevice &) { d.resizeTransmitQueue(0); }, 3},
        {"device does not open", knob(Step::Open, 1), 4},
        {"unmapped port", [](CComm32 &d, SimSerialDevice &) { d.init(99); }, 4},
        {"event mask", knob(Step::SetMask, 1), 5},
        {"buffer sizes", knob(Step::BufferSizes, 1), 6},
        {"line settings", knob(Step::SetState, 1), 8},
        {"first read event", seam(1, false), 9},
        {"modem stop event", seam(3, false), 9},
        {"write event", seam(4, false), 10},
        {"transmit done event", seam(7, false), 10},
        {"thread start", seam(0, true), 11},
    };
    for (const Case &c : cases) {
        CComm32 d;
        d.init(7);
        c.arrange(d, device);
        testing::internal::CaptureStdout();
        EXPECT_EQ(d.open(), c.code) << c.what;
        const std::string out = testing::internal::GetCapturedStdout();
        // Rejected line settings are the one failure here that prints a line; the other rows must
        // stay silent.
        if (c.code == 8)
            EXPECT_EQ(out, "COM Error Code:31\n");
        else
            EXPECT_EQ(out, "") << c.what;
        EXPECT_FALSE(d.isOpen()) << c.what;
        EXPECT_FALSE(device.isOpen()) << c.what;
        EXPECT_EQ(d.handle(), nullptr) << c.what;
        // The device is shared by the rows while the driver is new in each, so the knobs are put
        // back here lest a leftover failure hit the next row.
        device.setKnob(Step::Open, Knob());
        device.setKnob(Step::SetMask, Knob());
        device.setKnob(Step::BufferSizes, Knob());
        device.setKnob(Step::SetState, Knob());
    }
}

// Attached mode borrows a handle: the test owns it through the unique_ptr, and open, failed open
// and close must leave it open. The line settings then come from the device instead of the driver.
TEST_F(Comm32Test, AttachedDriverUsesTheDeviceSettingsAndKeepsTheHandle)
{
    std::unique_ptr<SerialDevice> handle = openSerialDevice(7);
    ASSERT_TRUE(handle);
    SerialDcb deviceDcb;
    deviceDcb.baudRate = 9600;
    deviceDcb.flags |= DcbAbortOnError | DcbOutX;
    device.setDeviceState(deviceDcb);

    Knob fail;
    fail.fail = 1;
    // One failure only, so the first open() ends with 7 and the second, with the knob used up,
    // succeeds.
    device.setKnob(Step::GetState, fail);
    driver.attach(handle.get());
    EXPECT_TRUE(driver.isAttached());
    EXPECT_EQ(driver.open(), 7u);
    EXPECT_EQ(driver.handle(), handle.get());  // kept by the failed open's close

    ASSERT_EQ(driver.open(), 0u);
    EXPECT_EQ(device.state().baudRate, 9600u);
    EXPECT_EQ(device.state().flags & DcbAbortOnError, 0u);
    EXPECT_TRUE(device.state().flags & DcbOutX);
    EXPECT_EQ(driver.baudRate(), 115200u);  // the driver's own settings stay
    EXPECT_EQ(driver.close(), 0u);
    EXPECT_EQ(driver.handle(), handle.get());
    EXPECT_TRUE(device.isOpen());

    driver.init(7);  // a number ends attached mode; the device is forgotten, not closed
    EXPECT_FALSE(driver.isAttached());
    EXPECT_EQ(driver.handle(), nullptr);
    EXPECT_TRUE(device.isOpen());
}

TEST_F(Comm32Test, LineSettersOpenAndClosed)
{
    driver.setRtsControl(2);  // closed: forgotten
    ASSERT_EQ(driver.open(), 0u);
    EXPECT_EQ(driver.rtsControl(), 0);
    // 6 is binary 110; its low two bits are 10, hence 2.
    driver.setRtsControl(6);  // open: the low two bits, applied at once
    EXPECT_EQ(driver.rtsControl(), 2);
    EXPECT_EQ(device.state().rtsControl(), 2u);

    driver.setDtr(false);
    EXPECT_FALSE(device.dtr());
    driver.setRts(true);
    EXPECT_TRUE(driver.rts());
    driver.setBreak();
    EXPECT_TRUE(device.breakOn());
    driver.clearBreak();
    EXPECT_FALSE(device.breakOn());
    const auto changes = device.lineChanges();
    ASSERT_GE(changes.size(), 2u);
    EXPECT_EQ(changes[changes.size() - 2].line, 'B');
    EXPECT_LE(changes[changes.size() - 2].ms, changes.back().ms);

    struct Case {
        uint32_t function;
        bool served;
    };
    // Runs in ascending order on one open driver, so 4 undoes what 3 did and 6 what 5 did; the
    // line states checked afterwards rest on that order.
    for (const Case c :
         {Case{1, false}, Case{2, false}, Case{3, true}, Case{4, true}, Case{5, true},
          Case{6, true}, Case{7, false}, Case{8, true}, Case{9, true}})
        EXPECT_EQ(driver.escape(c.function), c.served) << c.function;
    EXPECT_FALSE(driver.rts());  // 4 cleared it
    EXPECT_FALSE(driver.dtr());  // 6 cleared it

    driver.setBaudRate(115200);  // the same value: stays open
    EXPECT_TRUE(driver.isOpen());
    // Bytes from before the close must not be readable afterwards, whether or not the receive
    // thread had queued them.
    device.feed("xy");
    driver.setBaudRate(9600);  // a new one closes
    EXPECT_FALSE(driver.isOpen());
    uint8_t b[4];
    EXPECT_EQ(driver.read(b, 4), 0);
    EXPECT_FALSE(driver.escape(5));  // closed
    EXPECT_EQ(driver.rtsControl(), 0);
    ASSERT_EQ(driver.open(), 0u);
    EXPECT_EQ(device.state().baudRate, 9600u);
}

TEST_F(Comm32Test, FramingReachesTheDevice)
{
    struct Case {
        uint8_t byteSize, parity, stopBits;
    };
    // Each case differs from the one before, and the first from the defaults 8, 0, 0, in all three
    // values. The first setter therefore closes the driver and the other two store their values
    // for the next open.
    for (const Case c : {Case{7, 3, 1}, Case{5, 4, 2}, Case{8, 1, 0}, Case{6, 2, 2}}) {
        ASSERT_EQ(driver.open(), 0u);
        driver.setByteSize(c.byteSize);
        driver.setParity(c.parity);
        driver.setStopBits(c.stopBits);
        EXPECT_FALSE(driver.isOpen());  // a new value closes the driver
        ASSERT_EQ(driver.open(), 0u);
        const SerialDcb applied = device.state();
        EXPECT_EQ(applied.byteSize, c.byteSize);
        EXPECT_EQ(applied.parity, c.parity);
        EXPECT_EQ(applied.stopBits, c.stopBits);
        EXPECT_EQ(driver.byteSize(), c.byteSize);
        EXPECT_EQ(driver.parity(), c.parity);
        EXPECT_EQ(driver.stopBits(), c.stopBits);
        driver.close();
    }
}

TEST_F(Comm32Test, FlowControlModes)
{
    struct Case {
        int mode;
        int readBack;
        uint32_t pattern;
        uint32_t flowFlags;  // what reaches the device
        unsigned rtsControl;
    };
    // Modes 0 to 2 collapse to 0 and 5 to 4. The pattern is what the driver holds before open; the
    // last two columns are what the device has after it.
    const Case cases[] = {
        {0, 0, 0x1010, 0, 0},
        {1, 0, 0x1010, 0, 0},
        {2, 0, 0x1010, 0, 0},
        {3, 3, 0x2014, DcbOutxCtsFlow, 2},
        {4, 4, 0x1310, DcbOutX | DcbInX, 0},
        {5, 4, 0x1310, DcbOutX | DcbInX, 0},
        {6, 6, 0x2314, DcbOutxCtsFlow | DcbOutX | DcbInX, 2},
    };
    for (const Case &c : cases) {
        CComm32 d;
        d.init(7);
        // Starting from mode 6 makes the next call clear bits as well as set them: going from
        // 0x2314 to mode 3's 0x2014 has to drop 0x0300.
        d.setFlowControl(6);
        d.setFlowControl(c.mode);
        EXPECT_EQ(d.flowControl(), c.readBack) << c.mode;
        // Only the pattern's bits change; fBinary and the others of 0xCCC3 stay.
        EXPECT_EQ(d.dcb().flags, uint32_t(DcbBinary) | c.pattern) << c.mode;
        ASSERT_EQ(d.open(), 0u);
        const SerialDcb applied = device.state();
        EXPECT_EQ(applied.flags & (DcbOutxCtsFlow | DcbOutX | DcbInX), c.flowFlags) << c.mode;
        EXPECT_EQ(applied.rtsControl(), c.rtsControl) << c.mode;
        EXPECT_EQ(d.flowControl(), c.readBack) << c.mode;
        d.close();
    }
}

TEST_F(Comm32Test, WriteGoesInPiecesOfSixteen)
{
    ASSERT_EQ(driver.open(), 0u);
    // 40 bytes go out as 16 + 16 + 8, and the request callback sees the same three pieces.
    const std::string data = bytes(40);
    EXPECT_EQ(driver.Write(reinterpret_cast<const uint8_t *>(data.data()), 40), 40u);
    EXPECT_EQ(device.writes(),
              (std::vector<std::string>{data.substr(0, 16), data.substr(16, 16), data.substr(32)}));
    EXPECT_EQ(g_seen.requests, device.writes());

    // An empty Write still drains: it asks for the status once, finds nothing waiting and returns.
    const int statusBefore = device.calls(Step::Status);
    EXPECT_EQ(driver.Write(nullptr, 0), 0u);  // only drains
    EXPECT_EQ(device.calls(Step::Status), statusBefore + 1);

    driver.setWriteDisabled(true);
    EXPECT_EQ(driver.Write(reinterpret_cast<const uint8_t *>(data.data()), 40), 0u);
    driver.setWriteDisabled(false);
    driver.close();
    EXPECT_EQ(driver.Write(reinterpret_cast<const uint8_t *>(data.data()), 40), 0u);
    EXPECT_EQ(device.writes().size(), 3u);
}

// Each case steers one piece into a different error branch of Write, with one failure per knob, so
// the piece is reported, tried again and sent. The return value stays 3.
TEST_F(Comm32Test, WriteErrorLines)
{
    struct Case {
        Knob write, pending;
        uint32_t word;
        bool known;
        std::string line;
    };
    Knob pend;
    pend.pend = 1;
    Knob fail;
    fail.fail = 1;
    // The comm error word ends the line: 0x10 has a text, 0x3 has two bits set and gets the
    // fallback text, and an unknown error state prints na.
    const Case cases[] = {
        {pend, pend, 0x10, true,
         "[Error][Write::778]COM7 has error(LastErrorCode:996;CommErrorCode:0x10,HW detect break "
         "condition).\n"},
        {pend, fail, 0x03, true,
         "[Error][Write::781]COM7 has error(LastErrorCode:31;CommErrorCode:0x3,unkown).\n"},
        {fail, Knob(), 0, false,
         "[Error][Write::788]COM7 has error(LastErrorCode:31;CommErrorCode:na).\n"},
    };
    ASSERT_EQ(driver.open(), 0u);
    for (const Case &c : cases) {
        device.clearWrites();
        device.setKnob(Step::Write, c.write);
        device.setKnob(Step::WritePending, c.pending);
        device.setErrorsKnown(c.known);
        device.raiseErrors(c.word, false);
        testing::internal::CaptureStdout();
        EXPECT_EQ(driver.Write(reinterpret_cast<const uint8_t *>("abc"), 3), 3u);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(device.written(), "abc");  // the piece went in the end
    }
}

TEST_F(Comm32Test, WriteBounds)
{
    ASSERT_EQ(driver.open(), 0u);
    const std::string data = bytes(40);
    const auto *p = reinterpret_cast<const uint8_t *>(data.data());

    // A piece failing three times in a row ends the write with what went.
    Knob k;
    // The first piece of 16 passes, the second fails its three tries, so Write returns 16 and the
    // last 8 bytes are not attempted.
    k.after = 1;
    k.fail = 3;
    device.setKnob(Step::Write, k);
    testing::internal::CaptureStdout();
    EXPECT_EQ(driver.Write(p, 40), 16u);
    testing::internal::GetCapturedStdout();

    // Pending for 1000 ms without progress.
    Knob pend;
    pend.pend = 1;
    device.setKnob(Step::Write, pend);
    Knob never;
    never.fail = 1 << 30;
    device.setKnob(Step::WaitWritable, never);
    double start = clock->peekMs();
    EXPECT_EQ(driver.Write(p, 40), 0u);
    // Measured on the virtual clock, so the limit of 1000 ms costs no such real time; the upper
    // bound of 1500 catches a limit applied twice.
    EXPECT_GE(clock->peekMs() - start, 1000.0);
    EXPECT_LT(clock->peekMs() - start, 1500.0);
    device.setKnob(Step::WaitWritable, Knob());

    // A drain whose queue never empties ends after 1000 ms; an unreadable status at once.
    device.clearWrites();
    device.setOutQueue(5);
    clock->setStep(0.5);  // the drain polls without pause: let each poll move the clock more
    start = clock->peekMs();
    // Returns 20 although the drain timed out: the bytes had gone to the device, and the drain
    // does not change the count.
    EXPECT_EQ(driver.Write(p, 20), 20u);
    EXPECT_GE(clock->peekMs() - start, 1000.0);
    device.setOutQueue(0);
    Knob statusFails;
    statusFails.fail = 1;
    device.setKnob(Step::Status, statusFails);
    start = clock->peekMs();
    EXPECT_EQ(driver.Write(p, 4), 4u);
    EXPECT_LT(clock->peekMs() - start, 100.0);
}

TEST_F(Comm32Test, PurgesRetryThreeTimesAndClearTheQueue)
{
    ASSERT_EQ(driver.open(), 0u);
    device.feed("held");
    // Bytes have to be in the queue first, or the check that PurgeRead empties it would prove
    // nothing.
    ASSERT_TRUE(eventually([&] { return driver.receiveQueue()->count() == 4; }));
    Knob k;
    k.fail = 3;
    device.setKnob(Step::Purge, k);
    const size_t before = device.purges().size();
    const double start = clock->peekMs();
    testing::internal::CaptureStdout();
    driver.PurgeRead(true);
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "[Error][PurgeRead::848]COM7 has error(LastErrorCode:31;CommErrorCode:0x0,unkown).\n");
    // At least 4 ms of virtual time pass over the three tries, so there are pauses between them.
    EXPECT_GE(clock->peekMs() - start, 4.0);
    // The driver's own queue is emptied even though the device refused the purge each time.
    EXPECT_EQ(driver.receiveQueue()->count(), 0);
    auto purges = device.purges();
    ASSERT_EQ(purges.size(), before + 3);
    // The device records failed tries too. With true the abort flag joins the clear flag;
    // PurgeWrite(false) below sends the clear flag alone.
    EXPECT_EQ(purges.back(), uint32_t(PurgeRxClear | PurgeRxAbort));

    device.setKnob(Step::Purge, k);
    driver.writeText("queued");
    testing::internal::CaptureStdout();
    driver.PurgeWrite(false);
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "[Error][PurgeWrite::868]COM7 has error(LastErrorCode:31;CommErrorCode:0x0,unkown).\n");
    EXPECT_EQ(driver.transmitQueue()->count(), 0);
    EXPECT_EQ(device.purges().back(), uint32_t(PurgeTxClear));

    // One failure, then success: no line.
    k.fail = 1;
    device.setKnob(Step::Purge, k);
    testing::internal::CaptureStdout();
    driver.PurgeRead(false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Comm32Test, ReceivedPiecesReachTheCallbackThenTheQueue)
{
    ASSERT_EQ(driver.open(), 0u);
    // The sizes cut the feed: 2, then 3, then the remaining 1.
    device.feed("abcdef", {2, 3});
    EXPECT_EQ(readAll(6), "abcdef");
    {
        std::lock_guard<std::mutex> lock(g_seen.mutex);
        EXPECT_EQ(g_seen.answers, (std::vector<std::string>{"ab", "cde", "f"}));
    }

    // A full queue keeps 8191 bytes; the callback still sees them all.
    g_seen.clear();
    // A queue of 8192 bytes holds one less, so the last 10000 - 8191 = 1809 bytes are dropped from
    // it and the oldest stay.
    device.feed(bytes(10000));
    ASSERT_TRUE(eventually([&] { return device.waitingBytes() == 0; }));
    ASSERT_TRUE(eventually([&] { return g_seen.allAnswers().size() == 10000; }));
    EXPECT_EQ(driver.receiveQueue()->count(), 8191);
    EXPECT_EQ(readAll(8191), bytes(8191));

    // A callback that throws does not stop reception.
    g_seen.throwOnAnswer = true;
    device.feed("zz");
    // The callback runs before the bytes are queued, so they arrive only if its exception is
    // caught in between.
    EXPECT_EQ(readAll(2), "zz");
}

TEST_F(Comm32Test, WithoutDirectDeliveryAnswersWaitForClose)
{
    CComm32::TestSeam seam;
    seam.directDelivery = false;
    driver.setTestSeam(seam);
    ASSERT_EQ(driver.open(), 0u);
    device.feed("one", {1});
    EXPECT_EQ(readAll(3), "one");
    EXPECT_TRUE(g_seen.allAnswers().empty());
    EXPECT_EQ(driver.close(), 0u);
    std::lock_guard<std::mutex> lock(g_seen.mutex);
    // Fed as o and ne, yet delivered as a single answer: pieces collect until close() hands them
    // over.
    EXPECT_EQ(g_seen.answers, (std::vector<std::string>{"one"}));
}

TEST_F(Comm32Test, ReceiveReports)
{
    struct Case {
        Knob read, pending;
        std::string report;
        std::string out;  // comm error line on the standard output
    };
    Knob pend, zero, fail;
    pend.pend = 1;
    zero.zero = 1;
    fail.fail = 1;
    // Each row takes a read down another path: an immediate result of no bytes, a pending read
    // that ends with no bytes, a pending read that fails and a read that fails at once.
    // BytesRemain=3 is the length of abc.
    const Case cases[] = {
        {zero, Knob(),
         "[_ReadThread:175]Error occur of 'COM7'(dwEvtMask=1,BytesRemain=3,error=0,dwBytes=0)\n",
         ""},
        {pend, zero,
         "[_ReadThread:200]Error occur of 'COM7'(dwEvtMask=1,BytesRemain=3,error=0,dwBytes=0)\n",
         ""},
        {pend, fail,
         "[_ReadThread:210]Error occur of 'COM7'(dwEvtMask=1,BytesRemain=3,error=31,dwBytes=0)\n",
         ""},
        {fail, Knob(),
         "[_ReadThread:218]Error occur of 'COM7'(dwEvtMask=1,BytesRemain=3,error=31)\n",
         "[Error][_ReadThread::223]COM7 has error(LastErrorCode:31;CommErrorCode:0x0,unkown).\n"},
    };
    for (const Case &c : cases) {
        g_seen.clear();
        ASSERT_EQ(driver.open(), 0u);
        device.setKnob(Step::Read, c.read);
        device.setKnob(Step::ReadPending, c.pending);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        device.feed("abc");
        EXPECT_EQ(readAll(3), "abc");  // read again after the report
        EXPECT_EQ(driver.close(), 0u);
        // Checked after close(), when the receive thread has ended and can print nothing more.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.report + "\n");
        std::lock_guard<std::mutex> lock(g_seen.mutex);
        EXPECT_EQ(g_seen.textLines, std::vector<std::string>{c.report});
    }

    // A comm error event with a last error other than 0, 183 and 997.
    g_seen.clear();
    ASSERT_EQ(driver.open(), 0u);
    testing::internal::CaptureStderr();
    // The status call count is the sign that the receive thread has picked up the error event; a
    // fixed sleep would be a guess.
    const int statusBefore = device.calls(Step::Status);
    device.raiseErrors(SerialErrFrame, true, 5);
    ASSERT_TRUE(eventually([&] { return device.calls(Step::Status) > statusBefore; }));
    driver.close();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[_ReadThread:251]Error occur of 'COM7'(dwEvtMask=128,error=5)\n\n");
    // ... and none for 183.
    ASSERT_EQ(driver.open(), 0u);
    testing::internal::CaptureStderr();
    const int again = device.calls(Step::Status);
    device.raiseErrors(SerialErrFrame, true, 183);
    ASSERT_TRUE(eventually([&] { return device.calls(Step::Status) > again; }));
    driver.close();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// In each case the receive thread gives up by itself while the driver stays open, and a later
// close() must still return 0.
TEST_F(Comm32Test, ReceiveThreadEndings)
{
    struct Case {
        const char *what;
        std::function<void()> arrange;
        std::string out;
    };
    const Case cases[] = {
        {"no event",
         [&] {
             CComm32::TestSeam seam;
             seam.failEventAt = 8;  // the seven of open, then the thread's own
             driver.setTestSeam(seam);
         },
         "[Error][_ReadThread::110]Fail to create event.\n"},
        {"receive mask",
         [&] {
             Knob k;
             k.after = 1;  // the mask of open passes
             k.fail = 1;
             device.setKnob(Step::SetMask, k);
         },
         "[Error][_ReadThread::114]COM7 has error(LastErrorCode:31;CommErrorCode:0x0,unkown).\n"},
        {"event wait",
         [&] {
             Knob k;
             k.fail = 1;
             device.setKnob(Step::WaitEvent, k);
         },
         "[Error][_ReadThread::139]COM7 has error(LastErrorCode:31;CommErrorCode:0x0,unkown).\n"},
        {"empty mask",
         [&] {
             Knob k;
             // The wait succeeds but reports no event at all, hence LastErrorCode:0 in the
             // expected line.
             k.empty = 1;
             device.setKnob(Step::WaitEvent, k);
         },
         "[Error][_ReadThread::145]COM7 has error(LastErrorCode:0;CommErrorCode:0x0,unkown).\n"},
    };
    for (const Case &c : cases) {
        // Comes before open(), as the receive thread starts there and runs into the failure right
        // away.
        c.arrange();
        testing::internal::CaptureStdout();
        ASSERT_EQ(driver.open(), 0u) << c.what;
        const int purges = int(device.purges().size());
        // The thread ends by itself: feeding bytes makes no turn.
        ASSERT_TRUE(eventually(
            [&] { return driver.receiveTurns() > 0 || c.out.find("::11") != std::string::npos; }));
        // The cases whose text has ::110 or ::114 end before their first turn, so the condition
        // above is true at once for them and this pause is what gives the thread time.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        device.feed("x");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(driver.receiveQueue()->count(), 0) << c.what;
        EXPECT_TRUE(driver.isOpen()) << c.what;
        if (c.out.find("::145") != std::string::npos) {
            EXPECT_EQ(int(device.purges().size()), purges + 2);  // the thread's own close flushed
        }
        EXPECT_EQ(driver.close(), 0u) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.what;
        EXPECT_FALSE(device.isOpen()) << c.what;
        driver.setTestSeam(CComm32::TestSeam());
        device.setKnob(Step::SetMask, Knob());
        device.setKnob(Step::WaitEvent, Knob());
        openSerialDevice(7)->purge(PurgeRxClear);  // drop the byte left waiting
    }
}

TEST_F(Comm32Test, FailingReadsEndTheThreadAfterThree)
{
    ASSERT_EQ(driver.open(), 0u);
    Knob k;
    // Far more failures than needed, so it is the thread's own limit of three that stops the
    // reading.
    k.fail = 100;
    device.setKnob(Step::Read, k);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    device.feed("abc");
    ASSERT_TRUE(
        eventually([&] { return !g_seen.textLines.empty() && device.calls(Step::Read) >= 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(device.calls(Step::Read), 3);
    EXPECT_EQ(driver.close(), 0u);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    std::lock_guard<std::mutex> lock(g_seen.mutex);
    EXPECT_EQ(g_seen.textLines.size(), 3u);
}

TEST_F(Comm32Test, HangUpEndsTheThread)
{
    ASSERT_EQ(driver.open(), 0u);
    testing::internal::CaptureStdout();
    device.hangUp(5);
    ASSERT_TRUE(eventually([&] { return driver.receiveTurns() >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(driver.close(), 0u);
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "[Error][_ReadThread::139]COM7 has error(LastErrorCode:5;CommErrorCode:0x0,unkown).\n");
    // The turn is counted as the thread goes into the wait, so the failed wait still leaves 1 and
    // no second turn follows.
    EXPECT_EQ(driver.receiveTurns(), 1u);
}

TEST_F(Comm32Test, BlockedCallbackMakesCloseFailUntilReleased)
{
    Event release(true);
    g_seen.blockAnswers = &release;
    ASSERT_EQ(driver.open(), 0u);
    device.feed("q");
    // close() has to find the thread inside the callback; called earlier, it could end the thread
    // before the answer and return 0.
    ASSERT_TRUE(eventually([] { return g_seen.answering.isSet(); }));
    const double start = clock->peekMs();
    EXPECT_EQ(driver.close(), 13u);
    EXPECT_GE(clock->peekMs() - start, 500.0);
    // A close that gave up on the thread keeps driver and device open, so that a second close()
    // can finish the job.
    EXPECT_TRUE(driver.isOpen());
    EXPECT_TRUE(device.isOpen());
    release.set();
    EXPECT_EQ(driver.close(), 0u);
    EXPECT_FALSE(device.isOpen());
}

TEST_F(Comm32Test, DestroyingWhileAThreadIsStuckWaitsForIt)
{
    Event release(true);
    g_seen.blockAnswers = &release;
    // A driver of its own, so that the test can destroy it while the callback is held; the
    // fixture's driver stays closed.
    auto d = std::make_unique<CComm32>();
    d->init(7);
    d->setAnswerCallback(onAnswer);
    ASSERT_EQ(d->open(), 0u);
    device.feed("q");
    ASSERT_TRUE(eventually([] { return g_seen.answering.isSet(); }));
    EXPECT_EQ(d->close(), 13u);
    // Needed because d.reset() blocks this thread until the callback returns; the release has to
    // come from another one, 30 ms later.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        release.set();
    });
    d.reset();  // joins the thread before its queues go
    releaser.join();
    EXPECT_FALSE(device.isOpen());
}

TEST_F(Comm32Test, PauseHoldsTheReceiveThread)
{
    ASSERT_EQ(driver.open(), 0u);
    driver.pause(true);
    device.feed("p");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(driver.receiveQueue()->count(), 0);
    driver.pause(false);
    EXPECT_EQ(readAll(1), "p");
    driver.pause(true);
    EXPECT_EQ(driver.close(), 0u);  // close releases it
}

TEST_F(Comm32Test, IdleLineMakesNoTurn)
{
    ASSERT_EQ(driver.open(), 0u);
    // One turn is the thread entering its wait; the count moves to 2 when the byte has been
    // handled and it waits again.
    ASSERT_TRUE(eventually([&] { return driver.receiveTurns() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(driver.receiveTurns(), 1u);
    device.feed("a");
    EXPECT_EQ(readAll(1), "a");
    ASSERT_TRUE(eventually([&] { return driver.receiveTurns() == 2; }));
}

TEST_F(Comm32Test, QueuedTextWithoutTransmitThread)
{
    // Returns 0 because nothing was sent, yet the request callback has seen the text and its 4
    // bytes wait in the queue.
    EXPECT_EQ(driver.writeText("ATZ\r"), 0u);
    EXPECT_EQ(g_seen.requests, std::vector<std::string>{"ATZ\r"});
    EXPECT_EQ(driver.transmitQueue()->count(), 4);
    driver.transmitQueue()->clear();
    driver.setFlowControl(3);
    driver.setRings(2);
    EXPECT_EQ(driver.initModem(), 0u);
    char text[32] = {};
    // 12 characters including the CR: K3 comes from setFlowControl(3) and S0=2 from setRings(2).
    EXPECT_EQ(driver.transmitQueue()->get(text, sizeof text), 12);
    EXPECT_STREQ(text, "ATE0&K3S0=2\r");
    EXPECT_EQ(driver.resetModem(), 0u);
    driver.transmitQueue()->clear();
    driver.setWriteDisabled(true);
    EXPECT_EQ(driver.writeText("x"), 0u);
    EXPECT_EQ(driver.transmitQueue()->count(), 0);
    ASSERT_EQ(driver.open(), 0u);
    EXPECT_FALSE(driver.writeDisabled());  // open clears it
    EXPECT_TRUE(device.writes().empty());  // Write never takes queued text
}

TEST_F(Comm32Test, TransmitThreadSendsQueuedTextInPieces)
{
    CComm32::TestSeam seam;
    seam.transmitThread = true;
    driver.setTestSeam(seam);
    ASSERT_EQ(driver.open(), 0u);
    // 16 a, 16 b and 8 a: neighbouring pieces differ, so a piece sent twice or out of order would
    // show.
    const std::string text = std::string(40, 'a').replace(16, 16, std::string(16, 'b'));
    // With the transmit thread on, writeText waits for the sending and returns the number of bytes
    // that went.
    EXPECT_EQ(driver.writeText(text.c_str()), 40u);
    EXPECT_EQ(device.writes(),
              (std::vector<std::string>{text.substr(0, 16), text.substr(16, 16), text.substr(32)}));

    // A failed piece is reported and tried again.
    struct Case {
        Step step;
        Knob knob;
        std::string line;
    };
    Knob pend, fail;
    pend.pend = 1;
    fail.fail = 1;
    const Case cases[] = {
        {Step::WritePending, fail,
         "[Error][_WriteThread::299]COM7 has error(LastErrorCode:31;CommErrorCode:0x0,unkown).\n"},
        {Step::Write, fail,
         "[Error][_WriteThread::306]COM7 has error(LastErrorCode:31;CommErrorCode:0x0,unkown).\n"},
    };
    for (const Case &c : cases) {
        device.clearWrites();
        // The pending step is reached only after a write that pends, so that case needs both
        // knobs.
        if (c.step == Step::WritePending)
            device.setKnob(Step::Write, pend);
        device.setKnob(c.step, c.knob);
        testing::internal::CaptureStdout();
        EXPECT_EQ(driver.writeText("hello"), 5u);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(device.written(), "hello");
    }

    // A piece that keeps failing: the thread gives up and the waiting writeText returns 0.
    Knob always;
    // Outlasts the thread's retries; writeText must come back when the thread gives up, or the
    // test would hang here.
    always.fail = 1000;
    device.setKnob(Step::Write, always);
    testing::internal::CaptureStdout();
    EXPECT_EQ(driver.writeText("lost"), 0u);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(driver.close(), 0u);
}

TEST_F(Comm32Test, CloseEndsTheOtherThreadsOrReportsThem)
{
    CComm32::TestSeam seam;
    seam.transmitThread = true;
    seam.modemLoop = true;
    driver.setTestSeam(seam);
    ASSERT_EQ(driver.open(), 0u);
    EXPECT_EQ(driver.close(), 0u);

    // The transmit thread stuck in a write: 14.
    ASSERT_EQ(driver.open(), 0u);
    Knob block;
    block.block = true;
    device.setKnob(Step::Write, block);
    // writeText waits for the transmit thread, which is held in the device, so it needs a thread
    // of its own here.
    std::thread writer([&] { driver.writeText("stuck"); });
    ASSERT_TRUE(eventually([&] { return device.calls(Step::Write) > 0; }));
    EXPECT_EQ(driver.close(), 14u);
    device.release(Step::Write);
    writer.join();
    EXPECT_EQ(driver.close(), 0u);

    // The modem loop stuck in a poll: 13.
    ASSERT_EQ(driver.open(), 0u);
    device.setKnob(Step::ModemStatus, block);
    const int polls = device.calls(Step::ModemStatus);
    ASSERT_TRUE(eventually([&] {
        // The modem loop waits on the virtual clock, so each round pushes it on by 50 ms until a
        // poll is seen.
        clock->advance(50);
        return device.calls(Step::ModemStatus) > polls;
    }));
    EXPECT_EQ(driver.close(), 13u);
    device.release(Step::ModemStatus);
    EXPECT_EQ(driver.close(), 0u);
}

// Records the modem hook.
class HookedComm : public CComm32 {
public:
    void onModemLineChange(uint32_t mask) override { changes.push_back(mask); }
    void onOpened() override { ++opened; }
    std::vector<uint32_t> changes;
    int opened = 0;
};

TEST_F(Comm32Test, ModemPollAndLines)
{
    HookedComm d;
    d.init(7);
    device.setModemLine(ModemCts, true);
    device.setModemLine(ModemRing, true);
    ASSERT_EQ(d.open(), 0u);
    // 0x38 is 0x08, 0x10 and 0x20 together, reported by open() in one call; close() reports the
    // same mask at the end.
    EXPECT_EQ(d.changes, std::vector<uint32_t>{0x38});
    EXPECT_EQ(d.opened, 1);
    EXPECT_EQ(d.modemStatus(), uint32_t(ModemCts | ModemRing));
    EXPECT_TRUE(d.ring());
    EXPECT_FALSE(d.rlsd());

    // cts and dsr follow the lines; the word stays as open read it.
    device.setModemLine(ModemCts, false);
    device.setModemLine(ModemDsr, true);
    EXPECT_FALSE(d.cts());
    EXPECT_TRUE(d.dsr());
    EXPECT_EQ(d.modemStatus(), uint32_t(ModemCts | ModemRing));

    d.changes.clear();
    for (int poll = 1; poll <= 20; ++poll) {
        d.pollModemStatus();
        // 20 polls give one report, at the 16th: ring goes out as 0x100 and not on each poll.
        EXPECT_EQ(d.changes.size(), poll >= 16 ? 1u : 0u) << poll;
    }
    EXPECT_EQ(d.changes, std::vector<uint32_t>{0x100});

    // The carrier: copied into the word and reported; with carrier no RING.
    d.changes.clear();
    device.setModemLine(ModemCarrier, true);
    d.pollModemStatus();
    EXPECT_TRUE(d.rlsd());
    EXPECT_EQ(d.changes, std::vector<uint32_t>{0x20});
    // A failed read moves nothing and reports nothing, but counts.
    Knob fail;
    fail.fail = 1;
    device.setModemLine(ModemCarrier, false);
    device.setKnob(Step::ModemStatus, fail);
    d.pollModemStatus();
    // The line has dropped, but the failed read leaves the last known carrier state in place.
    EXPECT_TRUE(d.rlsd());
    EXPECT_EQ(d.changes.size(), 1u);

    d.changes.clear();
    EXPECT_EQ(d.close(), 0u);
    EXPECT_EQ(d.changes, std::vector<uint32_t>{0x38});
    EXPECT_EQ(d.modemStatus(), 0u);
    EXPECT_FALSE(d.cts());
}

}  // namespace
