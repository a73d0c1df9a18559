// The driver's byte ring and the driver base's waits.
#include "port/baseserialdriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/clock.h"

using namespace kvx::platform;

namespace {

// Byte i is (i * 7 + seed) mod 256, so seed 1 gives 1, 8, 15 and so on. Since 7 is odd, 256
// neighbouring bytes all differ, and a shift by fewer than 256 places shows in a comparison.
std::string pattern(size_t n, int seed)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s.push_back(char((i * 7 + size_t(seed)) & 0xFF));
    return s;
}

TEST(CommQueue, HoldsOneByteLessThanItsSize)
{
    TCommQueue q(8192);
    const std::string big = pattern(10000, 1);
    EXPECT_EQ(q.put(big.data(), 10000), 8191);
    EXPECT_EQ(q.count(), 8191);
    EXPECT_EQ(q.freeSpace(), 0);
    EXPECT_EQ(q.put("x", 1), 0);
    uint8_t one = 0;
    EXPECT_EQ(q.putByte(&one), 0);
    std::string back(8191, '\0');
    // The string has room for 8191 bytes though 9000 are asked for, so this relies on get()
    // stopping at the fill. A queue that stored more would write past the string's end here.
    EXPECT_EQ(q.get(&back[0], 9000), 8191);
    EXPECT_EQ(back, big.substr(0, 8191));

    char out[100];
    std::memset(out, 'u', sizeof out);
    EXPECT_EQ(q.get(out, 100), 0);
    EXPECT_EQ(out[0], 'u');  // untouched
}

TEST(CommQueue, BlocksWrapAroundTheEndInOrder)
{
    TCommQueue q(16);
    char scratch[16];
    ASSERT_EQ(q.put("0123456789", 10), 10);
    ASSERT_EQ(q.get(scratch, 8), 8);  // read index 8, write index 10
    const std::string block = "abcdefghijkl";
    // Two bytes remain, so 16 - 1 - 2 = 13 are free and 12 fit. The write index runs from 10 to
    // the end, wraps to 0 and stops at 6.
    EXPECT_EQ(q.put(block.data(), 12), 12);  // 6 up to the end, 6 from the start
    std::string back(14, '\0');
    // Reading from index 8 takes 8 bytes up to the end and 6 from the start, which leaves both
    // indexes at 6 and the queue empty for the single-byte calls.
    EXPECT_EQ(q.get(&back[0], 14), 14);
    EXPECT_EQ(back, "89" + block);
    uint8_t b = 'z';
    EXPECT_EQ(q.putByte(&b), 1);
    uint8_t got = 0;
    EXPECT_EQ(q.getByte(&got), 1);
    EXPECT_EQ(got, 'z');
    EXPECT_EQ(q.getByte(&got), 0);
}

TEST(CommQueue, ClearResizeAndMissingStorage)
{
    TCommQueue q(64);
    char out[8];
    q.put("abc", 3);
    q.clear();
    EXPECT_EQ(q.get(out, 8), 0);
    q.put("abc", 3);
    // The three bytes would fit into 32, yet a resize drops them: a caller must drain the queue
    // first to keep its contents.
    q.resize(32);
    EXPECT_EQ(q.size(), 32);
    EXPECT_EQ(q.get(out, 8), 0);

    // Freed storage keeps the size; a queue that never got storage has size 0. Neither
    // stores, gives or divides by its size.
    q.resize(0);
    EXPECT_FALSE(q.hasStorage());
    EXPECT_EQ(q.size(), 32);
    TCommQueue none(0);
    for (TCommQueue *queue : {&q, &none}) {
        EXPECT_EQ(queue->put("abc", 3), 0);
        EXPECT_EQ(queue->get(out, 8), 0);
        EXPECT_EQ(queue->count(), 0);
        EXPECT_EQ(queue->freeSpace(), 0);
    }
    EXPECT_EQ(none.size(), 0);

    // Bad arguments.
    TCommQueue ok(8);
    EXPECT_EQ(ok.put(nullptr, 3), 0);
    EXPECT_EQ(ok.put("abc", 0), 0);
    EXPECT_EQ(ok.put("abc", -1), 0);
    ok.put("abc", 3);
    EXPECT_EQ(ok.get(nullptr, 3), 0);
    EXPECT_EQ(ok.get(out, 0), 0);
    EXPECT_EQ(ok.putByte(nullptr), 0);
    EXPECT_EQ(ok.getByte(nullptr), 0);
    EXPECT_EQ(ok.count(), 3);
}

// The base alone: a driver that implements nothing else.
class BareDriver : public CBaseSerialDriver {
public:
    // The overrides do nothing or return zero, false or an empty text, so pausing, waking and
    // waiting in the tests below come from the base class alone.
    void init(int32_t) override {}
    uint32_t open() override { return 0; }
    uint32_t close() override { return 0; }
    int32_t read(uint8_t *, int32_t) override { return 0; }
    uint32_t Write(const uint8_t *, uint32_t) override { return 0; }
    uint32_t writeText(const char *) override { return 0; }
    void PurgeRead(bool) override {}
    void PurgeWrite(bool) override {}
    uint32_t baudRate() override { return 0; }
    uint8_t parity() override { return 0; }
    uint8_t byteSize() override { return 0; }
    uint8_t stopBits() override { return 0; }
    void setBaudRate(uint32_t) override {}
    void setParity(uint8_t) override {}
    void setByteSize(uint8_t) override {}
    void setStopBits(uint8_t) override {}
    int32_t flowControl() override { return 0; }
    void setFlowControl(int32_t) override {}
    uint32_t modemStatus() override { return 0; }
    bool dtr() override { return false; }
    bool rts() override { return false; }
    void setDtr(bool) override {}
    void setRts(bool) override {}
    int32_t rtsControl() override { return 0; }
    void setRtsControl(int32_t) override {}
    bool cts() override { return false; }
    bool dsr() override { return false; }
    bool ring() override { return false; }
    bool rlsd() override { return false; }
    void setBreak() override {}
    void clearBreak() override {}
    uint32_t resetModem() override { return 0; }
    uint32_t initModem() override { return 0; }
    bool escape(uint32_t) override { return false; }
    const char *errorText(int32_t) override { return ""; }
};

TEST(SerialDriverBase, WaitForDataEndsAtItsLimitOnTheVirtualClock)
{
    ScopedVirtualClock vc;
    BareDriver d;
    const double realStart = realClock().monotonicMs();
    const double start = vc->peekMs();
    // Were this wake kept for later, the next wait would end at once and miss its lower bound of
    // 50 ms.
    d.wakeWaiters();  // nobody waits: not remembered
    d.waitForData(50);
    EXPECT_GE(vc->peekMs() - start, 50.0);
    EXPECT_LT(vc->peekMs() - start, 51.0);
    d.waitForData(2000);
    EXPECT_GE(vc->peekMs() - start, 2050.0);
    EXPECT_LT(realClock().monotonicMs() - realStart, 5000.0);
}

TEST(SerialDriverBase, WaitForDataEndsEarlyWhenWoken)
{
    BareDriver d;
    std::atomic<bool> done{false};
    const double start = monotonicMs();
    std::thread waker([&] {
        // A wake with nobody waiting is lost, so a single call could come too early and leave the
        // wait without limit hanging. Repeating it every 5 ms serves both waits.
        while (!done) {  // until the waits have surely begun
            sleepMs(5);
            d.wakeWaiters();
        }
    });
    d.waitForData(60000);
    // Half the 60 s limit, so a wait that merely ran out cannot pass for a woken one.
    EXPECT_LT(monotonicMs() - start, 30000.0);
    d.waitForData(CBaseSerialDriver::WAIT_FOREVER);  // without limit, too
    // Set after the second wait has returned, since the waker must keep going until then. It is
    // joined while the driver it calls still exists.
    done = true;
    waker.join();
}

TEST(SerialDriverBase, PauseHoldsUntilReleased)
{
    auto d = std::make_unique<BareDriver>();
    d->waitWhilePaused();  // not paused: returns at once
    d->pause(true);
    std::atomic<bool> through{false};
    std::thread held([&] {
        d->waitWhilePaused();
        through = true;
    });
    // Gives the thread time to slip through if the pause did not hold it. A thread that starts
    // late passes the check too, so a slow machine causes no false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(through);
    d->pause(false);
    held.join();
    EXPECT_TRUE(through);
}

}  // namespace
