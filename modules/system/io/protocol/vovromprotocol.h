#pragma once
// The display chip's ROM-code console (prompt "d/g/c>"): a small monitor with four one-letter
// commands on the 32-bit address space, "p" and "s" for words, "r" and "w" for bytes.
// CBaseRomProtocol keeps the ROM connect settings; CBaseVovRomProtocol adds the liveness check,
// a connect by control byte and the four workers; CVovRomProtocol maps addresses, picks a worker
// by access width and connects by prompt or by magic code.
#include <cstdint>
#include <string>

#include "protocol/streamprotocol.h"

class CBaseRomProtocol : public CStreamProtocol {
public:
    explicit CBaseRomProtocol(CPort *port);
    ~CBaseRomProtocol() override;

    // The protocol settings, then the "rom" group (or the whole table without one): control
    // byte, awaited text, connect time and packed connect word.
    void configure(const AArray &settings) override;

    uint8_t m_controlCode = 0;
    std::string m_responseFlag;
    // Packed connect word: 0xDD2 in bits 16-27 selects the magic-code connect; otherwise bits
    // 16-31 are the listening window after each control byte. 0 connects by prompt, 7 ms window.
    uint32_t m_tryCountWord = 0;
    double m_romConnectTimeout = 0;
};

class CBaseVovRomProtocol : public CBaseRomProtocol {
public:
    explicit CBaseVovRomProtocol(CPort *port);
    ~CBaseVovRomProtocol() override;

    void configure(const AArray &settings) override;
    // Up to 101 passes of the control byte and a short wait (10 ms idle, 30 ms in all) for the
    // prompt.
    bool connect() override;
    bool isConnect(uint8_t reopen) override;
    bool SendAndAcceptBytes(const std::string &command, std::string &answer,
                            const std::string &prompt, bool openEnded = false) override;
    using CStreamProtocol::SendAndAcceptBytes;

    // Reads until the pattern (caseless, dot-all) matches anywhere, or m_prompt shows up
    // (caselessly) when it is empty; gives up when nothing came within idleMs or after totalMs.
    bool getResponseRom(std::string &answer, int32_t idleMs, int32_t totalMs,
                        const std::string &pattern);
    // Register access on already mapped addresses, one command per 4-byte slot of the buffer,
    // never past length. The word workers step by 4, the byte workers by 1; a byte slot holds
    // 00 00 00 and the byte, or the byte alone at its first position when the buffer ends in it.
    bool _readBytes(uint32_t address, void *buffer, uint32_t length);
    bool _writeBytes(uint32_t address, const void *data, uint32_t length);
    bool _readByte(uint32_t address, void *buffer, uint32_t length);
    bool _writeByte(uint32_t address, const void *data, uint32_t length);

    // Kept from the "rom" group; nothing reads it.
    std::string m_hwSetting;

private:
    // The access check and the liveness probe every worker starts with.
    bool prepare(const char *name, bool reading, uint32_t address, bool wordWorker, int line);
    // The word workers' walk: "p" (read into buffer) or "s" (write from data) per slot, each
    // echo checked, three extra attempts for the whole call.
    bool wordWalk(const char *name, uint32_t address, uint32_t length, bool writing,
                  const void *data, void *buffer);
};

class CVovRomProtocol : public CBaseVovRomProtocol {
public:
    // romPhyAddr: registers go out as 0x18xxxxxx (true) or in the 0xB8 segment (false); the flag
    // is also put into the connect info as "romPhyAddr".
    CVovRomProtocol(CPort *port, bool romPhyAddr);
    ~CVovRomProtocol() override;

    // The magic-code connect when m_tryCountWord carries its marker, else the connect by prompt.
    bool connect() override;
    bool readBytes(uint32_t address, void *buffer, uint32_t length, uint8_t width) override;
    bool writeBytes(uint32_t address, const void *bytes, uint32_t length, uint8_t width) override;

    // 0x18xxxxxx and 0xB8xxxxxx in the form the flag picks; any other address unchanged.
    uint32_t mapAddress(uint32_t address) const;
    // The control byte again after each listening window until the awaited text shows up in
    // all that was read, or the connect time is over.
    bool connectByPrompt();
    bool connectByMagicCode();

    const bool m_romPhyAddr;
};
