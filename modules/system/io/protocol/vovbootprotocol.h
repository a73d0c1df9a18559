#pragma once
// Boot-code consoles with register access. CVovBootProtocol reads with "dump" and writes with
// "port"; CVovBootKvrProtocol reads with "md" and writes with "mw", one unit per command;
// CVovBootFalcorProtocol adds its own connect and register access over the chip's I2C commands
// "i2c_md" and "i2c_mw".
#include <cstdint>
#include <string>

#include "protocol/bootprotocol.h"

class CVovBootProtocol : public CBaseBootProtocol {
public:
    explicit CVovBootProtocol(CPort *port);
    ~CVovBootProtocol() override;

    // Pieces of up to 4 bytes, each a wake-up CR, a wait for m_ack and one "dump" command. A
    // failing piece marks its bytes DE AD DE AD and ends the call.
    bool readBytes(uint32_t address, void *buffer, uint32_t length, uint8_t width) override;
    // One "port" command per byte (width 0x01) or per word (0x04), each echo checked.
    bool writeBytes(uint32_t address, const void *bytes, uint32_t length, uint8_t width) override;

private:
    bool readPiece(uint32_t address, uint8_t *bytes, uint32_t length, bool bytesCommand);
};

class CVovBootKvrProtocol : public CBaseBootProtocol {
public:
    explicit CVovBootKvrProtocol(CPort *port);
    ~CVovBootKvrProtocol() override;

    bool readBytes(uint32_t address, void *buffer, uint32_t length, uint8_t width) override;
    bool writeBytes(uint32_t address, const void *bytes, uint32_t length, uint8_t width) override;

protected:
    // The access check and the liveness probe every register operation starts with.
    bool prepare();
};

class CVovBootFalcorProtocol : public CVovBootKvrProtocol {
public:
    explicit CVovBootFalcorProtocol(CPort *port);
    ~CVovBootFalcorProtocol() override;

    // The magic-code connect when m_tryCountWord carries its marker, else the connect by prompt.
    bool connect() override;
    bool iRealOneCableRead(uint16_t slave, uint32_t address, uint32_t *words,
                           uint32_t count) override;
    bool iRealOneCableWrite(uint16_t slave, uint32_t address, const uint32_t *words,
                            uint32_t count) override;

    // One purge, then up to 10 control bytes 3 ms apart; an echoed control byte is answered
    // with CR. Ends with the liveness probe.
    bool connectByPrompt();
    bool connectByMagicCode();
    // Two attempts of purge, send and a wait for the pattern, 10 s apart.
    bool sendAndAcceptByte(const std::string &command, std::string &answer,
                           const std::string &pattern);
    // Capture 1 of the pattern (caseless, dot-all) read as hexadecimal into value.
    bool responseParse(const std::string &answer, const std::string &pattern, uint32_t &value);
};
