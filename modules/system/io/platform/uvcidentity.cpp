// Identity texts of capture devices and the descriptor parser. Pure functions without state, so
// that a program which hands its own simulated devices to the shared library can compile them in.
#include "platform/uvc.h"

#include <algorithm>
#include <cstdio>

namespace kvx::platform {

const unsigned char kUvcExtensionUnitGuid[16] = {0xC7, 0x73, 0x10, 0x96, 0xF7, 0x49, 0xF2, 0x44,
                                                 0xAB, 0x42, 0xE9, 0x40, 0x40, 0x59, 0x40, 0xC2};

namespace {

std::string hex4(int value, bool upper)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, upper ? "%04X" : "%04x",
                  static_cast<unsigned>(value) & 0xFFFFu);
    return buffer;
}

std::string dec(int value, int width)
{
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
    return buffer;
}

}  // namespace

std::string uvcSanitizedSerial(const std::string &serial)
{
    std::string out = serial;
    std::replace(out.begin(), out.end(), '\\', '_');
    std::replace(out.begin(), out.end(), '#', '_');
    return out;
}

std::string uvcSymbolicLink(int vid, int pid, int interfaceNumber, const std::string &instance,
                            const std::string &suffix)
{
    return "\\\\?\\usb#vid_" + hex4(vid, false) + "&pid_" + hex4(pid, false) + "&mi_"
           + dec(interfaceNumber, 2) + "#" + instance + "#{e5323777-f976-4f5b-9b55-b94699c46e44}\\"
           + suffix;
}

std::string uvcInterfaceInstanceId(int vid, int pid, int interfaceNumber,
                                   const std::string &instance)
{
    return "usb\\vid_" + hex4(vid, false) + "&pid_" + hex4(pid, false) + "&mi_"
           + dec(interfaceNumber, 2) + "\\" + instance;
}

std::string uvcParentInstanceId(int vid, int pid, const std::string &serial)
{
    return "USB\\VID_" + hex4(vid, true) + "&PID_" + hex4(pid, true) + "\\"
           + uvcSanitizedSerial(serial);
}

std::string uvcLocationText(int bus, const std::vector<int> &ports)
{
    std::string text = "0000." + dec(bus, 4) + ".0000";
    const size_t groups = std::max<size_t>(ports.size(), 6);
    for (size_t i = 0; i < groups; ++i)
        text += "." + dec(i < ports.size() ? ports[i] : 0, 3);
    return text;
}

int uvcFindExtensionUnit(const unsigned char *data, size_t size, const unsigned char guid[16],
                         int interfaceNumber)
{
    if (!data || !guid)
        return -1;
    constexpr unsigned char kConfiguration = 0x02, kInterface = 0x04, kClassInterface = 0x24;
    constexpr unsigned char kVideoClass = 0x0E, kVideoControl = 0x01, kExtensionUnit = 0x06;
    bool inVideoControl = false;
    int currentInterface = -1;
    size_t pos = 0;
    while (size - pos >= 2) {
        const size_t length = data[pos];
        const unsigned char type = data[pos + 1];
        if (length < 2 || length > size - pos)
            break;  // malformed: nothing after it can be trusted
        const unsigned char *d = data + pos;
        if (type == kConfiguration) {
            inVideoControl = false;
        } else if (type == kInterface && length >= 9) {
            currentInterface = d[2];
            inVideoControl = d[5] == kVideoClass && d[6] == kVideoControl;
        } else if (type == kClassInterface && inVideoControl && length >= 20
                   && d[2] == kExtensionUnit
                   && (interfaceNumber < 0 || interfaceNumber == currentInterface)
                   && std::equal(d + 4, d + 20, guid)) {
            return d[3];
        }
        pos += length;
    }
    return -1;
}

}  // namespace kvx::platform
