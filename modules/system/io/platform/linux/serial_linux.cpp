// Serial devices on Linux: a non-blocking tty in raw mode (cfmakeraw, so 0x11, 0x13 and 0x1A are
// data) with only the flow control asked, any rate through termios2, poll with an eventfd as the
// event wait, TIOCINQ/TIOCOUTQ as queue counts and TIOCGICOUNT changes as the error word.
#include "platform/serial.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/linux/serial_baud_linux.h"

namespace kvx::platform {

namespace {

// Translates the layer's control requests into tty ioctls and their results back into the layer's
// bits. The type behind arg depends on the request: unsigned for the lines, SerialCounters for the
// counters, uint32_t for the queues; the break requests ignore it. Returns 0 or the errno, and
// writes results to arg only on success.
int systemControl(int fd, SerialControl what, void *arg)
{
    int rc = -1;
    switch (what) {
    case SerialControl::GetLines: {
        int bits = 0;
        rc = ioctl(fd, TIOCMGET, &bits);
        if (rc == 0) {
            unsigned lines = 0;
            if (bits & TIOCM_DTR)
                lines |= SerialLineDtr;
            if (bits & TIOCM_RTS)
                lines |= SerialLineRts;
            if (bits & TIOCM_CTS)
                lines |= ModemCts;
            if (bits & TIOCM_DSR)
                lines |= ModemDsr;
            if (bits & TIOCM_RNG)
                lines |= ModemRing;
            if (bits & TIOCM_CAR)
                lines |= ModemCarrier;
            *static_cast<unsigned *>(arg) = lines;
        }
        break;
    }
    case SerialControl::SetLines:
    case SerialControl::ClearLines: {
        const unsigned lines = *static_cast<const unsigned *>(arg);
        int bits = 0;
        if (lines & SerialLineDtr)
            bits |= TIOCM_DTR;
        if (lines & SerialLineRts)
            bits |= TIOCM_RTS;
        // TIOCMBIS and TIOCMBIC touch only the bits given, so changing DTR leaves RTS as it was.
        rc = ioctl(fd, what == SerialControl::SetLines ? TIOCMBIS : TIOCMBIC, &bits);
        break;
    }
    case SerialControl::BreakOn:
        rc = ioctl(fd, TIOCSBRK);
        break;
    case SerialControl::BreakOff:
        rc = ioctl(fd, TIOCCBRK);
        break;
    case SerialControl::Counters: {
        serial_icounter_struct c{};
        rc = ioctl(fd, TIOCGICOUNT, &c);
        if (rc == 0) {
            auto *out = static_cast<SerialCounters *>(arg);
            out->frame = uint32_t(c.frame);
            out->overrun = uint32_t(c.overrun);
            out->parity = uint32_t(c.parity);
            out->brk = uint32_t(c.brk);
            out->bufOverrun = uint32_t(c.buf_overrun);
        }
        break;
    }
    case SerialControl::InQueue:
    case SerialControl::OutQueue: {
        int count = 0;
        rc = ioctl(fd, what == SerialControl::InQueue ? TIOCINQ : TIOCOUTQ, &count);
        // The ioctl fills a signed int; a negative count is reported as 0 instead of wrapping to a
        // huge one.
        if (rc == 0)
            *static_cast<uint32_t *>(arg) = count > 0 ? uint32_t(count) : 0;
        break;
    }
    }
    return rc == 0 ? 0 : errno;
}

// Every control request in this file goes through this pointer, which setSerialControlFunction can
// swap at run time. Reads, writes, polls and termios calls go straight to the descriptor.
std::atomic<SerialControlFunction> g_control{systemControl};

int control(int fd, SerialControl what, void *arg) { return g_control.load()(fd, what, arg); }

// ok and fail set the last error along with the result, so a success also clears the error of an
// earlier call.
bool ok()
{
    setSerialLastError(0);
    return true;
}
// The value is an errno or one of the layer's own codes, such as kSerialPending.
bool fail(int error)
{
    setSerialLastError(uint32_t(error));
    return false;
}

// The error word: one bit for each counter that moved.
uint32_t errorBits(const SerialCounters &was, const SerialCounters &now)
{
    uint32_t bits = 0;
    if (now.brk != was.brk)
        bits |= SerialErrBreak;
    if (now.frame != was.frame)
        bits |= SerialErrFrame;
    if (now.overrun != was.overrun)
        bits |= SerialErrOverrun;
    if (now.bufOverrun != was.bufOverrun)
        bits |= SerialErrRxOver;
    if (now.parity != was.parity)
        bits |= SerialErrParity;
    return bits;
}

// Owns the tty descriptor and the eventfd. The waits poll both, so that cancelWaits can end a wait
// from another thread; the mask and the cancel flag are atomic for that reason, while the counters
// and the applied settings have no lock of their own.
class LinuxSerialDevice : public SerialDevice {
public:
    LinuxSerialDevice(int fd, int wake) : m_fd(fd), m_wake(wake)
    {
        // A device without error counters (a pty) is not asked again.
        m_countersKnown = control(m_fd, SerialControl::Counters, &m_counters) == 0;
        m_countersSupported = m_countersKnown;
    }
    ~LinuxSerialDevice() override
    {
        // Unlocks as the descriptor closes.
        ::close(m_fd);
        ::close(m_wake);
    }

    // Only stores the mask; waitEvent reads it each time it starts a poll.
    bool setEventMask(uint32_t mask) override
    {
        m_mask = mask;
        return ok();
    }

    bool setBufferSizes(uint32_t, uint32_t) override { return ok(); }

    // Starts from the settings last applied and overwrites what the tty can report, so fields
    // without a termios counterpart keep the value given to setState.
    bool getState(SerialDcb *dcb) override
    {
        termios t{};
        if (tcgetattr(m_fd, &t) != 0)
            return fail(errno);
        SerialDcb d = m_applied;
        uint32_t baud = 0;
        if (linuxserial::getBaudRate(m_fd, &baud) == 0)
            d.baudRate = baud;
        switch (t.c_cflag & CSIZE) {
        case CS5:
            d.byteSize = 5;
            break;
        case CS6:
            d.byteSize = 6;
            break;
        case CS7:
            d.byteSize = 7;
            break;
        default:
            d.byteSize = 8;
            break;
        }
        // Parity is 0 for none, 1 odd, 2 even, 3 mark, 4 space. With CMSPAR set, PARODD selects
        // mark over space.
        if (!(t.c_cflag & PARENB))
            d.parity = 0;
        else if (t.c_cflag & CMSPAR)
            d.parity = (t.c_cflag & PARODD) ? 3 : 4;
        else
            d.parity = (t.c_cflag & PARODD) ? 1 : 2;
        // CSTOPB is a single bit and cannot tell stopBits 1 from 2. A nonzero value from the last
        // setState is kept; 2 is reported only if that value was 0.
        if (!(t.c_cflag & CSTOPB))
            d.stopBits = 0;
        else if (d.stopBits == 0)
            d.stopBits = 2;
        const bool hardware = (t.c_cflag & CRTSCTS) != 0;
        // The flow bits are rebuilt from the tty, since another process may have changed them
        // after setState.
        d.flags &= ~(DcbOutxCtsFlow | DcbOutX | DcbInX);
        if (hardware) {
            d.flags |= DcbOutxCtsFlow;
            // RTS control 2 goes together with CRTSCTS. If the tty no longer has CRTSCTS, a
            // remembered 2 would contradict it and becomes 1.
            d.setRtsControl(2);
        } else if (d.rtsControl() == 2) {
            d.setRtsControl(1);
        }
        if (t.c_iflag & IXON)
            d.flags |= DcbOutX;
        if (t.c_iflag & IXOFF)
            d.flags |= DcbInX;
        d.xonChar = char(t.c_cc[VSTART]);
        d.xoffChar = char(t.c_cc[VSTOP]);
        *dcb = d;
        return ok();
    }

    // Applies the settings in steps: termios, then the rate, then a read-back, then the control
    // lines. A failure partway does not undo the earlier steps, so the tty may already have
    // changed while m_applied still holds the previous settings.
    bool setState(const SerialDcb &dcb) override
    {
        // Checked before the tty is touched. The byte size range also guards the index into the
        // table of sizes below.
        if (dcb.byteSize < 5 || dcb.byteSize > 8 || dcb.parity > 4 || dcb.stopBits > 2
            || dcb.baudRate == 0)
            return fail(EINVAL);
        termios t{};
        if (tcgetattr(m_fd, &t) != 0)
            return fail(errno);
        cfmakeraw(&t);
        // CLOCAL makes the tty ignore the carrier line, and CREAD turns the receiver on.
        t.c_cflag |= CLOCAL | CREAD;
        // Clear all the fields first, as the code below only sets bits; a leftover PARODD or
        // CMSPAR would turn even parity into another kind.
        t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
        static const tcflag_t sizes[4] = {CS5, CS6, CS7, CS8};
        // For example, byteSize 7 gives index 2, which is CS7.
        t.c_cflag |= sizes[dcb.byteSize - 5];
        switch (dcb.parity) {
        case 1:
            t.c_cflag |= PARENB | PARODD;
            break;
        case 2:
            t.c_cflag |= PARENB;
            break;
        case 3:
            t.c_cflag |= PARENB | PARODD | CMSPAR;
            break;
        case 4:
            t.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
        }
        // Both nonzero values, 1 and 2, become the same CSTOPB bit.
        if (dcb.stopBits != 0)
            t.c_cflag |= CSTOPB;
        if ((dcb.flags & DcbOutxCtsFlow) || dcb.rtsControl() == 2)
            t.c_cflag |= CRTSCTS;
        // cfmakeraw clears IXON but not IXOFF or IXANY, so values left by an earlier user of the
        // tty are removed here.
        t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
        if (dcb.flags & DcbOutX)
            t.c_iflag |= IXON;
        if (dcb.flags & DcbInX)
            t.c_iflag |= IXOFF;
        t.c_cc[VSTART] = cc_t(dcb.xonChar);
        t.c_cc[VSTOP] = cc_t(dcb.xoffChar);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        if (tcsetattr(m_fd, TCSANOW, &t) != 0)
            return fail(errno);
        // The rate follows tcsetattr because the termios structure passed there still carries the
        // old speed.
        if (const int e = linuxserial::setBaudRate(m_fd, dcb.baudRate))
            return fail(e);
        // tcsetattr succeeds when any part was taken: check that all of it was (a pty keeps
        // only 8 data bits without parity).
        termios back{};
        uint32_t baud = 0;
        if (tcgetattr(m_fd, &back) != 0)
            return fail(errno);
        // Only the fields set from the request are compared; other bits may differ. The rate must
        // match exactly: if 9600 was asked and the driver reports 9615, the call fails with
        // EINVAL.
        const tcflag_t cflags = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
        const tcflag_t iflags = IXON | IXOFF;
        if ((back.c_cflag & cflags) != (t.c_cflag & cflags)
            || (back.c_iflag & iflags) != (t.c_iflag & iflags)
            || linuxserial::getBaudRate(m_fd, &baud) != 0 || baud != dcb.baudRate)
            return fail(EINVAL);
        // The control lines as the settings ask; a device without them (a pty) keeps none.
        unsigned dtr = SerialLineDtr;
        // The result is ignored on purpose, as a tty without modem lines should still accept its
        // other settings.
        control(m_fd, dcb.dtrControl() == 0 ? SerialControl::ClearLines : SerialControl::SetLines,
                &dtr);
        unsigned rts = SerialLineRts;
        // RTS control 3 leaves the line as it is; 0 drops it and 1 or 2 raises it.
        if (dcb.rtsControl() != 3)
            control(m_fd,
                    dcb.rtsControl() == 0 ? SerialControl::ClearLines : SerialControl::SetLines,
                    &rts);
        // Remembered only after the read-back matched; getState builds on it.
        m_applied = dcb;
        return ok();
    }

    // Blocks until input arrives, the device fails or cancelWaits is called. Cancellation counts
    // as success with a mask of 0, so the caller must look at the mask and not just at the result.
    bool waitEvent(uint32_t *mask) override
    {
        *mask = 0;
        for (;;) {
            if (m_cancelled)
                return ok();
            const uint32_t wanted = m_mask;
            // Without SerialEvRxChar no input is asked for, but poll still reports hang-ups and
            // errors, so such a wait can end on a lost device.
            pollfd fds[2] = {{m_fd, short((wanted & SerialEvRxChar) ? POLLIN : 0), 0},
                             {m_wake, POLLIN, 0}};
            const int n = ::poll(fds, 2, -1);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return fail(errno);
            }
            // Cancellation is tested before the device, so it wins when both are ready.
            if (fds[1].revents || m_cancelled)
                return ok();
            if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))
                return fail(EIO);
            if (fds[0].revents & POLLIN) {
                uint32_t events = SerialEvRxChar;
                SerialCounters now;
                // An error is reported only together with received data. The counters are compared
                // but not stored, so the same change shows again until status() takes it over.
                if ((wanted & SerialEvErr) && m_countersKnown
                    && control(m_fd, SerialControl::Counters, &now) == 0
                    && errorBits(m_counters, now) != 0)
                    events |= SerialEvErr;
                *mask = events;
                return ok();
            }
        }
    }

    // Does not wait: with no data it fails and the last error is kSerialPending.
    bool read(void *buffer, uint32_t n, uint32_t *got) override
    {
        return transfer([&] { return ::read(m_fd, buffer, n); }, got, kSerialPending);
    }

    // Waits for input and then reads once, so it may return fewer than n bytes. Cancellation gives
    // success with a count of 0.
    bool readPending(void *buffer, uint32_t n, uint32_t *got) override
    {
        *got = 0;
        for (;;) {
            if (m_cancelled)
                return ok();
            pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return fail(errno);
            }
            if (fds[1].revents || m_cancelled)
                return ok();
            if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))
                return fail(EIO);
            // poll may announce data that is gone by the time of the read. That shows as
            // kSerialPending and leads to another wait; success or any other error ends the loop.
            if (read(buffer, n, got) || serialLastError() != kSerialPending)
                return serialLastError() == 0;
        }
    }

    bool write(const void *data, uint32_t n, uint32_t *written) override
    {
        return writeOnce(data, n, written, kSerialPending);
    }

    // Looks for room at once, sleeps for ms if there is none, and looks a second time. A hang-up
    // or error also counts as writable, so that the following write reports it. This call does not
    // touch the last error.
    bool waitWritable(double ms) override
    {
        for (int round = 0; round < 2; ++round) {
            if (m_cancelled)
                return false;
            pollfd fd{m_fd, POLLOUT, 0};
            if (::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLOUT | POLLHUP | POLLERR)))
                return true;
            if (round == 0)
                sleepMs(ms);
        }
        return false;
    }

    // Differs from write only in the code left when the device takes nothing: kSerialIncomplete
    // instead of kSerialPending.
    bool writePending(const void *data, uint32_t n, uint32_t *written) override
    {
        return writeOnce(data, n, written, kSerialIncomplete);
    }

    // Collects the queue counts and the errors since the previous status call. The output is
    // written only when both queue counts were read; missing counters do not make the call fail.
    bool status(SerialStatus *s) override
    {
        SerialStatus st;
        if (const int e = control(m_fd, SerialControl::InQueue, &st.inQueue))
            return fail(e);
        if (const int e = control(m_fd, SerialControl::OutQueue, &st.outQueue))
            return fail(e);
        SerialCounters now;
        if (m_countersSupported && control(m_fd, SerialControl::Counters, &now) == 0) {
            // If the frame counter went from 3 to 5, the frame bit is set once, however many
            // errors there were. Storing the new counters then makes the next call report only
            // later changes.
            st.errors = m_countersKnown ? errorBits(m_counters, now) : 0;
            st.errorsKnown = true;
            m_counters = now;
            m_countersKnown = true;
        }
        *s = st;
        return ok();
    }

    bool waitingBytes(uint32_t *count) override
    {
        if (const int e = control(m_fd, SerialControl::InQueue, count))
            return fail(e);
        return ok();
    }

    bool purge(uint32_t flags) override
    {
        // Clear and abort flags have the same effect here: either one discards the queue of its
        // direction.
        const bool in = flags & (PurgeRxClear | PurgeRxAbort);
        const bool out = flags & (PurgeTxClear | PurgeTxAbort);
        if (!in && !out)
            return ok();
        const int which = in && out ? TCIOFLUSH : in ? TCIFLUSH : TCOFLUSH;
        return tcflush(m_fd, which) == 0 ? ok() : fail(errno);
    }

    // Maps each function to one control request. For the two break functions line stays 0 and the
    // request does not use it.
    bool escape(uint32_t function) override
    {
        unsigned line = 0;
        SerialControl what;
        switch (function) {
        case LineSetRts:
            what = SerialControl::SetLines, line = SerialLineRts;
            break;
        case LineClrRts:
            what = SerialControl::ClearLines, line = SerialLineRts;
            break;
        case LineSetDtr:
            what = SerialControl::SetLines, line = SerialLineDtr;
            break;
        case LineClrDtr:
            what = SerialControl::ClearLines, line = SerialLineDtr;
            break;
        case LineSetBreak:
            what = SerialControl::BreakOn;
            break;
        case LineClrBreak:
            what = SerialControl::BreakOff;
            break;
        default:
            return fail(EINVAL);
        }
        const int e = control(m_fd, what, &line);
        return e == 0 ? ok() : fail(e);
    }

    // GetLines also reports the DTR and RTS outputs; the mask leaves only the four input lines.
    bool modemStatus(uint32_t *status) override
    {
        unsigned lines = 0;
        if (const int e = control(m_fd, SerialControl::GetLines, &lines))
            return fail(e);
        *status = lines & (ModemCts | ModemDsr | ModemRing | ModemCarrier);
        return ok();
    }

    // Cancellation is permanent for this object: the flag is not reset and the eventfd is not
    // read, so it stays readable and later waits return at once too.
    void cancelWaits() override
    {
        // Set before the eventfd is written, so that a thread woken by it already sees the flag.
        m_cancelled = true;
        const uint64_t one = 1;
        ssize_t r;
        do {
            r = ::write(m_wake, &one, sizeof one);
        } while (r < 0 && errno == EINTR);
    }

private:
    bool writeOnce(const void *data, uint32_t n, uint32_t *written, uint32_t notNow)
    {
        return transfer([&] { return ::write(m_fd, data, n); }, written, notNow);
    }

    // One read or write of a non-blocking descriptor: `notNow` is the last error when the
    // device takes or gives nothing at the moment.
    template <class Io>
    static bool transfer(Io io, uint32_t *count, uint32_t notNow)
    {
        *count = 0;
        for (;;) {
            const ssize_t r = io();
            if (r >= 0) {
                *count = uint32_t(r);
                return ok();
            }
            if (errno == EINTR)
                continue;
            // EAGAIN is the one errno that is translated; others reach the last error unchanged.
            return fail(errno == EAGAIN ? int(notNow) : errno);
        }
    }

    const int m_fd;
    const int m_wake;
    std::atomic<uint32_t> m_mask{0};
    std::atomic<bool> m_cancelled{false};
    SerialDcb m_applied;
    SerialCounters m_counters;
    bool m_countersKnown = false;
    bool m_countersSupported = false;
};

}  // namespace

// Returns the function that was in use, so the caller can put it back later. A null pointer
// restores the ioctl version.
SerialControlFunction setSerialControlFunction(SerialControlFunction function)
{
    return g_control.exchange(function ? function : systemControl);
}

// Returns null with the last error set, or a device that holds an exclusive lock until it is
// destroyed. The line settings are left as found; they change with setState.
std::unique_ptr<SerialDevice> openSerialPath(const std::string &path)
{
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        fail(path.empty() ? ENOENT : errno);
        return nullptr;
    }
    // Checked before open, because opening another kind of file can have effects of its own. A
    // directory gives EISDIR, a regular file ENOTTY.
    if (!S_ISCHR(st.st_mode)) {
        fail(S_ISDIR(st.st_mode) ? EISDIR : ENOTTY);
        return nullptr;
    }
    // O_NONBLOCK also keeps open from waiting for a carrier, and O_NOCTTY keeps the tty from
    // becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fail(errno);
        return nullptr;
    }
    // The error is passed by value, so closing the descriptor cannot overwrite it.
    auto giveUp = [fd](int error) {
        ::close(fd);
        fail(error);
        return nullptr;
    };
    // Checked again on the descriptor, since the path may name something else than it did at the
    // stat above.
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !isatty(fd))
        return giveUp(ENOTTY);
    // The lock is advisory: it keeps out other openers that use flock, including a second open
    // through this function, which gets EBUSY.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return giveUp(errno == EWOULDBLOCK ? EBUSY : errno);
    // Non-blocking, so cancelWaits cannot hang on its write.
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0)
        return giveUp(errno);
    ok();
    return std::make_unique<LinuxSerialDevice>(fd, wake);
}

}  // namespace kvx::platform
