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
// Writes all n bytes to the master, waiting for room up to timeoutMs; the count written, or -1.
int ptyWrite(const Pty &pty, const void *buffer, uint32_t n, int timeoutMs);
// Drops unread input (bit 0) and unsent output (bit 1) of the line.
void ptyFlush(const Pty &pty, unsigned flags);
// The far end's side, for a peer in this process: bytes waiting on the slave, up to n, after
// waiting up to timeoutMs for some; 0 when none came, -1 on failure.
int ptySlaveRead(const Pty &pty, void *buffer, uint32_t n, int timeoutMs);
// Writes all n bytes to the slave; the count written, or -1.
int ptySlaveWrite(const Pty &pty, const void *buffer, uint32_t n);

}  // namespace kvx::platform
