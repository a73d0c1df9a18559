/*
 * Sets and reads a tty's speed as a plain number through the kernel's termios2, in a
 * read-modify-write that keeps the other line settings.
 */
#include "platform/linux/serial_baud_linux.h"

#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>

namespace kvx::platform::linuxserial {

int setBaudRate(int fd, uint32_t baud)
{
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return errno;
    // The input speed has its own field, shifted by IBSHIFT; both must say BOTHER for the kernel
    // to use c_ispeed and c_ospeed.
    t.c_cflag &= ~tcflag_t(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = baud;
    t.c_ospeed = baud;
    return ioctl(fd, TCSETS2, &t) == 0 ? 0 : errno;
}

int getBaudRate(int fd, uint32_t *baud)
{
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return errno;
    *baud = t.c_ospeed;
    return 0;
}

}  // namespace kvx::platform::linuxserial
