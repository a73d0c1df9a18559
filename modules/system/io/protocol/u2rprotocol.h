#pragma once
// The protocol of a chip reached through its U2R bridge: a bridge on the chip's serial line that
// gives direct access to the chip's register bus and halts and resumes its firmware. Requests
// are self-describing frames (read D0, write D1, halt/resume pattern D3), answered by a frame
// that echoes the command or carries its complement; a pattern is acknowledged with D1 00 2F.
// The variants differ in how they halt and resume the firmware.
#include <cstdint>

#include "protocol/byteprotocol.h"

class CU2RProtocol : public CByteProtocol {
public:
    explicit CU2RProtocol(CPort *port);
    ~CU2RProtocol() override;

    // Halts the firmware with the stop pattern, acknowledged; the mode is not used.
    bool stop(uint32_t mode) override;
    // Resumes it with the run pattern; no reply is read.
    bool run() override;
    // Stop pattern, 1100 ms, the connect write, 200 ms, then its acknowledgement; the port is
    // not purged, so the first three bytes waiting are judged.
    bool connect() override;
    bool readBytes(uint32_t address, void *buffer, uint32_t length, uint8_t width) override;
    bool writeBytes(uint32_t address, const void *bytes, uint32_t length, uint8_t width) override;

    // Sends the frame buffer and collects the reply frame (the payload, or with whole the whole
    // frame); resends after a time-out or a wrong first byte.
    bool sendAndAcceptBytesCmdV2(uint8_t cmd, CFrameBuffer &reply, uint32_t extraMs, bool whole);
    // Writes word by word, one single-word frame each; stops at a time-out only.
    bool writeBytesCmdV2(uint32_t address, const void *bytes, uint32_t length, uint8_t width);

    // The four halt and resume patterns; the standby ones are the others in reverse order.
    enum class Pattern { Stop, Run, StandbyStop, StandbyRun };

protected:
    // Where a failure of a variant's operation is recorded: its own file, line and operation.
    struct Site {
        KvxSourcePlace place;
        const char *operation;
    };

    // The checks of a write: the gate, 32-bit address and data in the width code (code 11), the
    // bytes present and at most `most` of them (code 2).
    bool canWrite(const void *bytes, uint32_t length, uint8_t width, uint32_t most,
                  const Site &site);
    // Builds the pattern and its LRC in the frame buffer.
    void buildPattern(Pattern pattern);
    // Sends the pattern without reading a reply; the send's result.
    bool sendPattern(Pattern pattern);
    // Sends the pattern and expects the three bytes D1 00 2F within try_count attempts: code 15
    // "Kernel error." for another first byte, 16 for a wrong length or LRC, 2 with try_count 0.
    bool acknowledgePattern(Pattern pattern, uint32_t extraMs, const Site &site);
    // An acknowledged stop: the stopped flag is cleared before and set only on success.
    bool acknowledgedStop(Pattern pattern, uint32_t extraMs, const Site &site);
    // An acknowledged run: the stopped flag is cleared on success and set on any failure.
    bool acknowledgedRun(Pattern pattern, uint32_t extraMs, const Site &site);
    // The stop of this class, obeying m_stopRunEnabled (false: the flag is only set).
    bool stopObeyingSwitch(const Site &site);
    // An acknowledged run of the run pattern obeying m_stopRunEnabled (false: the flag is only
    // cleared).
    bool runObeyingSwitch(uint32_t extraMs, const Site &site);
};

