#include "sim/pty_port.h"

#include "platform/clock.h"

PtyPort::~PtyPort() { close(); }

bool PtyPort::open()
{
    if (m_isOpen)
        return true;
    m_isOpen = kvx::platform::openRawPty(m_toPeer, &m_openError) &&
               kvx::platform::openRawPty(m_fromPeer, &m_openError);
    if (!m_isOpen)
        close();
    return m_isOpen;
}

bool PtyPort::close()
{
    kvx::platform::closePty(m_toPeer);
    kvx::platform::closePty(m_fromPeer);
    m_isOpen = false;
    return true;
}

int PtyPort::read(char *buffer, uint32_t length)
{
    const int got = kvx::platform::ptyRead(m_fromPeer, buffer, length);
    if (got > 0)
        m_lastReadMs = kvx::platform::monotonicMs();
    return got;
}

int PtyPort::write(const char *buffer, uint32_t length)
{
    const double wait = m_lastReadMs + turnaroundMs - kvx::platform::monotonicMs();
    if (wait > 0)
        kvx::platform::sleepMs(wait);
    return kvx::platform::ptyWrite(m_toPeer, buffer, length, 5000);
}

void PtyPort::purge(unsigned flags)
{
    if (flags & 1)
        kvx::platform::ptyFlush(m_fromPeer, 1);
    if (flags & 2)
        kvx::platform::ptyFlush(m_toPeer, 2);
}
