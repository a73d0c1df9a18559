// The UVC extension-unit port: device selection from the settings, banners, failure texts and
// the port-log hooks around the capture-device object's three channels.
#include "port/uvcextensionport.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <climits>
#include <iostream>
#include <sstream>

namespace {

// The same group name as the serial ports use; the "usb-" prefix keeps the keys of this port apart
// from theirs.
const char kGroup[] = "serialport";

// Byte counts beyond what an int holds are passed on as the largest int.
int clampLength(uint32_t length)
{
    // A plain cast would turn 0x80000000 into a negative length.
    return length > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
}

// The name as the text form writes a String value: quoted, inner quotes escaped.
QString quotedName(const QString &name)
{
    std::ostringstream out;
    AArray::Value::toText(out, AArray::Value(name));
    return QString::fromStdString(out.str());
}

void toErrorStream(const QString &text, bool lineEnd)
{
    const QByteArray utf8 = text.toUtf8();
    std::cerr.write(utf8.constData(), utf8.size());
    if (lineEnd)
        std::cerr << '\n';
    std::cerr << std::flush;
}

// In the pattern %1 is the port, %2 the name and %3 the error. With translate set, the pattern is
// looked up as a translation key first; otherwise it is used as it stands.
QString failureText(const char *pattern, const QextUVCDeviceInfo &info, const QString &error,
                    bool translate)
{
    const QString text = translate ? QCoreApplication::translate("CUVCExtensionPort", pattern)
                                   : QString::fromLatin1(pattern);
    // Name and error go in with one call, which fills both places at once. In separate calls a
    // "%3" inside a device name would be replaced by the error text.
    return text.arg(info.port).arg(info.name, error);
}

}  // namespace

CUVCExtensionPort::CUVCExtensionPort() = default;

// close() may itself create the device object through device(), so the delete has to come after
// it.
CUVCExtensionPort::~CUVCExtensionPort()
{
    close();
    delete m_device;
    m_device = nullptr;
}

// Creates the device object on first use; it then lives until the destructor, across any number of
// opens and closes.
QextUVCPort *CUVCExtensionPort::device()
{
    if (!m_device)
        m_device = new QextUVCPort(nullptr);
    return m_device;
}

// Keys that are absent leave the defaults of QextUVCDeviceInfo in place, so a group may describe
// the device by only some of its features.
QextUVCDeviceInfo CUVCExtensionPort::infoFromGroup(const AArray &group)
{
    QextUVCDeviceInfo info;
    if (group.hasKey("usb-port"))
        info.port = group.get("usb-port").toInt();
    if (group.hasKey("usb-index"))
        info.index = group.get("usb-index").toInt();
    if (group.hasKey("usb-name"))
        info.name = group.get("usb-name").toQString();
    if (group.hasKey("usb-location"))
        info.location = group.get("usb-location").toQString();
    if (group.hasKey("usb-vid"))
        info.vid = group.get("usb-vid").toInt();
    if (group.hasKey("usb-pid"))
        info.pid = group.get("usb-pid").toInt();
    if (group.hasKey("usb-serialNum"))
        info.serialNum = group.get("usb-serialNum").toQString();
    return info;
}

void CUVCExtensionPort::setSettings(const AArray &table)
{
    setDevice(infoFromGroup(mergeSettingsGroup(kGroup, table)));
}

// Starts from the stored settings and overwrites the device keys with what the device object
// reports now.
AArray CUVCExtensionPort::settings()
{
    AArray copy = m_settings;
    const QextUVCDeviceInfo info = deviceInfo();
    // A generic lambda, because the target is either the value stored under the group name or the
    // whole table, and these are different types.
    auto fill = [&](auto &target) {
        target["usb-port"] = AArray::Value(info.port);
        target["usb-index"] = AArray::Value(info.index);
        target["usb-name"] = AArray::Value(info.name);
        target["usb-location"] = AArray::Value(info.location);
        target["usb-vid"] = AArray::Value(info.vid);
        target["usb-pid"] = AArray::Value(info.pid);
        target["usb-serialNum"] = AArray::Value(info.serialNum);
    };
    if (copy.hasKey(kGroup))
        fill(copy[kGroup]);
    else
        fill(copy);
    return copy;
}

void CUVCExtensionPort::setDevice(const QextUVCDeviceInfo &info) { device()->selectDevice(info); }

QextUVCDeviceInfo CUVCExtensionPort::deviceInfo() { return device()->deviceInfo(); }

// The common end of open() and close(). On success the banner is used; on failure a text with the
// device's error replaces it and also goes to the error stream. The chosen text reaches the port
// log only while the IO log is on.
void CUVCExtensionPort::announce(bool ok, const QString &banner, const char *failure)
{
    QextUVCPort *dev = device();
    const QextUVCDeviceInfo info = dev->deviceInfo();
    QString text = banner;
    if (!ok) {
        // Port 2 named cam with the error "busy" gives "Fail to open Port:2,Name:cam(busy)." when
        // the failure text is "Fail to open". Name and error are filled in together, so place
        // markers inside the name are left as they are.
        text = QStringLiteral("%1 Port:%2,Name:%3(%4).")
                   .arg(QLatin1String(failure))
                   .arg(info.port)
                   .arg(info.name, dev->errorString());
        toErrorStream(text, false);
    }
    if (m_ioLog) {
        const QByteArray utf8 = text.toUtf8();
        CPort::logRequest(utf8.constData(), CPort::LOG_TEXT);
    }
}

// Opens the device unless it is open already, and announces the outcome in either case.
bool CUVCExtensionPort::open()
{
    QextUVCPort *dev = device();
    if (!dev->isOpen())
        dev->open();
    // Read after the attempt, so the banner shows the port and name the device object reports once
    // it has tried to open.
    const QextUVCDeviceInfo info = dev->deviceInfo();
    const bool ok = dev->isOpen();
    if (ok)
        m_isOpen = true;
    announce(ok,
             QStringLiteral("----------Open UVC Port:%1,Name:%2\n")
                 .arg(info.port)
                 .arg(quotedName(info.name)),
             "Fail to open");
    return m_isOpen;
}

// The device's state after the attempt decides the result, so closing a port that is not open
// succeeds and is announced as a close.
bool CUVCExtensionPort::close()
{
    QextUVCPort *dev = device();
    if (dev->isOpen())
        dev->close();
    const QextUVCDeviceInfo info = dev->deviceInfo();
    const bool stillOpen = dev->isOpen();
    announce(!stillOpen,
             QStringLiteral("---------Close Port:%1,Name:%2--------")
                 .arg(info.port)
                 .arg(quotedName(info.name)),
             "Fail to close");
    m_isOpen = stillOpen;
    return !m_isOpen;
}

// The shared path of the three read channels; op selects the channel by member pointer. Returns
// the bytes read, and 0 for a closed device, for no data and for a failure, so a caller cannot
// tell these apart by the result.
int CUVCExtensionPort::readChannel(int (QextUVCPort::*op)(char *, int), const char *failure,
                                   char *buffer, uint32_t length, bool lengthStep)
{
    QextUVCPort *dev = device();
    if (!dev->isOpen())
        return 0;
    const QextUVCDeviceInfo info = dev->deviceInfo();
    const int n = (dev->*op)(buffer, clampLength(length));
    // Only read() sets lengthStep: there -1 ends quietly with 0, while -2 is reported below. On
    // the two extra channels -1 is reported as well.
    if (lengthStep && n == -1)
        return 0;
    if (n < 0) {
        toErrorStream(failureText(failure, info, dev->errorString(), true), true);
        return 0;
    }
    // Only bytes that arrived are logged; an empty read leaves no entry.
    if (m_ioLog && n != 0)
        CPort::logAnswer(buffer, static_cast<uint32_t>(n));
    return n;
}

int CUVCExtensionPort::read(char *buffer, uint32_t length)
{
    return readChannel(&QextUVCPort::read,
                       "Failed to read the data to port %1,name '%2', error: %3", buffer, length,
                       true);
}

int CUVCExtensionPort::extraRead(char *buffer, uint32_t length)
{
    return readChannel(&QextUVCPort::extraRead,
                       "extraRead:Failed to read the data to port %1,name '%2', error: %3", buffer,
                       length, false);
}

int CUVCExtensionPort::extraI2CRead(char *buffer, uint32_t length)
{
    return readChannel(&QextUVCPort::extraI2CRead,
                       "extraI2CRead:Failed to read the data to port %1,name '%2', error: %3",
                       buffer, length, false);
}

// Keeps its failures in m_error instead of printing them. The device's -1 and -2 select different
// messages, and both become a result of 0.
int CUVCExtensionPort::write(const char *buffer, uint32_t length)
{
    QextUVCPort *dev = device();
    const QextUVCDeviceInfo info = dev->deviceInfo();
    int result = dev->write(buffer, clampLength(length));
    // Cleared on each write, so an error left by an earlier call does not outlast a later success.
    m_error.clear();
    if (result == -1 || result == -2) {
        const char *pattern =
            result == -1 ? "Failed to write the data length to port %1,name '%2', error: %3"
                         : "Failed to write all the data to port %1,name '%2', error: %3";
        m_error.m_code = 5;
        // Built from the untranslated pattern, unlike the texts of the reads and the extra writes.
        m_error.m_detail = failureText(pattern, info, dev->errorString(), false).toStdString();
        m_error.setSourceCode(KVX_SOURCE_CODE());
        result = 0;
    }
    // Logs the full request with its original length, even when the write failed.
    if (m_ioLog)
        CPort::logRequest(buffer, length);
    return result;
}

// The shared path of the two extra write channels. In contrast to write(), any negative result
// counts as a failure, the message is translated and goes to the error stream, and m_error is not
// touched.
int CUVCExtensionPort::writeExtra(int (QextUVCPort::*op)(const char *, int), const char *failure,
                                  const char *buffer, uint32_t length)
{
    QextUVCPort *dev = device();
    const QextUVCDeviceInfo info = dev->deviceInfo();
    int result = (dev->*op)(buffer, clampLength(length));
    if (result < 0) {
        toErrorStream(failureText(failure, info, dev->errorString(), true), true);
        result = 0;
    }
    if (m_ioLog)
        CPort::logRequest(buffer, length);
    return result;
}

int CUVCExtensionPort::extraWrite(const char *buffer, uint32_t length)
{
    return writeExtra(&QextUVCPort::extraWrite,
                      "extraWrite:Failed to write all the data to port %1,name '%2', error: %3",
                      buffer, length);
}

int CUVCExtensionPort::extraI2CWrite(const char *buffer, uint32_t length)
{
    return writeExtra(&QextUVCPort::extraI2CWrite,
                      "extraI2CWrite:Failed to write all the data to port %1,name '%2', error: %3",
                      buffer, length);
}

void CUVCExtensionPort::purge(unsigned flags)
{
    (void)flags;
    // Runs whatever the flags hold, 0 included; there is no choice between input and output here.
    device()->clearBuffer();
}

int CUVCExtensionPort::connect()
{
    qCritical("%s",
              qPrintable(QStringLiteral("[%1:%2] Unimplemented!")
                             .arg(QStringLiteral("CUVCExtensionPort"), QStringLiteral("connect"))));
    return 0;
}

// Sets a flag that is read at each transfer and announcement, so the change takes effect from the
// next one, also on an open port.
void CUVCExtensionPort::enableIoLog() { m_ioLog = true; }

void CUVCExtensionPort::disableIoLog() { m_ioLog = false; }
