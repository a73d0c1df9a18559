/*
 * Opens a pseudo-terminal pair and works its master end: send and receive move bytes against a
 * deadline, while serve runs a thread that hands received pieces to a callback. startEcho is serve
 * with send as the callback. The thread reads the same pty as its owner, so the destructor and
 * hangUp join it before they close the master.
 */
#include "sim/pty_peer.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/comports.h"

using namespace kvx::platform;

PtyPeer::PtyPeer(unsigned comNumber) : m_number(comNumber)
{
    m_ok = openRawPty(m_pty, &m_error);
    if (m_ok && m_number)
        setComPortPath(m_number, m_pty.slavePath);
}

PtyPeer::~PtyPeer()
{
    stopEcho();
    if (m_ok && m_number)
        setComPortPath(m_number, std::string());
    closePty(m_pty);
}

bool PtyPeer::send(const std::string &bytes, int timeoutMs)
{
    return ptyWrite(m_pty, bytes.data(), uint32_t(bytes.size()), timeoutMs) == int(bytes.size());
}

std::string PtyPeer::receive(size_t n, int timeoutMs)
{
    std::string got;
    const double end = realClock().monotonicMs() + timeoutMs;
    char buffer[4096];
    while (got.size() < n) {
        const double left = end - realClock().monotonicMs();
        if (left <= 0)
            break;
        // The added 1 makes up for int() cutting fractions: with 0.4 ms left the wait is 1 ms, not
        // a busy loop of zero waits.
        const int r = ptyReadWait(m_pty, buffer, uint32_t(std::min(sizeof buffer, n - got.size())),
                                  int(left) + 1);
        if (r < 0)
            break;
        got.append(buffer, size_t(r));
    }
    return got;
}

bool PtyPeer::lineSettings(PtyLineSettings *settings) const
{
    return ptyLineSettings(m_pty, settings);
}

void PtyPeer::hangUp()
{
    stopEcho();
    ptyHangUp(m_pty);
}

void PtyPeer::startEcho()
{
    serve([this](const std::string &bytes) { send(bytes); });
}

void PtyPeer::serve(std::function<void(const std::string &bytes)> bytes)
{
    // A thread that ended on a read error is still joinable, so stopEcho must run before serve can
    // start another.
    if (m_echoThread.joinable())
        return;
    m_echo = true;
    m_echoThread = std::thread([this, bytes] {
        char buffer[4096];
        while (m_echo) {
            // Long waits: an idle echo must not show in what an idle driver costs.
            const int r = ptyReadWait(m_pty, buffer, sizeof buffer, 250);
            if (r < 0)
                break;
            if (r > 0)
                bytes(std::string(buffer, size_t(r)));
        }
    });
}

void PtyPeer::stopEcho()
{
    m_echo = false;
    if (m_echoThread.joinable())
        m_echoThread.join();
}
