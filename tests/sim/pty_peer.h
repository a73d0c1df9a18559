#pragma once
// The far end of a serial line over a pseudo-terminal: the driver opens the slave (mapped to a
// COM number), the test works the master. One peer for every pty test; it can echo what it
// receives on a thread of its own.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "platform/pty.h"

class PtyPeer {
public:
    // Opens the pty; a non-zero COM number is mapped to the slave's path until destruction.
    explicit PtyPeer(unsigned comNumber = 0);
    ~PtyPeer();
    PtyPeer(const PtyPeer &) = delete;
    PtyPeer &operator=(const PtyPeer &) = delete;

    bool ok() const { return m_ok; }
    const std::string &error() const { return m_error; }
    const std::string &slavePath() const { return m_pty.slavePath; }
    kvx::platform::Pty &pty() { return m_pty; }

    // Writes all bytes to the line (waits for room up to timeoutMs).
    bool send(const std::string &bytes, int timeoutMs = 10000);
    // Collects what arrives until n bytes are there or timeoutMs (real time) have passed.
    std::string receive(size_t n, int timeoutMs = 10000);
    // The slave's termios as the master reads it.
    bool lineSettings(kvx::platform::PtyLineSettings *settings) const;
    // Closes the master: the slave side sees a hang-up.
    void hangUp();
    // Sends every byte received straight back, until stopEcho or destruction.
    void startEcho();
    void stopEcho();
    // Hands every piece received to `bytes` on a thread of the peer (a simulated chip answering
    // through send), until stopEcho or destruction.
    void serve(std::function<void(const std::string &bytes)> bytes);

private:
    kvx::platform::Pty m_pty;
    unsigned m_number;
    bool m_ok = false;
    std::string m_error;
    std::atomic<bool> m_echo{false};
    std::thread m_echoThread;
};
