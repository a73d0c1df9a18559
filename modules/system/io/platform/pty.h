#pragma once
// Pseudo-terminal pairs in raw mode, for peers that are real programs reading a terminal.
#include <cstdint>
#include <string>

namespace kvx::platform {

struct Pty {
    int master = -1;
    int slave = -1;  // kept open so the master never sees a hang-up between peers
    std::string slavePath;
};

// Opens a pty pair, puts the line in raw mode (no echo, no line editing, 8-bit clean) and makes
// the master non-blocking. False with a reason on failure.
bool openRawPty(Pty &pty, std::string *error);
void closePty(Pty &pty);
// Bytes waiting on the master, up to n; 0 when none, -1 on failure.
int ptyRead(const Pty &pty, void *buffer, uint32_t n);
// Bytes on the master, up to n, waiting up to timeoutMs for the first: 0 on time-out, -1 on
// failure (a hung-up line included).
int ptyReadWait(const Pty &pty, void *buffer, uint32_t n, int timeoutMs);
// Writes all n bytes to the master, waiting for room up to timeoutMs; the count written, or -1.
int ptyWrite(const Pty &pty, const void *buffer, uint32_t n, int timeoutMs);
// Drops unread input (bit 0) and unsent output (bit 1) of the line.
void ptyFlush(const Pty &pty, unsigned flags);
// The slave side, for a peer loop that stands where a driver would: reads what is there, waiting
// up to timeoutMs for the first byte (0 on time-out, -1 on failure); writes all n bytes, waiting
// for room up to timeoutMs (the count written, or -1).
int ptySlaveRead(const Pty &pty, void *buffer, uint32_t n, int timeoutMs);
int ptySlaveWrite(const Pty &pty, const void *buffer, uint32_t n, int timeoutMs);

// The terminal's line settings as the master reads them (the slave's, for a device opened on
// slavePath).
struct PtyLineSettings {
    uint32_t baud = 0;
    int dataBits = 8;
    bool parity = false;
    bool oddParity = false;
    bool markSpaceParity = false;
    bool twoStopBits = false;
    bool hardwareFlow = false;  // RTS/CTS
    bool xonOutput = false;     // IXON
    bool xonInput = false;      // IXOFF
};
bool ptyLineSettings(const Pty &pty, PtyLineSettings *settings);
// Closes the master alone: whoever has the slave open sees a hang-up.
void ptyHangUp(Pty &pty);

}  // namespace kvx::platform
