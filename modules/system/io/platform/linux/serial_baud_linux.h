#pragma once
// Any baud rate through termios2 and BOTHER. Kept apart from <termios.h>, whose termios type
// clashes with the kernel's.
#include <cstdint>

namespace kvx::platform::linuxserial {

// 0 on success, else the errno.
int setBaudRate(int fd, uint32_t baud);
int getBaudRate(int fd, uint32_t *baud);

}  // namespace kvx::platform::linuxserial
