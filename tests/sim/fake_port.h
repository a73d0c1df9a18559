#pragma once
// Scripted fake port: records what the protocol writes (per call, per channel) and every
// setSettings and purge, and delivers replies the test scripts: whole, split into pieces, after
// a delay on the platform clock, or never. Writes can be cut short and reads can fail. A peer
// (a simulated chip or receiver) can hook every write and answer through deliver().
//
// Knobs live per channel in FakePort::Channel, so a new knob is one more field there. The extra
// channels behave as a port without them (every call answers 0 and nothing is recorded) until a
// test enables them.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/aarray.h"
#include "port/port.h"

class FakePort : public CPort {
public:
    enum ChannelId { Main = 0, Extra = 1, ExtraI2C = 2 };

    // One scripted reply: its bytes arrive delayMs after the write that triggers it, cut at
    // the offsets in splitAt, each later piece gapMs after the one before.
    struct Reply {
        std::string bytes;
        double delayMs = 0.0;
        std::vector<size_t> splitAt;
        double gapMs = 0.0;
        bool never = false;  // the write is answered by nothing
    };

    struct Channel {
        bool enabled = false;
        // Every accepted write, in order, with the bytes the port took.
        std::vector<std::string> writes;
        // Replies handed out one per write, in order; when empty a write gets no reply.
        std::deque<Reply> replies;
        // Results forced on the next writes (a short count, 0, -1); consumed one per write.
        std::deque<int> writeResults;
        // Results forced on the next reads, one per read call: a negative value is returned as
        // it stands, 0 or more caps the count that read hands out.
        std::deque<int> readResults;
        // Largest count one read call hands out (splits every reply into pieces).
        uint32_t maxRead = 0xFFFFFFFFu;
        // Bytes that arrived and were not read yet, and those still under way.
        std::string rx;
        struct Pending {
            std::string bytes;
            double dueMs;
        };
        std::deque<Pending> pending;  // in time order
        uint32_t readCalls = 0;
    };

    FakePort();
    ~FakePort() override;

    bool open() override;
    bool close() override;
    int read(char *buffer, uint32_t length) override;
    int write(const char *buffer, uint32_t length) override;
    int extraRead(char *buffer, uint32_t length) override;
    int extraWrite(const char *buffer, uint32_t length) override;
    int extraI2CRead(char *buffer, uint32_t length) override;
    int extraI2CWrite(const char *buffer, uint32_t length) override;
    int writeAndRead(const char *request, uint32_t requestLength, char *reply,
                     uint32_t replyLength) override;
    void purge(unsigned flags) override;
    void setSettings(const AArray &table) override;
    AArray settings() override;
    // Sleeps until output is due on the main channel (at once when some has arrived, or with an
    // onRead peer), at most the time asked; while paused no output is due.
    void waitForData(unsigned milliseconds) override;
    // Holds output back on every channel (reads hand out nothing) until released.
    void pause(bool on) override;
    bool paused() const;

    // What happened, in order, with the platform clock's time: every accepted write, every
    // pause call, and (with recordReads) every read call with the bytes it handed out.
    struct Event {
        enum Kind { Write, Pause, Release, Read };
        Kind kind = Write;
        int channel = Main;
        std::string bytes;
        double atMs = 0.0;
    };
    std::vector<Event> events() const;
    bool recordReads = false;

    // Makes bytes arrive on a channel delayMs from now (0: at once).
    void deliver(const std::string &bytes, double delayMs = 0.0, int channel = Main);
    // Queues a reply for the next write on the channel.
    void queueReply(const Reply &reply, int channel = Main);
    void queueReply(const std::string &bytes, int channel = Main);

    Channel &channel(int id) { return m_channels[id]; }
    // Every byte written on a channel, concatenated.
    std::string written(int id = Main) const;
    // Forgets the writes and the events.
    void clearWrites();

    // Called for every accepted write with the channel and the bytes taken.
    std::function<void(int channel, const std::string &bytes)> onWrite;
    // A peer that answers reads itself (the simulated bridge): when set, a read on an enabled
    // channel takes its bytes from here instead of the scripted replies (forced read results
    // still come first).
    std::function<int(int channel, char *buffer, uint32_t length)> onRead;
    // A peer behind the combined write-and-read: it sees the request (recorded as a write on the
    // main channel) and fills at most replyLength bytes of the reply; its result is the call's.
    // Unset, the call answers 0 and records nothing, as a port without that operation does.
    std::function<int(const std::string &request, char *reply, uint32_t replyLength)>
        onWriteAndRead;
    // Called for every purge with its flags.
    std::function<void(unsigned flags)> onPurge;
    // Called for every setSettings with its table, after it is recorded (a peer on the modem
    // lines sees each change).
    std::function<void(const AArray &table)> onSettings;
    // The RTS line a settings table sets ("rts" at the top level or in "serialport"); false
    // when it sets none.
    static bool rtsSetting(const AArray &table, bool *on);
    // Adds the lines a peer reports to the table settings() returns (the last table given).
    std::function<void(AArray &settings)> onSettingsRead;

    // The request parser a protocol handed over.
    CProtocolParser *parser() const { return m_parser; }

    std::vector<AArray> settingsCalls;
    // The platform clock's time of each setSettings call, in the same order.
    std::vector<double> settingsTimesMs;
    std::vector<unsigned> purges;
    // open() fails while this is set.
    bool failOpen = false;
    // Calls of close() so far.
    int closeCalls = 0;
    // The names portNames() lists (a serial port's list of the machine's ports).
    std::vector<std::string> listedPortNames;
    int portNames(std::vector<std::string> &names) override;

    // The port's own IO-log flag, switched by enableIoLog/disableIoLog; enableIoLog throws a
    // plain C string while throwOnEnableIoLog is set.
    void enableIoLog() override;
    void disableIoLog() override;
    bool ioLog = false;
    bool throwOnEnableIoLog = false;

private:
    int readChannel(int id, char *buffer, uint32_t length);
    int writeChannel(int id, const char *buffer, uint32_t length);
    void arrive(Channel &c);
    void schedule(Channel &c, const std::string &bytes, double dueMs);

    Channel m_channels[3];
    bool m_paused = false;
    std::vector<Event> m_events;
    mutable std::recursive_mutex m_lock;
};
