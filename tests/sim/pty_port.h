#pragma once
// A port over raw-mode pseudo-terminals, so a real program can be the peer of a protocol: the
// program reads the bytes written to the port from one terminal (its input line) and writes its
// answers to another (its output line), which the port reads. Two lines rather than one keep
// the peer's own terminal handling off its answers: a receiver that flushes its terminal right
// after its last reply (lrzsz's rb does) would otherwise discard that reply before the port
// has read it.
#include <string>

#include "platform/pty.h"
#include "port/port.h"

class PtyPort : public CPort {
public:
    PtyPort() = default;
    ~PtyPort() override;

    bool open() override;
    bool close() override;
    int read(char *buffer, uint32_t length) override;
    int write(const char *buffer, uint32_t length) override;
    void purge(unsigned flags) override;

    // The terminals the peer opens as its standard input and output; empty until open().
    const std::string &peerInputPath() const { return m_toPeer.slavePath; }
    const std::string &peerOutputPath() const { return m_fromPeer.slavePath; }
    const std::string &openError() const { return m_openError; }
    // The far end for a peer in this process (a thread): what the port wrote, waiting up to
    // timeoutMs for it, and the peer's answers.
    int peerRead(char *buffer, uint32_t length, int timeoutMs);
    int peerWrite(const char *buffer, uint32_t length);

    // Line turnaround: a write waits until this long after the last byte read from the peer.
    // A peer that flushes its input right after it answers (rb does, after every 'C' and ACK)
    // would otherwise lose a reply that comes back within microseconds, as none would on a
    // real line.
    double turnaroundMs = 0.0;
    // The peer's process id, when the peer is a local program (0: unknown). A write then also
    // waits, up to peerWaitMs, until the peer sleeps, i.e. is blocked reading its input: rb
    // flushes its input between writing an answer and reading again, and a reply that lands
    // before that flush (the peer preempted in between) is lost however long the turnaround.
    long long peerPid = 0;
    double peerWaitMs = 2000.0;

private:
    bool peerSleeps() const;

    kvx::platform::Pty m_toPeer;
    kvx::platform::Pty m_fromPeer;
    std::string m_openError;
    double m_lastReadMs = -1e300;
};
