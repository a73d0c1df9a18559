// Pseudo-terminals on Linux: posix_openpt, raw termios, non-blocking master.
#include "platform/pty.h"

#include "platform/linux/serial_baud_linux.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace kvx::platform {

// Opens both ends and keeps the slave open next to the master. Pass a Pty that holds no open
// descriptors: success overwrites them, and a failure at any step closes whatever the structure
// holds.
bool openRawPty(Pty &pty, std::string *error)
{
    auto fail = [&](const char *what) {
        // The message is built before closePty, whose close calls may change errno.
        if (error)
            *error = std::string(what) + ": " + std::strerror(errno);
        closePty(pty);
        return false;
    };
    pty.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.master < 0)
        return fail("posix_openpt");
    if (grantpt(pty.master) != 0 || unlockpt(pty.master) != 0)
        return fail("grantpt/unlockpt");
    char name[128] = {};
    if (ptsname_r(pty.master, name, sizeof name) != 0)
        return fail("ptsname_r");
    pty.slavePath = name;
    pty.slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.slave < 0)
        return fail("open slave");
    termios t{};
    if (tcgetattr(pty.slave, &t) != 0)
        return fail("tcgetattr");
    cfmakeraw(&t);
    // The slave stays blocking, and a read on it waits for at least one byte with no timer.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(pty.slave, TCSANOW, &t) != 0)
        return fail("tcsetattr");
    // Only the master becomes non-blocking; ptyRead and writeAll count on EAGAIN from it.
    const int flags = fcntl(pty.master, F_GETFL);
    if (flags < 0 || fcntl(pty.master, F_SETFL, flags | O_NONBLOCK) != 0)
        return fail("fcntl");
    return true;
}

void closePty(Pty &pty)
{
    if (pty.slave >= 0)
        ::close(pty.slave);
    if (pty.master >= 0)
        ::close(pty.master);
    // With both set to -1, a second closePty does nothing.
    pty.slave = -1;
    pty.master = -1;
}

// Returns at once: the byte count, 0 when there is nothing to read now, -1 on a closed master or
// another error.
int ptyRead(const Pty &pty, void *buffer, uint32_t n)
{
    if (pty.master < 0)
        return -1;
    for (;;) {
        const ssize_t got = ::read(pty.master, buffer, n);
        if (got >= 0)
            return int(got);
        if (errno == EINTR)
            continue;
        // No data yet, or no peer has the line open at the moment.
        if (errno == EAGAIN || errno == EIO)
            return 0;
        return -1;
    }
}

namespace {
// Repeats partial writes until all n bytes are taken or a wait for room ends without any. The
// timeout applies to each wait, not to the whole call. If 60 of 100 bytes go out and the next wait
// expires, the result is 60; a hard error gives -1 even after partial progress.
int writeAll(int fd, const void *buffer, uint32_t n, int timeoutMs)
{
    if (fd < 0)
        return -1;
    const char *p = static_cast<const char *>(buffer);
    uint32_t done = 0;
    while (done < n) {
        const ssize_t put = ::write(fd, p + done, n - done);
        if (put > 0) {
            done += uint32_t(put);
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && errno != EAGAIN)
            return -1;
        pollfd pfd{fd, POLLOUT, 0};
        if (::poll(&pfd, 1, timeoutMs) <= 0)
            break;
    }
    return int(done);
}
}  // namespace

int ptyWrite(const Pty &pty, const void *buffer, uint32_t n, int timeoutMs)
{
    return writeAll(pty.master, buffer, n, timeoutMs);
}

int ptySlaveWrite(const Pty &pty, const void *buffer, uint32_t n, int timeoutMs)
{
    return writeAll(pty.slave, buffer, n, timeoutMs);
}

namespace {
// Waits for input, then does a single read, so fewer than n bytes may come back. A timeout gives
// 0. A signal restarts the wait with the full timeout. Unlike ptyRead, EIO is an error here, so a
// master whose peer has closed the line gives -1.
int readWait(int fd, void *buffer, uint32_t n, int timeoutMs)
{
    if (fd < 0)
        return -1;
    for (;;) {
        pollfd pfd{fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return -1;
        if (ready == 0)
            return 0;
        const ssize_t got = ::read(fd, buffer, n);
        if (got >= 0)
            return int(got);
        // EAGAIN means the data was gone by the time of the read, so wait again.
        if (errno == EINTR || errno == EAGAIN)
            continue;
        return -1;
    }
}
}  // namespace

int ptySlaveRead(const Pty &pty, void *buffer, uint32_t n, int timeoutMs)
{
    return readWait(pty.slave, buffer, n, timeoutMs);
}

int ptyReadWait(const Pty &pty, void *buffer, uint32_t n, int timeoutMs)
{
    return readWait(pty.master, buffer, n, timeoutMs);
}

// On Linux the termios calls on a master act on the slave's settings, so this shows what the peer
// configured. The output is written only when both queries succeed.
bool ptyLineSettings(const Pty &pty, PtyLineSettings *settings)
{
    termios t{};
    if (pty.master < 0 || tcgetattr(pty.master, &t) != 0)
        return false;
    PtyLineSettings s;
    if (linuxserial::getBaudRate(pty.master, &s.baud) != 0)
        return false;
    switch (t.c_cflag & CSIZE) {
    case CS5:
        s.dataBits = 5;
        break;
    case CS6:
        s.dataBits = 6;
        break;
    case CS7:
        s.dataBits = 7;
        break;
    default:
        s.dataBits = 8;
        break;
    }
    s.parity = t.c_cflag & PARENB;
    s.oddParity = t.c_cflag & PARODD;
    s.markSpaceParity = t.c_cflag & CMSPAR;
    s.twoStopBits = t.c_cflag & CSTOPB;
    s.hardwareFlow = t.c_cflag & CRTSCTS;
    s.xonOutput = t.c_iflag & IXON;
    s.xonInput = t.c_iflag & IXOFF;
    *settings = s;
    return true;
}

// Closes only the master, which hangs up the line for whoever has the slave open. The slave
// descriptor stays with the structure until closePty.
void ptyHangUp(Pty &pty)
{
    if (pty.master >= 0)
        ::close(pty.master);
    pty.master = -1;
}

void ptyFlush(const Pty &pty, unsigned flags)
{
    if (pty.master < 0)
        return;
    // Both bits are tested first, because 3 would also match the input-only branch and leave the
    // output queue alone.
    if ((flags & 3) == 3)
        tcflush(pty.master, TCIOFLUSH);
    else if (flags & 1)
        tcflush(pty.master, TCIFLUSH);
    else if (flags & 2)
        tcflush(pty.master, TCOFLUSH);
}

}  // namespace kvx::platform
