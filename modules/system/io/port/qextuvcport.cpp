// Capture-device access: identity from the platform's texts, selection, open and close, and the
// extension-unit transfers with their shared receive buffer.
#include "port/qextuvcport.h"

#include "base/regex.h"
#include "platform/uvc.h"

#include <QDebug>

#include <algorithm>
#include <cstring>
#include <mutex>

using kvx::platform::UvcFailure;
using kvx::platform::UvcStep;

namespace {

// The platform's text buffers hold 260 UTF-16 characters with the terminating zero; the
// location text's buffer is 260 bytes.
constexpr int kTextChars = 259;
constexpr int kLocationChars = 129;
constexpr int kMainBlock = 512;
constexpr int kExtraBlock = 1024;
constexpr int kMaxTransfer = 0xFFFF;

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

bool sameDevice(const QextUVCDeviceInfo &a, const QextUVCDeviceInfo &b)
{
    return a.serialNum.compare(b.serialNum, Qt::CaseInsensitive) == 0 && a.vid == b.vid
           && a.pid == b.pid;
}

QString hexCode(uint32_t code) { return QString::number(code, 16); }

// The start-up's listing context and its number of users. Never destroyed: a port released at
// exit still reaches it.
struct Startup {
    std::mutex mutex;
    std::unique_ptr<kvx::platform::UvcAttributes> attributes;
    int useCount = 0;
};

Startup &startup()
{
    static Startup *s = new Startup;
    return *s;
}

}  // namespace

bool QextUVCDeviceInfo::isComplete() const
{
    return !name.isEmpty() && !location.isEmpty() && !serialNum.isEmpty() && pid != 0 && vid != 0;
}

bool QextUVCDeviceInfo::operator==(const QextUVCDeviceInfo &o) const
{
    return port == o.port && name == o.name && index == o.index && location == o.location
           && pid == o.pid && vid == o.vid && serialNum == o.serialNum;
}

// ---- private part ----

QextUVCPortPrivate::QextUVCPortPrivate(QextUVCPort *q) : q_ptr(q)
{
    m_holdsStartup = initCom(true);
}

QextUVCPortPrivate::~QextUVCPortPrivate()
{
    close();
    m_errorString.clear();
    m_isOpen = false;
    if (m_holdsStartup)
        initCom(false);
}

bool QextUVCPortPrivate::initCom(bool acquire)
{
    Startup &s = startup();
    std::lock_guard<std::mutex> guard(s.mutex);
    if (!acquire) {
        if (--s.useCount < 1) {
            s.attributes.reset();
            s.useCount = 0;
        }
        return true;
    }
    if (s.attributes) {
        ++s.useCount;
        return true;
    }
    s.useCount = 0;
    s.attributes = kvx::platform::createUvcAttributes();
    if (!s.attributes) {
        qCritical().noquote() << QStringLiteral("Create attribute store Fail!");
        return false;
    }
    if (!s.attributes->selectVideoCapture()) {
        qCritical().noquote() << QStringLiteral("Video capture device SetGUID Fail!");
        s.attributes.reset();
        return false;
    }
    s.useCount = 1;
    return true;
}

kvx::platform::UvcAttributes *QextUVCPortPrivate::attributes()
{
    Startup &s = startup();
    std::lock_guard<std::mutex> guard(s.mutex);
    return s.attributes.get();
}

QString QextUVCPortPrivate::instanceId(const QString &symbolicLink)
{
    QString id = symbolicLink;
    const int end = id.indexOf(QStringLiteral("#{"));
    if (end >= 0)
        id.truncate(end);
    id.remove(QStringLiteral("\\\\?\\"));
    id.replace(QLatin1Char('#'), QLatin1Char('\\'));
    return id;
}

QString QextUVCPortPrivate::locationInfo(kvx::platform::UvcSource &source,
                                         const QString &symbolicLink)
{
    const QString id = instanceId(symbolicLink);
    if (id.isEmpty() || id.size() > kTextChars)
        return QString();
    std::string location;
    const QByteArray utf8 = id.toUtf8();
    if (!source.nodeLocation(std::string(utf8.constData(), utf8.size()), &location))
        return QString();
    const QString text = fromUtf8(location);
    return text.size() > kLocationChars ? QString() : text;
}

QString QextUVCPortPrivate::serialNumber(kvx::platform::UvcSource &source,
                                         const QString &symbolicLink)
{
    const QString id = instanceId(symbolicLink);
    if (id.isEmpty() || id.size() > kTextChars)
        return QString();
    std::string parent;
    const QByteArray utf8 = id.toUtf8();
    if (!source.parentInstanceId(std::string(utf8.constData(), utf8.size()), &parent))
        return QString();
    // Split at every match (empty parts kept): the second part is the serial number.
    static const CRegex split("pid_[0-9a-f]{4}\\\\", true);
    std::vector<std::string> match;
    size_t offset = 0;
    if (!split.findAndConsume(parent, offset, &match))
        return QString();
    const size_t begin = offset;
    size_t end = parent.size();
    if (split.findAndConsume(parent, offset, &match))
        end = offset - match[0].size();
    return fromUtf8(parent.substr(begin, end - begin));
}

QextUVCDeviceInfo QextUVCPortPrivate::describeDevice(kvx::platform::UvcSource &source)
{
    QextUVCDeviceInfo info;
    const std::string rawLink = source.symbolicLink();
    if (rawLink.empty())
        return info;
    // The platform text ends at its first zero character.
    const QString link = QString::fromUtf8(rawLink.c_str());
    if (link.size() > kTextChars)
        return info;
    if (link.isEmpty()) {
        qCritical().noquote() << QStringLiteral("strLen=%1").arg(rawLink.size());
        return info;
    }
    info.location = locationInfo(source, link);
    info.serialNum = serialNumber(source, link);
    if (info.location.isEmpty() || info.serialNum.isEmpty())
        return info;

    std::vector<std::string> captures;
    static const CRegex portPattern("^(\\d{4}\\.){3}(\\d+)\\..*$");
    if (portPattern.partialMatch(info.location.toUtf8().toStdString(), &captures))
        info.port = QByteArray::fromStdString(captures[2]).toInt();

    // Case-insensitive, and the dots match line ends too.
    static const CRegex idPattern("(?s)^.*vid_([0-9a-f]{4}).*pid_([0-9a-f]{4}).*$", true);
    if (idPattern.partialMatch(link.toUtf8().toStdString(), &captures)) {
        info.vid = QByteArray::fromStdString(captures[1]).toInt(nullptr, 16);
        info.pid = QByteArray::fromStdString(captures[2]).toInt(nullptr, 16);
    }

    const QString name = QString::fromUtf8(source.friendlyName().c_str());
    if (!name.isEmpty() && name.size() <= kTextChars)
        info.name = name;
    info.index = -1;
    return info;
}

QList<QextUVCDeviceInfo> QextUVCPortPrivate::enumerate()
{
    QList<QextUVCDeviceInfo> list;
    // Without the start-up nothing is listed.
    if (initCom(true)) {
        const kvx::platform::UvcSourceList sources = kvx::platform::uvcSources();
        for (size_t i = 0; i < sources.size(); ++i) {
            QextUVCDeviceInfo info = describeDevice(*sources[i]);
            if (info.isComplete()) {
                info.index = static_cast<int>(i);
                list.append(info);
            }
        }
        initCom(false);
    }
    if (list.isEmpty())
        list.append(QextUVCDeviceInfo());
    return list;
}

void QextUVCPortPrivate::selectDevice(const QextUVCDeviceInfo &wanted)
{
    if (wanted.serialNum.isEmpty())
        return;
    m_info = QextUVCDeviceInfo();
    const QList<QextUVCDeviceInfo> list = enumerate();
    for (const QextUVCDeviceInfo &info : list) {
        if (info.isComplete() && sameDevice(info, wanted)) {
            m_info = info;
            return;
        }
    }
}

void QextUVCPortPrivate::open()
{
    if (m_isOpen || !attributes())
        return;
    m_source.reset();
    const kvx::platform::UvcSourceList sources = kvx::platform::uvcSources();
    for (const auto &source : sources) {
        const QextUVCDeviceInfo info = describeDevice(*source);
        if (info.isComplete() && sameDevice(info, m_info)) {
            m_source = source;
            break;
        }
    }
    if (!m_source) {
        m_errorString =
            QStringLiteral("[%1]Fail to find [port:%2,name:%3,location:%4] of the device!")
                .arg(QStringLiteral("open"))
                .arg(m_info.port)
                .arg(m_info.name, m_info.location);
        return;
    }
    m_device.reset();
    UvcFailure failure;
    m_device = m_source->activate(&failure);
    if (!m_device) {
        m_source.reset();
        const QString pattern =
            failure.step == UvcStep::CreateReader
                ? QStringLiteral("Creating [port:%1,name:%2,location:%3] video source reader Fail!")
                : QStringLiteral("Activating [port:%1,name:%2,location:%3] video device Fail!");
        m_errorString = pattern.arg(m_info.port).arg(m_info.name, m_info.location);
        return;
    }
    m_isOpen = true;
}

void QextUVCPortPrivate::close()
{
    if (!m_isOpen)
        return;
    if (m_device) {
        UvcFailure failure;
        if (!m_device->shutdown(&failure)) {
            m_errorString = QStringLiteral("Shutdown video device Fail!");
            return;
        }
    }
    m_device.reset();
    m_source.reset();
    m_isOpen = false;
}

bool QextUVCPortPrivate::ksProperty(unsigned selector, bool set, void *data, int length,
                                    int *returned)
{
    if (returned)
        *returned = 0;
    if (!m_isOpen || !m_device)
        return false;
    const size_t size = length > 0 ? static_cast<size_t>(length) : 0;
    UvcFailure failure;
    size_t got = 0;
    const bool ok =
        set ? m_device->set(selector, static_cast<const unsigned char *>(data), size, &failure)
            : m_device->get(selector, static_cast<unsigned char *>(data), size, &got, &failure);
    if (!ok) {
        switch (failure.step) {
        case UvcStep::Topology:
            m_errorString =
                QStringLiteral("[err:0x%1]IMFMediaSource::QueryInterface(IKsTopologyInfo) Fail!")
                    .arg(hexCode(failure.code));
            break;
        case UvcStep::NodeInstance:
            m_errorString = QStringLiteral("ks_topology_info->CreateNodeInstance Fail!");
            break;
        default:
            m_errorString =
                QStringLiteral("[err:0x%1]ks_control->KsProperty Fail!").arg(hexCode(failure.code));
            break;
        }
        // The text stays the one callers know; the platform's explanation goes on its own line.
        if (!failure.detail.empty())
            qWarning().noquote() << QStringLiteral("%1 (%2)").arg(m_errorString,
                                                                  fromUtf8(failure.detail));
        return false;
    }
    // The count comes from the device or its driver: never trust it beyond the buffer.
    if (returned)
        *returned = static_cast<int>(std::min(got, size));
    return true;
}

int QextUVCPortPrivate::takeBuffered(char *data, int size)
{
    const int n = std::min(size, static_cast<int>(m_rxBuffer.size()));
    if (n <= 0)
        return 0;
    std::memcpy(data, m_rxBuffer.constData(), static_cast<size_t>(n));
    m_rxBuffer.remove(0, n);
    return n;
}

int QextUVCPortPrivate::read(char *data, int size)
{
    if (size > m_rxBuffer.size()) {
        unsigned char block[kMainBlock] = {};
        int got = 0;
        if (!ksProperty(kvx::platform::UvcSelectorLength, false, block, 2, &got))
            return -1;
        const unsigned pending = block[0] | (block[1] << 8);
        if (pending == 0)
            return 0;
        std::memset(block, 0, sizeof block);
        if (!ksProperty(kvx::platform::UvcSelectorData, false, block, kMainBlock, &got))
            return -2;
        m_rxBuffer.append(reinterpret_cast<const char *>(block), got);
    }
    return takeBuffered(data, size);
}

int QextUVCPortPrivate::extraRead(unsigned selector, char *data, int size)
{
    if (size > m_rxBuffer.size()) {
        unsigned char block[kExtraBlock] = {};
        int got = 0;
        if (!ksProperty(selector, false, block, kExtraBlock, &got))
            return -2;
        m_rxBuffer.append(reinterpret_cast<const char *>(block), got);
    }
    return takeBuffered(data, size);
}

int QextUVCPortPrivate::write(const char *data, int size)
{
    if (!m_isOpen || !m_device)
        return -1;
    // The length step carries 16 bits: a longer write would announce a wrong length.
    if (size < 0 || size > kMaxTransfer) {
        m_errorString =
            QStringLiteral("[write]The data is too long for one transfer (%1 bytes, at most %2)!")
                .arg(static_cast<unsigned>(size))
                .arg(kMaxTransfer);
        return -1;
    }
    unsigned char word[2] = {static_cast<unsigned char>(size & 0xFF),
                             static_cast<unsigned char>((size >> 8) & 0xFF)};
    if (!ksProperty(kvx::platform::UvcSelectorLength, true, word, 2, nullptr))
        return -1;
    if (!ksProperty(kvx::platform::UvcSelectorData, true, const_cast<char *>(data), size, nullptr))
        return -2;
    return size;
}

int QextUVCPortPrivate::extraWrite(unsigned selector, const char *data, int size)
{
    if (!ksProperty(selector, true, const_cast<char *>(data), size, nullptr))
        return -2;
    return size;
}

// ---- public class ----

QextUVCPort::QextUVCPort(QObject *parent) : QObject(parent), d_ptr(new QextUVCPortPrivate(this)) {}

QextUVCPort::~QextUVCPort() { delete d_ptr; }

QList<QextUVCDeviceInfo> QextUVCPort::devices() { return QextUVCPortPrivate::enumerate(); }

void QextUVCPort::selectDevice(const QextUVCDeviceInfo &info) { d_ptr->selectDevice(info); }

QextUVCDeviceInfo QextUVCPort::deviceInfo() const { return d_ptr->m_info; }

void QextUVCPort::open() { d_ptr->open(); }

bool QextUVCPort::isOpen() const { return d_ptr->m_isOpen; }

void QextUVCPort::close() { d_ptr->close(); }

void QextUVCPort::clearBuffer() { d_ptr->m_rxBuffer.clear(); }

int QextUVCPort::read(char *data, int size) { return d_ptr->read(data, size); }

int QextUVCPort::extraRead(char *data, int size)
{
    return d_ptr->extraRead(kvx::platform::UvcSelectorExtra, data, size);
}

int QextUVCPort::extraI2CRead(char *data, int size)
{
    return d_ptr->extraRead(kvx::platform::UvcSelectorExtraI2C, data, size);
}

int QextUVCPort::write(const char *data, int size) { return d_ptr->write(data, size); }

int QextUVCPort::extraWrite(const char *data, int size)
{
    return d_ptr->extraWrite(kvx::platform::UvcSelectorExtra, data, size);
}

int QextUVCPort::extraI2CWrite(const char *data, int size)
{
    return d_ptr->extraWrite(kvx::platform::UvcSelectorExtraI2C, data, size);
}

QString QextUVCPort::errorString() const { return d_ptr->m_errorString; }
