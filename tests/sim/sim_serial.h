#pragma once
// A simulated serial device behind a COM number, ahead of the COM port map. The test stands at
// the far end of the line: it feeds bytes (split into pieces as asked), reads the driver's
// writes piece by piece, drives CTS, DSR, RING and carrier, raises error words, and sees DTR,
// RTS and break with the clock time of each change. Every platform step has a knob: fail n
// times (with a last error), pend n times, complete with nothing n times, or block until
// released.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/serial.h"

class SimSerialDevice {
public:
    enum Step {
        Open,
        SetMask,
        BufferSizes,
        GetState,
        SetState,
        WaitEvent,
        Read,
        ReadPending,
        Write,
        WaitWritable,
        WritePending,
        Status,
        Purge,
        Escape,
        ModemStatus,
        StepCount
    };
    struct Knob {
        int after = 0;       // the knob acts only after this many more calls
        int fail = 0;        // the next n calls fail with `code`
        uint32_t code = 31;  // last error of a failure
        int pend = 0;        // the next n calls are pending (an event wait: wakes with nothing)
        int zero = 0;        // the next n reads or writes complete with 0 bytes
        int empty = 0;       // the next n event waits end with an empty mask, last error 0
        bool block = false;  // calls wait until released (a close does not release them)
    };
    struct LineChange {
        double ms;  // clock time
        char line;  // 'D' DTR, 'R' RTS, 'B' break
        bool level;
    };

    // Serves the COM number until destroyed.
    explicit SimSerialDevice(unsigned comNumber);
    ~SimSerialDevice();
    SimSerialDevice(const SimSerialDevice &) = delete;
    SimSerialDevice &operator=(const SimSerialDevice &) = delete;

    unsigned comNumber() const;

    // ---- far end ----
    // Bytes that arrive; with pieces, split at those sizes (the rest is one more piece). The
    // device reports one piece at a time as waiting.
    void feed(const std::string &bytes, const std::vector<size_t> &pieces = {});
    // Every piece the driver wrote, in order, and all of it joined.
    std::vector<std::string> writes() const;
    std::string written() const;
    void clearWrites();
    // CTS, DSR, RING, carrier: the platform's Modem* bits.
    void setModemLine(uint32_t bit, bool on);
    // An error word for the next status query; with an event, the event wait reports EV_ERR
    // and leaves `lastError` as the last error.
    void raiseErrors(uint32_t word, bool event = true, uint32_t lastError = 0);
    // Whether status queries can read the error word (false: as on a pty).
    void setErrorsKnown(bool known);
    // Bytes the status query reports as not sent yet.
    void setOutQueue(uint32_t bytes);
    // The far end hangs up: waits and reads fail with the code.
    void hangUp(uint32_t code = 5);

    bool dtr() const;
    bool rts() const;
    bool breakOn() const;
    std::vector<LineChange> lineChanges() const;
    // Called (on the driver's thread) at each change of DTR, RTS or break.
    void setLineChangeHook(std::function<void(char line, bool level)> hook);
    // Called (on the writing thread, without the device's lock, so it may feed an answer) with
    // every piece the driver writes: a byte peer such as a simulated chip hears the line here.
    void setWriteHook(std::function<void(const std::string &bytes)> hook);

    // ---- the device's own state ----
    bool isOpen() const;
    int opens() const;
    kvx::platform::SerialDcb state() const;  // as last applied (or the device's default)
    void setDeviceState(const kvx::platform::SerialDcb &dcb);
    uint32_t eventMask() const;
    std::vector<uint32_t> purges() const;
    std::vector<uint32_t> escapes() const;
    // A piece still waiting (fed and not read).
    size_t waitingBytes() const;

    // ---- knobs ----
    void setKnob(Step step, const Knob &knob);
    Knob knob(Step step) const;
    // Releases calls held by a blocking knob (and clears it).
    void release(Step step);
    int calls(Step step) const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};
