#include "sim/pty_port.h"

#include <QFile>

#include "platform/clock.h"

PtyPort::~PtyPort() { close(); }

bool PtyPort::open()
{
    if (m_isOpen)
        return true;
    m_isOpen = kvx::platform::openRawPty(m_toPeer, &m_openError)
               && kvx::platform::openRawPty(m_fromPeer, &m_openError);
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

// Whether the peer is blocked in a wait (state 'S' in its stat line, "pid (name) S ..."): a peer
// that runs, waits for the disk or is stopped has not reached its next read yet. A peer that is
// gone, or has ended, counts as waiting, so nothing waits for it.
bool PtyPort::peerSleeps() const
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(peerPid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const int end = line.lastIndexOf(')');
    if (end < 0 || end + 2 >= line.size())
        return true;
    const char state = line.at(end + 2);
    return state == 'S' || state == 'Z' || state == 'X';
}

int PtyPort::write(const char *buffer, uint32_t length)
{
    const double wait = m_lastReadMs + turnaroundMs - kvx::platform::monotonicMs();
    if (wait > 0)
        kvx::platform::sleepMs(wait);
    if (peerPid > 0) {
        const double until = kvx::platform::monotonicMs() + peerWaitMs;
        while (!peerSleeps() && kvx::platform::monotonicMs() < until)
            kvx::platform::sleepMs(0.2);
    }
    return kvx::platform::ptyWrite(m_toPeer, buffer, length, 5000);
}

void PtyPort::purge(unsigned flags)
{
    if (flags & 1)
        kvx::platform::ptyFlush(m_fromPeer, 1);
    if (flags & 2)
        kvx::platform::ptyFlush(m_toPeer, 2);
}

int PtyPort::peerRead(char *buffer, uint32_t length, int timeoutMs)
{
    return kvx::platform::ptySlaveRead(m_toPeer, buffer, length, timeoutMs);
}

int PtyPort::peerWrite(const char *buffer, uint32_t length)
{
    return kvx::platform::ptySlaveWrite(m_fromPeer, buffer, length, 5000);
}
