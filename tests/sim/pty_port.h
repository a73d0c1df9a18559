#pragma once
// A port over the master side of a raw-mode pseudo-terminal, so a real program on the slave
// side (a standard YMODEM receiver, for instance) can be the peer of a protocol.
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

    // The terminal the peer opens; empty until open() succeeded.
    const std::string &slavePath() const { return m_pty.slavePath; }
    const std::string &openError() const { return m_openError; }

private:
    kvx::platform::Pty m_pty;
    std::string m_openError;
};
