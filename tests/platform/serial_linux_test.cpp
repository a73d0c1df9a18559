// The Linux serial backend over a pty (real clock), its device controls through a replaceable
// function, and how providers and the COM port map meet.
#include "platform/serial.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <mutex>
#include <vector>

#include "platform/comports.h"
#include "platform/pty.h"
#include "sim/pty_peer.h"
#include "sim/sim_serial.h"

using namespace kvx::platform;

namespace {

// A control function standing in for a UART: records every control, answers from its fields.
struct FakeUart {
    std::mutex mutex;
    std::vector<std::pair<SerialControl, unsigned>> calls;
    // What GetLines answers. SetLines and ClearLines are recorded but leave this value alone, so a
    // test sets it directly.
    unsigned lines = 0;
    SerialCounters counters;
    // Error number to return in place of success; 0 means that controls succeed.
    int failWith = 0;
} g_uart;

// Returns 0 or an error number, which the device passes on through serialLastError.
int fakeControl(int, SerialControl what, void *arg)
{
    std::lock_guard<std::mutex> lock(g_uart.mutex);
    unsigned value = 0;
    // Only these two controls carry a line mask in arg; the others are recorded with 0.
    if (what == SerialControl::SetLines || what == SerialControl::ClearLines)
        value = *static_cast<const unsigned *>(arg);
    g_uart.calls.emplace_back(what, value);
    // The call is already recorded here, so a failing control still shows up in the list. The
    // queue queries are spared, which lets status succeed while the counters fail.
    if (g_uart.failWith && what != SerialControl::InQueue && what != SerialControl::OutQueue)
        return g_uart.failWith;
    switch (what) {
    case SerialControl::GetLines:
        *static_cast<unsigned *>(arg) = g_uart.lines;
        break;
    case SerialControl::Counters:
        *static_cast<SerialCounters *>(arg) = g_uart.counters;
        break;
    case SerialControl::InQueue:
    case SerialControl::OutQueue:
        *static_cast<uint32_t *>(arg) = 0;
        break;
    default:
        break;
    }
    return 0;
}

// Resets the shared g_uart before the fake control function goes in, so nothing carries over from
// an earlier test. A device opened in a test body is gone before the destructor restores the
// previous function, so its closing still meets the fake.
class FakeUartTest : public ::testing::Test {
protected:
    FakeUartTest()
    {
        {
            std::lock_guard<std::mutex> lock(g_uart.mutex);
            g_uart.calls.clear();
            g_uart.lines = 0;
            g_uart.counters = SerialCounters();
            g_uart.failWith = 0;
        }
        previous = setSerialControlFunction(fakeControl);
    }
    ~FakeUartTest() override { setSerialControlFunction(previous); }
    // Copies and empties the list under one lock, so a caller sees just the controls made since
    // the last take.
    std::vector<std::pair<SerialControl, unsigned>> takeCalls()
    {
        std::lock_guard<std::mutex> lock(g_uart.mutex);
        auto calls = g_uart.calls;
        g_uart.calls.clear();
        return calls;
    }
    SerialControlFunction previous = nullptr;
    PtyPeer peer;
};

TEST_F(FakeUartTest, LineFunctionsAndModemStatus)
{
    ASSERT_TRUE(peer.ok()) << peer.error();
    auto dev = openSerialPath(peer.slavePath());
    ASSERT_TRUE(dev) << serialLastError();
    // Drops whatever opening the device recorded, so the counts below start from nothing.
    takeCalls();
    struct Case {
        uint32_t function;
        SerialControl control;
        unsigned lines;
    };
    const Case cases[] = {
        {LineSetRts, SerialControl::SetLines, SerialLineRts},
        {LineClrRts, SerialControl::ClearLines, SerialLineRts},
        {LineSetDtr, SerialControl::SetLines, SerialLineDtr},
        {LineClrDtr, SerialControl::ClearLines, SerialLineDtr},
        {LineSetBreak, SerialControl::BreakOn, 0},
        {LineClrBreak, SerialControl::BreakOff, 0},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(dev->escape(c.function)) << c.function;
        const auto calls = takeCalls();
        ASSERT_EQ(calls.size(), 1u) << c.function;
        EXPECT_EQ(calls[0].first, c.control) << c.function;
        EXPECT_EQ(calls[0].second, c.lines) << c.function;
    }
    // Function codes outside the table are refused before a control is issued.
    for (uint32_t other : {1u, 2u, 7u}) {
        EXPECT_FALSE(dev->escape(other));
        EXPECT_TRUE(takeCalls().empty());
    }
    // DTR is an output line, so modemStatus must mask it out of the word it reports.
    g_uart.lines = ModemCts | ModemCarrier | SerialLineDtr;
    uint32_t word = 0;
    ASSERT_TRUE(dev->modemStatus(&word));
    EXPECT_EQ(word, uint32_t(ModemCts | ModemCarrier));
    g_uart.failWith = 25;
    EXPECT_FALSE(dev->escape(LineSetRts));
    EXPECT_EQ(serialLastError(), 25u);
}

TEST_F(FakeUartTest, ErrorWordFromCounterChanges)
{
    ASSERT_TRUE(peer.ok()) << peer.error();
    auto dev = openSerialPath(peer.slavePath());
    ASSERT_TRUE(dev);
    struct Case {
        // A pointer to member lets one loop raise a different counter in each case.
        uint32_t SerialCounters::*counter;
        uint32_t bit;
    };
    const Case cases[] = {{&SerialCounters::brk, SerialErrBreak},
                          {&SerialCounters::frame, SerialErrFrame},
                          {&SerialCounters::overrun, SerialErrOverrun},
                          {&SerialCounters::bufOverrun, SerialErrRxOver},
                          {&SerialCounters::parity, SerialErrParity}};
    SerialStatus st;
    for (const Case &c : cases) {
        // The fake's counters keep their value between reads, so the 0 from the second status
        // shows that the device compares with the counts it saw last. A rise of 2 still gives a
        // single bit.
        g_uart.counters.*c.counter += 2;
        ASSERT_TRUE(dev->status(&st));
        EXPECT_TRUE(st.errorsKnown);
        EXPECT_EQ(st.errors, c.bit);
        ASSERT_TRUE(dev->status(&st));
        EXPECT_EQ(st.errors, 0u);  // read clears
    }
    // Two counters that change between reads are joined in one word.
    g_uart.counters.frame++;
    g_uart.counters.parity++;
    ASSERT_TRUE(dev->status(&st));
    EXPECT_EQ(st.errors, uint32_t(SerialErrFrame | SerialErrParity));
    g_uart.failWith = 25;  // no counters: the word is unknown, the queues still read
    ASSERT_TRUE(dev->status(&st));
    EXPECT_FALSE(st.errorsKnown);
}

TEST_F(FakeUartTest, SettingsMoveTheLinesAsAsked)
{
    ASSERT_TRUE(peer.ok()) << peer.error();
    auto dev = openSerialPath(peer.slavePath());
    ASSERT_TRUE(dev);
    struct Case {
        unsigned dtrControl, rtsControl;
        std::vector<std::pair<SerialControl, unsigned>> lines;
    };
    // Each row holds the DTR control, the RTS control and the line moves expected, DTR before RTS.
    // DTR control 2 raises the line just as 1 does, while RTS control 3 gives no move.
    const Case cases[] = {
        {0,
         0,
         {{SerialControl::ClearLines, SerialLineDtr}, {SerialControl::ClearLines, SerialLineRts}}},
        {1,
         1,
         {{SerialControl::SetLines, SerialLineDtr}, {SerialControl::SetLines, SerialLineRts}}},
        {2, 3, {{SerialControl::SetLines, SerialLineDtr}}},  // toggle moves no line
    };
    for (const Case &c : cases) {
        SerialDcb dcb;
        dcb.setDtrControl(c.dtrControl);
        dcb.setRtsControl(c.rtsControl);
        takeCalls();
        ASSERT_TRUE(dev->setState(dcb));
        // Keeps the line moves alone, since setState may issue other controls that do not matter
        // here.
        std::vector<std::pair<SerialControl, unsigned>> lines;
        for (const auto &call : takeCalls())
            if (call.first == SerialControl::SetLines || call.first == SerialControl::ClearLines)
                lines.push_back(call);
        EXPECT_EQ(lines, c.lines);
        SerialDcb back;
        ASSERT_TRUE(dev->getState(&back));
        EXPECT_EQ(back.rtsControl(), c.rtsControl);  // toggle reads back
    }
}

// The expected errors are Linux errno values: 2 for no such path, 16 for busy, 21 for a directory
// and 25 for not a terminal.
TEST(SerialLinux, OpensOnlyTerminalsOnce)
{
    PtyPeer peer;
    ASSERT_TRUE(peer.ok()) << peer.error();
    QTemporaryDir dir;
    const std::string file = dir.filePath("plain").toStdString();
    QFile f(QString::fromStdString(file));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    struct Case {
        std::string path;
        uint32_t error;
    };
    const Case cases[] = {
        {file, 25},                                  // a file: not a tty
        {dir.path().toStdString(), 21},              // a folder
        {dir.filePath("missing").toStdString(), 2},  // never created
        {"/dev/null", 25},                           // a character device that is no tty
        {"", 2},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(openSerialPath(c.path)) << c.path;
        EXPECT_EQ(serialLastError(), c.error) << c.path;
    }
    // A failed open must not leave a new file behind.
    EXPECT_FALSE(QFile::exists(dir.filePath("missing")));
    auto first = openSerialPath(peer.slavePath());
    ASSERT_TRUE(first);
    EXPECT_EQ(serialLastError(), 0u);
    EXPECT_FALSE(openSerialPath(peer.slavePath()));  // locked
    EXPECT_EQ(serialLastError(), 16u);
    // Closing the first device gives up the lock, so the same path opens again.
    first.reset();
    EXPECT_TRUE(openSerialPath(peer.slavePath()));
}

TEST(SerialLinux, RawBytesPendingReadsAndTheCancelledWait)
{
    PtyPeer peer;
    ASSERT_TRUE(peer.ok()) << peer.error();
    auto dev = openSerialPath(peer.slavePath());
    ASSERT_TRUE(dev);
    SerialDcb dcb;
    // 112500 is not one of the standard termios rates, so this shows that an arbitrary rate
    // reaches the line unrounded; the peer reads it back from its own end.
    dcb.baudRate = 112500;
    dcb.stopBits = 2;
    ASSERT_TRUE(dev->setState(dcb));
    PtyLineSettings line;
    ASSERT_TRUE(peer.lineSettings(&line));
    EXPECT_EQ(line.baud, 112500u);
    EXPECT_TRUE(line.twoStopBits);
    EXPECT_FALSE(line.xonOutput);

    uint8_t buffer[300];
    uint32_t got = 0;
    // Nothing has been sent yet: the read does not block but reports itself as pending, and
    // readPending below collects the data.
    EXPECT_FALSE(dev->read(buffer, sizeof buffer, &got));
    EXPECT_EQ(serialLastError(), kSerialPending);

    std::string all;
    // Sends all 256 byte values, among them carriage return, Ctrl-C and XON/XOFF, which a terminal
    // outside raw mode would change or act on.
    for (int i = 0; i < 256; ++i)
        all.push_back(char(i));
    ASSERT_TRUE(peer.send(all));
    // The mask is set after the bytes were sent, and the wait must still report them.
    ASSERT_TRUE(dev->setEventMask(SerialEvRxChar | SerialEvErr));
    uint32_t mask = 0;
    ASSERT_TRUE(dev->waitEvent(&mask));
    EXPECT_EQ(mask, uint32_t(SerialEvRxChar));
    std::string in;
    // A terminal may hand over the 256 bytes in several pieces, so the loop gathers them until the
    // length is reached.
    while (in.size() < all.size()) {
        ASSERT_TRUE(dev->readPending(buffer, sizeof buffer, &got));
        in.append(reinterpret_cast<char *>(buffer), got);
    }
    EXPECT_EQ(in, all);
    uint32_t written = 0;
    // The write may take fewer bytes than asked, so the comparison covers just the part reported
    // as written.
    ASSERT_TRUE(dev->write(all.data(), 256, &written));
    EXPECT_EQ(peer.receive(written), all.substr(0, written));

    // The pty keeps no modem lines and no error counters.
    uint32_t word;
    EXPECT_FALSE(dev->modemStatus(&word));
    SerialStatus st;
    ASSERT_TRUE(dev->status(&st));
    EXPECT_FALSE(st.errorsKnown);

    // The cancel comes before the wait starts and must not be lost: the wait succeeds with an
    // empty mask, which tells it apart from a failure.
    dev->cancelWaits();
    ASSERT_TRUE(dev->waitEvent(&mask));
    EXPECT_EQ(mask, 0u);
}

// Unlike a cancelled wait, a hang-up makes waitEvent return false, with errno 5 (EIO), so a
// reading loop can tell that the line is gone.
TEST(SerialLinux, HangUpFailsTheEventWait)
{
    PtyPeer peer;
    ASSERT_TRUE(peer.ok()) << peer.error();
    auto dev = openSerialPath(peer.slavePath());
    ASSERT_TRUE(dev);
    dev->setEventMask(SerialEvRxChar);
    peer.hangUp();
    uint32_t mask = 0;
    EXPECT_FALSE(dev->waitEvent(&mask));
    EXPECT_EQ(serialLastError(), 5u);
}

TEST(SerialProviders, SimulatedDevicesComeAheadOfTheMap)
{
    PtyPeer peer(5);  // COM5 mapped to a pty ...
    ASSERT_TRUE(peer.ok()) << peer.error();
    {
        SimSerialDevice sim(5);  // ... and served by a simulated device
        auto dev = openSerialDevice(5);
        ASSERT_TRUE(dev);
        EXPECT_EQ(sim.opens(), 1);
        // Both providers know port 5, yet it is listed once.
        const auto present = presentComPorts();
        EXPECT_EQ(present, std::vector<unsigned>{5});
    }
    // The simulated device went away with its scope, so the same number now opens the pty.
    auto dev = openSerialDevice(5);  // the map again
    ASSERT_TRUE(dev);
    EXPECT_FALSE(openSerialDevice(6));
    EXPECT_EQ(serialLastError(), 2u);
}

// By default ttyS3 stands for COM4 and ttyUSB1 for COM34; port 40 comes from the simulated device
// and needs no entry in the map.
TEST(SerialProviders, DefaultEntriesOnlyWhenTheListingNamesThem)
{
    SimSerialDevice sim(40);
    setSerialPortListing([] { return std::vector<std::string>{"/dev/ttyS3", "/dev/ttyUSB1"}; });
    setDefaultComPorts(true);
    EXPECT_EQ(presentComPorts(), (std::vector<unsigned>{4, 34, 40}));
    setComPortPath(4, "/sim/absent");  // an explicit entry replaces the default one
    // The probe rejects the explicit path of COM4, so that port drops out although the listing
    // still names ttyS3. The simulated port 40 stays.
    setComPortProbe(
        [](const std::string &path) { return path.find("absent") == std::string::npos; });
    EXPECT_EQ(presentComPorts(), (std::vector<unsigned>{34, 40}));
    // Listing, probe and map outlive the test, so they are put back here; the last check shows
    // that just the simulated port is left.
    setComPortProbe(nullptr);
    setComPortPath(4, "");
    setDefaultComPorts(false);
    setSerialPortListing(nullptr);
    EXPECT_EQ(presentComPorts(), std::vector<unsigned>{40});
}

}  // namespace
