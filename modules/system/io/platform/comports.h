#pragma once
// COM port names on a system without them: the library keeps the names ("COM3") and one
// process-wide map resolves a port number to a device path. Explicit entries set by code or
// tests come first, then the environment variable KVXIO_COMPORTS ("3=/dev/ttyUSB0;5=/dev/..."),
// then the fixed default: COM1-32 -> /dev/ttyS0-31, COM33-64 -> /dev/ttyUSB0-31,
// COM65-96 -> /dev/ttyACM0-31.
#include <functional>
#include <string>
#include <vector>

namespace kvx::platform {

// The device path of a COM port number; empty when the map has none.
std::string comPortPath(unsigned number);
// Sets an explicit entry; an empty path removes it.
void setComPortPath(unsigned number, const std::string &path);
void clearComPortPaths();
// Switches the fixed default entries on (the default) or off.
void setDefaultComPorts(bool on);
// The numbers of the present ports, ascending: those of simulated serial devices (providers,
// platform/serial.h), explicit and environment entries whose path names a present device, and
// default entries whose path the machine's serial-port listing names.
std::vector<unsigned> presentComPorts();
// Replaces the machine's serial-port listing (the device paths QSerialPortInfo names) that
// decides which default entries are present; null restores it.
void setSerialPortListing(std::function<std::vector<std::string>()> listing);
// Replaces the test for a present device (a character device at the path); null restores it.
void setComPortProbe(std::function<bool(const std::string &path)> probe);
// True when the path names a character device (links followed).
bool isCharacterDevice(const std::string &path);

// What sysfs tells of the device behind a tty. The tty is the last part of the path with links
// followed (a path that does not exist is taken as it stands); its node is
// <sysfsRoot>/class/tty/<name>.
struct TtyDriverInfo {
    bool found = false;        // the tty has a device in sysfs
    bool usb = false;          // the device sits on a USB device
    std::string product;       // the USB device's product text
    std::string manufacturer;  // the USB device's manufacturer text
    std::string driver;        // the device's driver name
    std::string version;       // the "version" of the driver's module, empty when it has none
};
TtyDriverInfo ttyDriverInfo(const std::string &devicePath, const std::string &sysfsRoot = "/sys");

}  // namespace kvx::platform
