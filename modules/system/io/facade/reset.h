#pragma once
// Reset strategies: bring the chip from its present state into running firmware (0), boot code
// (1) or ROM code (2) by the port's RTS line, by a watchdog overflow, by an immediate watchdog
// trigger or by a register write the request names; then reconnect in the wanted state through
// the facade and prove the restart by the marker register.
#include <cstdint>
#include <string>

#include "base/aarray.h"
#include "base/iodefs.h"

class CIoBase;

// The marker register that proves a restart and the watchdog's trigger register.
constexpr uint32_t kResetMarkerRegister = 0x1806220C;
constexpr uint32_t kWatchdogTriggerRegister = 0x18062204;

// An unsigned request value: a number (integral, 0 to 2^32 - 1) or a text of one (decimal, or
// hexadecimal after "0x"); false for any other kind or text, and for a missing key.
bool resetRequestNumber(const AArray &request, const char *key, uint32_t *value);
// The present state a request names in "curStatus": a status's display name or word in any
// case, 15 for anything else, 0 when the key is missing.
uint32_t resetPresentStatus(const AArray &request);
// The magic-code window of a boot-code connect: the larger of the time-out and 2000 ms, cut to
// 16 bits, never below 2000.
uint32_t resetWindow(uint32_t timeoutMs);

class CReset {
public:
    virtual bool reset(uint32_t wanted, uint32_t timeoutMs) = 0;
    virtual ~CReset();

    // A new object of the type's class with a copy of the request; null for an unknown type.
    static CReset *create(uint32_t type, const AArray &request);

    void setIo(CIoBase *io) { m_io = io; }
    CIoBase *io() const { return m_io; }
    void setExpectedValue(uint32_t value) { m_expected = value; }
    uint32_t expectedValue() const { return m_expected; }
    AArray params() const { return m_params; }
    // True when the marker register reads back as the expected value.
    bool check();

protected:
    explicit CReset(const AArray &request) : m_params(request) {}
    // The common refusal: no facade, a closed port, or a wanted state other than 0, 1, 2.
    bool usable(uint32_t wanted) const;
    // The connect word of a magic-code connect toward boot code (1) or ROM code (2) from the
    // present state; 0 for a present state without a class. `top` is bit 31.
    static uint32_t magicWord(uint32_t wanted, uint32_t present, uint32_t timeoutMs, bool top);
    // Writes `value` to the watchdog trigger in the language of the present state.
    void sendTrigger(uint32_t present, uint32_t value);
    // The overflow and immediate resets: they differ in the trigger value and bit 31.
    bool watchdogReset(uint32_t wanted, uint32_t timeoutMs, uint32_t trigger, bool top);
    // Sleeps for the time-out, connects to the running firmware and checks the marker.
    bool reconnectFirmware(uint32_t timeoutMs);

    CIoBase *m_io = nullptr;
    AArray m_params;
    uint32_t m_expected = 0xFFFFFFFFu;
};

class CHwReset : public CReset {
public:
    explicit CHwReset(const AArray &request) : CReset(request) {}
    bool reset(uint32_t wanted, uint32_t timeoutMs) override;
};

class COverFlowReset : public CReset {
public:
    explicit COverFlowReset(const AArray &request) : CReset(request) {}
    bool reset(uint32_t wanted, uint32_t timeoutMs) override;
};

class CImmediateReset : public CReset {
public:
    explicit CImmediateReset(const AArray &request) : CReset(request) {}
    bool reset(uint32_t wanted, uint32_t timeoutMs) override;
};

class CPorReset : public CReset {
public:
    explicit CPorReset(const AArray &request) : CReset(request) {}
    bool reset(uint32_t wanted, uint32_t timeoutMs) override;
};

// The 11-byte register write frame of the running firmware: D1 08, address and value
// big-endian, and the two's complement of the 8-bit sum of those ten bytes.
std::string resetWriteFrame(uint32_t address, uint32_t value);
