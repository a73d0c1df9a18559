// Device selection and connection: the capture device is picked from the facade's list of
// attached devices and handed to the facade as its port settings.
#include "kvxio.h"
#include "sdk.h"

#include "base/aarray.h"
#include "base/iodefs.h"
#include "base/regex.h"
#include "facade/iobase.h"

#include <QString>

#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>

namespace {

QString textOf(const char *text) { return QString::fromUtf8(text ? text : ""); }

bool sameText(const AArray &entry, const char *key, const QString &text)
{
    return entry.hasKey(key) && entry.get(key).toQString().compare(text, Qt::CaseInsensitive) == 0;
}

bool sameNumber(const AArray &entry, const char *key, int32_t value)
{
    return entry.hasKey(key) && entry.get(key).toInt() == value;
}

// Walks the facade's device list; the first table element that matches decides. It is selected
// (merged into the port settings) only when it carries a serial number.
int32_t selectFirst(const std::function<bool(const AArray &)> &matches)
{
    if (!g_sdkIo)
        return KVXIO_NOT_INITIALIZED;
    const AArray list = AArray::fromJson(QString::fromStdString(g_sdkIo->getUsbDeviceList()));
    for (int i = 0; i < list.arraySize(); ++i) {
        const AArray::Value element = list.get(i);
        if (!element.isTable() || !element.m_table)
            continue;
        const AArray &entry = *element.m_table;
        if (!matches(entry))
            continue;
        if (!entry.hasKey("usb-serialNum") || entry.get("usb-serialNum").toStdString().empty())
            return KVXIO_NO_MATCH;
        const QByteArray selection = entry.toJson().toUtf8();
        g_sdkIo->mergePortSettings(selection.constData());
        return KVXIO_OK;
    }
    return KVXIO_NO_MATCH;
}

// The port number in a text such as "USB PORT3"; -1 when it holds none or a number that does
// not fit (it names no port, rather than port 0).
int32_t portNumberIn(const std::string &text)
{
    static const CRegex pattern("^.*?PORT(\\d+).*$", true);
    std::vector<std::string> captures;
    if (!pattern.fullMatch(text, &captures) || captures.size() < 2)
        return -1;
    bool ok = false;
    const int32_t number = QString::fromStdString(captures[1]).toInt(&ok, 10);
    return ok ? number : -1;
}

// Common tail of setPort and setDevice: switch to the extension unit, select, announce.
int32_t selectAndAnnounce(const std::function<int32_t()> &select)
{
    int32_t status = kvx_setUVCConnect();
    if (status != KVXIO_OK)
        return status;
    status = select();
    if (status != KVXIO_OK)
        return status;
    std::printf("Connect '%s'...\n", kvx_getDeviceName());
    std::fflush(stdout);
    return KVXIO_OK;
}

}  // namespace

int32_t kvx_setUVCConnect()
{
    if (!g_sdkIo)
        return KVXIO_NOT_INITIALIZED;
    g_sdkIo->setConnectType(CONNECT_TYPE_USB_UVC_EX);
    g_sdkIo->setChipStatus(CHIP_STATUS_ROS);
    return KVXIO_OK;
}

int32_t kvx_selectPort(const char *text)
{
    if (!g_sdkIo)
        return KVXIO_NOT_INITIALIZED;
    const QString wanted = textOf(text);
    const int32_t port = portNumberIn(wanted.toStdString());
    return selectFirst([&](const AArray &entry) {
        return wanted.isEmpty() || sameText(entry, "usb-serialNum", wanted)
               || (port >= 0 && sameNumber(entry, "usb-port", port))
               || sameText(entry, "usb-name", wanted);
    });
}

int32_t kvx_selectDevice(const char *serial, const char *name, int32_t vendorId, int32_t productId)
{
    if (!g_sdkIo)
        return KVXIO_NOT_INITIALIZED;
    const QString wantedSerial = textOf(serial);
    const QString wantedName = textOf(name);
    return selectFirst([&](const AArray &entry) {
        return (wantedSerial.isEmpty() || sameText(entry, "usb-serialNum", wantedSerial))
               && (wantedName.isEmpty() || sameText(entry, "usb-name", wantedName))
               && (vendorId < 0 || sameNumber(entry, "usb-vid", vendorId))
               && (productId < 0 || sameNumber(entry, "usb-pid", productId));
    });
}

const char *kvx_getDeviceName()
{
    std::memset(g_deviceName, 0, sizeof g_deviceName);
    if (!g_sdkIo)
        return g_deviceName;
    const AArray settings = AArray::fromJson(QString::fromStdString(g_sdkIo->getPortSettings()));
    if (!settings.hasKey("usb-name"))
        return g_deviceName;
    // One byte per UTF-16 unit; a unit above 0xFF ends the text there.
    const QString name = settings.get("usb-name").toQString();
    const int count = std::min<int>(name.size(), kDeviceNameSize - 1);
    for (int i = 0; i < count; ++i) {
        const ushort unit = name.at(i).unicode();
        if (unit > 0xFF)
            break;
        g_deviceName[i] = static_cast<char>(unit);
    }
    return g_deviceName;
}

int32_t kvx_openPort()
{
    if (!g_sdkIo)
        return KVXIO_NOT_INITIALIZED;
    if (g_sdkIo->isPortOpen())
        return KVXIO_OK;
    g_sdkIo->openPort();
    return g_sdkIo->isPortOpen() ? KVXIO_OK : KVXIO_OPEN_FAILED;
}

int32_t kvx_closePort()
{
    if (!g_sdkIo)
        return KVXIO_NOT_INITIALIZED;
    if (g_sdkIo->isPortOpen())
        g_sdkIo->closePort();
    return KVXIO_OK;
}

int32_t kvx_isOpen()
{
    if (!g_sdkIo)
        return KVXIO_NOT_INITIALIZED;
    return g_sdkIo->isPortOpen() ? KVXIO_OK : KVXIO_PORT_NOT_OPEN;
}

int32_t kvx_connect()
{
    if (!g_sdkIo)
        return KVXIO_NOT_INITIALIZED;
    return g_sdkIo->connect(0, 1) ? KVXIO_OK : KVXIO_CONNECT_FAILED;
}

int32_t kvx_disconnect()
{
    if (!g_sdkIo)
        return KVXIO_NOT_INITIALIZED;
    g_sdkIo->disconnect(0);
    return KVXIO_OK;
}

extern "C" {

KVXIO_API int32_t setPort(int32_t portType, const char *name)
{
    return sdkGuard(KVXIO_NO_MATCH, [&] {
        if (portType != 2)
            return int32_t(KVXIO_NO_MATCH);
        return selectAndAnnounce([&] { return kvx_selectPort(name); });
    });
}

KVXIO_API int32_t setDevice(const char *serialNumber, const char *deviceName, int32_t vendorId,
                            int32_t productId)
{
    return sdkGuard(KVXIO_NO_MATCH, [&] {
        return selectAndAnnounce(
            [&] { return kvx_selectDevice(serialNumber, deviceName, vendorId, productId); });
    });
}

KVXIO_API int32_t openPort(void)
{
    return sdkGuard(KVXIO_OPEN_FAILED, [] { return kvx_openPort(); });
}

KVXIO_API int32_t closePort(void)
{
    return sdkGuard(KVXIO_PORT_NOT_OPEN, [] { return kvx_closePort(); });
}

KVXIO_API int32_t isOpen(void)
{
    return sdkGuard(KVXIO_PORT_NOT_OPEN, [] { return kvx_isOpen(); });
}

}  // extern "C"
