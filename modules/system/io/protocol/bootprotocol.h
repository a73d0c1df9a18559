#pragma once
// The display chip's boot-code console (prompt "kavonix>"): caught by sending it a control byte
// while the chip starts, then kept alive with CR. CBaseBootProtocol holds the boot settings and
// the catch and liveness checks every boot console shares; CBootProtocol is the console without
// register access.
#include <cstdint>
#include <string>

#include "protocol/streamprotocol.h"

class CBaseBootProtocol : public CStreamProtocol {
public:
    explicit CBaseBootProtocol(CPort *port);
    ~CBaseBootProtocol() override;

    // The protocol settings, then the "boot" group (or the whole table without one): the
    // control byte, the ack, the awaited text and the packed connect word.
    void configure(const AArray &settings) override;
    // Sends the control byte up to 10 times, each attempt at least 11 ms, until the awaited text
    // shows up (caselessly) in what the attempt read.
    bool connect() override;
    // Up to 5 passes of two CRs and a wait for the prompt; with reopen, a failed pass closes and
    // opens the port again.
    bool isConnect(uint8_t reopen) override;

    uint8_t m_controlCode = 0;
    std::string m_ack;
    std::string m_responseFlag;
    // Packed connect word: window in bits 0-15, magic-code marker in bits 16-27. 0 picks the
    // connect by prompt.
    uint32_t m_tryCountWord = 0;

protected:
    // m_responseFlag, or "kavonix>" when it is empty, lower-cased.
    std::string awaitedText() const;
};

class CBootProtocol : public CBaseBootProtocol {
public:
    explicit CBootProtocol(CPort *port);
    ~CBootProtocol() override;

    // No register access on this console: both throw "not implement".
    bool readBytes(uint32_t address, void *buffer, uint32_t length, uint8_t width) override;
    bool writeBytes(uint32_t address, const void *bytes, uint32_t length, uint8_t width) override;
};

// Lower-case copy (ASCII A to Z only).
std::string consoleLower(const std::string &text);
// The settings with the packed connect word taken out of the group the protocol settings are
// read from (the same lookup as CProtocol::configure), so the attempt count stays: a
// "try_count" that is 0 or has any of bits 16-31 set is no attempt count.
AArray withoutConnectWord(const AArray &settings, const std::string &name);
// The console's own group of the settings (key), or the whole table without one; an entry that
// is not a table gives an empty one.
AArray consoleGroup(const AArray &settings, const char *key);
// The liveness check of the boot and ROM consoles: up to 5 passes of two CRs and a wait of
// 1200 ms for the prompt; with reopen, a failed pass closes and opens the port again.
bool consoleIsConnect(CStreamProtocol &protocol, uint8_t reopen);
