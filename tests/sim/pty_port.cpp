#include "sim/pty_port.h"

PtyPort::~PtyPort() { close(); }

bool PtyPort::open()
{
    if (m_isOpen)
        return true;
    m_isOpen = kvx::platform::openRawPty(m_pty, &m_openError);
    return m_isOpen;
}

bool PtyPort::close()
{
    kvx::platform::closePty(m_pty);
    m_isOpen = false;
    return true;
}

int PtyPort::read(char *buffer, uint32_t length)
{
    return kvx::platform::ptyRead(m_pty, buffer, length);
}

int PtyPort::write(const char *buffer, uint32_t length)
{
    return kvx::platform::ptyWrite(m_pty, buffer, length, 5000);
}

void PtyPort::purge(unsigned flags) { kvx::platform::ptyFlush(m_pty, flags); }
