// The burn flow of the bridge's burn method: under the device lock it reconnects the device,
// optionally wraps raw data into an image, brings the device into rescue mode, sends every
// package, finishes, and finds the device again under its old or new USB identity.
#include "burn/kvq5116burnimagemethod.h"

#include <QLoggingCategory>
#include <cstring>
#include <limits>

#include "base/globalmutex.h"
#include "burn/upgradeimage.h"
#include "facade/iobase.h"
#include "facade/ioinstance.h"
#include "platform/clock.h"

using namespace kvx::image;

namespace {

// Device commands of the firmware that the flow uses.
constexpr uint32_t kCommandVendorId = 23;
constexpr uint32_t kCommandProductId = 25;
constexpr uint32_t kCommandConnectionKind = 64;
constexpr int kReplySize = 512;
constexpr uint32_t kCommandClass = 1;

// Timing of the flow.
constexpr int kRescueTimeoutMs = 2000;
constexpr int kReselectPollMs = 50;
constexpr double kRescueReselectMs = 499;
constexpr int kRestoreMaxPolls = 200;
constexpr int kRestoreStableFinds = 20;
constexpr int kPackagePauseMs = 100;

// The identity of the selected device in the facade's port settings.
struct Identity {
    QString serial;
    int vid = 0;
    int pid = 0;
    bool complete = false;  // all three keys present
};

Identity portIdentity(CIoBase *io)
{
    const AArray settings = AArray::fromJson(QString::fromStdString(io->getPortSettings()));
    Identity id;
    id.serial = settings.get("usb-serialNum").toQString();
    id.vid = settings.get("usb-vid").toInt();
    id.pid = settings.get("usb-pid").toInt();
    id.complete = settings.hasKey("usb-serialNum") && settings.hasKey("usb-vid")
                  && settings.hasKey("usb-pid");
    return id;
}

uint32_t le32(const unsigned char *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A copy of the table at index i of a list (empty when it is no table).
AArray tableAt(const AArray &list, int i)
{
    const AArray::Value v = list.get(i);
    return v.isTable() ? *v.m_table : AArray();
}

AArray &savedState()
{
    // Reached by every burn of the process; never destroyed.
    static AArray *state = new AArray();
    return *state;
}

}  // namespace

const AArray &CKVQ5116BurnImageMethod::savedDeviceState() { return savedState(); }

int32_t CKVQ5116BurnImageMethod::deviceCommand(uint32_t number, unsigned char *reply)
{
    std::memset(reply, 0, kReplySize);
    // The burn holds the device lock itself: the facade's entry without the lock.
    auto *instance = dynamic_cast<CIoInstance *>(m_io);
    if (!instance)
        return -1;
    return instance->sendATCommandUnlocked(number, nullptr, reply, 0, kCommandClass, kReplySize);
}

void CKVQ5116BurnImageMethod::readUsbIds(uint32_t *vid, uint32_t *pid)
{
    const std::pair<uint32_t, uint32_t *> reads[] = {{kCommandVendorId, vid},
                                                     {kCommandProductId, pid}};
    for (const auto &read : reads) {
        unsigned char reply[kReplySize];
        if (!read.second || deviceCommand(read.first, reply) < 0)
            continue;
        // The data: its length at offset 0, the bytes from offset 4, over the value's low bytes.
        const uint32_t length = std::min<uint32_t>(le32(reply), 4);
        uint32_t v = *read.second;
        for (uint32_t i = 0; i < length; ++i) {
            v &= ~(uint32_t(0xff) << (8 * i));
            v |= uint32_t(reply[4 + i]) << (8 * i);
        }
        *read.second = v;
    }
}

void CKVQ5116BurnImageMethod::readUsbIds(bool read, uint32_t *vid, uint32_t *pid)
{
    if (read)
        readUsbIds(vid, pid);
}

AArray CKVQ5116BurnImageMethod::reselectDevice(const QString &serialNum, int vid, int pid,
                                               bool reopen)
{
    if (serialNum.isEmpty() || !m_io)
        return AArray();
    AArray wanted;
    wanted.set("usb-serialNum", serialNum.toUtf8().constData());
    wanted.set("usb-vid", vid);
    wanted.set("usb-pid", pid);
    if (m_io->isPortOpen())
        m_io->closePort();
    m_io->mergePortSettings(AArray::toJson(wanted).toUtf8().constData());
    AArray now = AArray::fromJson(QString::fromStdString(m_io->getPortSettings()));
    if (!now.hasKey("usb-serialNum") || now.get("usb-serialNum").toQString().isEmpty())
        return AArray();
    if (reopen)
        m_io->openPort();
    return now;
}

bool CKVQ5116BurnImageMethod::pollDevice(const QString &serial, int vid, int pid)
{
    bool found = false;
    int stable = 0;
    for (int polls = 0; polls < kRestoreMaxPolls && stable < kRestoreStableFinds; ++polls) {
        kvx::platform::sleepMs(kReselectPollMs);
        found = !reselectDevice(serial, vid, pid, false).isEmpty();
        stable = found ? stable + 1 : 0;
    }
    return found;
}

bool CKVQ5116BurnImageMethod::saveDeviceState(int flag)
{
    if (!m_io)
        return false;
    AArray &state = savedState();
    if (flag == 0) {
        state.clear();
        const bool opened = m_io->isPortOpen();
        state.set("opened", opened);
        state.set("status", static_cast<int>(m_io->getChipStatus()));
        if (opened)
            m_io->closePort();
        const Identity id = portIdentity(m_io);
        state.set("usb-serialNum", id.serial.toUtf8().constData());
        state.set("usb-vid", id.vid);
        state.set("usb-pid", id.pid);
        const bool found = !reselectDevice(id.serial, id.vid, id.pid, true).isEmpty();
        m_io->setChipStatus(static_cast<EChipStatus>(0));
        if (opened)
            return m_io->openPort() && found;
        return found;
    }

    const bool opened = state.get("opened").toBool();
    const QString serial = state.get("usb-serialNum").toQString();
    if (m_io->isPortOpen())
        m_io->closePort();
    m_io->setChipStatus(static_cast<EChipStatus>(state.get("status").toInt()));
    bool found = false;
    for (int i = 0; i < m_usbIds.arraySize() && !found; ++i) {
        const AArray entry = tableAt(m_usbIds, i);
        found = pollDevice(serial, entry.get("vid").toInt(), entry.get("pid").toInt());
    }
    if (!found)
        pollDevice(serial, state.get("usb-vid").toInt(), state.get("usb-pid").toInt());
    if (opened)
        m_io->openPort();
    return true;
}

bool CKVQ5116BurnImageMethod::upgrade(const QByteArray &image)
{
    setProgress(0.0f);
    m_usbIds.clear();
    const AArray packages = parseImage(image);
    if (packages.isEmpty())
        return false;

    const Identity id = portIdentity(m_io);
    uint32_t vid = uint32_t(id.vid);
    uint32_t pid = uint32_t(id.pid);
    if (m_io->isPortOpen()) {
        unsigned char reply[kReplySize];
        if (deviceCommand(kCommandConnectionKind, reply) >= 0) {
            const uint32_t k = le32(reply);
            readUsbIds(&vid, &pid);
            if (!m_usbIds.isEmpty() && k < uint32_t(m_usbIds.arraySize())) {
                const AArray kept = tableAt(m_usbIds, int(k));
                m_usbIds.clear();
                m_usbIds.append(kept);
            }
        }
    }

    // Rescue mode: one request per attempt while the device is there, a short re-selection
    // between failed attempts.
    bool rescued = true;
    for (int attempt = 0;; ++attempt) {
        if (m_io->isPortOpen()) {
            log(QStringLiteral("Enter Rescue...[try=%1]").arg(attempt));
            rescued = enterRescue(kRescueTimeoutMs);
            if (rescued)
                break;
        } else {
            log(QStringLiteral("Enter Rescue(Device not found!)...[try=%1]").arg(attempt));
            if (rescued)
                break;
        }
        const double start = kvx::platform::monotonicMs();
        while (reselectDevice(id.serial, int(vid), int(pid), true).isEmpty()) {
            kvx::platform::sleepMs(kReselectPollMs);
            if (kvx::platform::monotonicMs() - start > kRescueReselectMs)
                break;
        }
        if (attempt > m_rescueAttemptLimit) {
            log(QStringLiteral("Fail to enter rescue flow."));
            return false;
        }
    }

    if (m_beforeBurnCallback)
        m_beforeBurnCallback();
    if (!verifyPublicKey(image) || !forceUpgradeCheck(image))
        return false;

    setProgress(0.01f);
    uint64_t total = 0;
    const int n = packages.arraySize();
    for (int i = 0; i < n; ++i)
        total += tableAt(packages, i).get("size").toUInt();
    double start = 0.01;
    bool ok = true;
    for (int i = 0; i < n && ok; ++i) {
        const AArray package = tableAt(packages, i);
        const QString name = package.get("name").toQString();
        const uint32_t size = package.get("size").toUInt();
        log(QStringLiteral("[%1/%2]Upgrade '%3'...").arg(i + 1).arg(n).arg(name));
        // With no bytes at all every package's share is 0.
        const double end = total ? start + 0.97 * double(size) / double(total) : start;
        setProgressSubRange(start, end);
        setProgress(0.0f);
        const QByteArray data = image.mid(int(package.get("offset").toUInt()), int(size));
        const uint32_t fileType = package.get("file_type").toUInt();
        switch (fileType) {
        case kTypeFirmware:
            ok = upgradeFireware(package, data);
            break;
        case kTypeImpData:
            ok = upgradeImpData(package, data);
            break;
        case kTypeFile:
            ok = upgradeFile(package, data);
            break;
        default:
            // Nothing was sent for it: say so rather than "[ok]". The upgrade goes on.
            log(QStringLiteral("Upgrade '%1'...[skipped: unknown file type 0x%2]")
                    .arg(name)
                    .arg(fileType, 0, 16));
            start = end;
            continue;
        }
        if (ok) {
            log(QStringLiteral("Upgrade '%1'...[ok]").arg(name));
            kvx::platform::sleepMs(kPackagePauseMs);
        }
        start = end;
    }
    setProgressSubRange(start, 1.0);
    setProgress(0.0f);
    if (!ok)
        return false;
    finishUpgrade();
    setProgress(1.0f);
    return true;
}

bool CKVQ5116BurnImageMethod::burn(const char *data, uint32_t size)
{
    if (!m_io) {
        log(QStringLiteral("Miss io interface!"));
        return false;
    }

    // From here on, whatever happens, the lock is released and the callbacks are cleared.
    struct Finish {
        CKVQ5116BurnImageMethod *method;
        CGlobalMutex *mutex = nullptr;
        QString lockName;  // as built: a lock that failed may no longer tell its own name
        ~Finish()
        {
            if (mutex && !mutex->unlock())
                qCritical().noquote()
                    << "[KVX_Burn]Fail to unlock mutex.Err:" << ('"' + lockName + '"');
            method->m_progressCallback = nullptr;
            method->m_logCallback = nullptr;
            method->m_beforeBurnCallback = nullptr;
        }
    } finish{this, nullptr, QString()};

    // The image is held in a Qt byte array, whose size is an int: a larger count is refused
    // before the lock and the device are touched.
    if (size > uint32_t(std::numeric_limits<int>::max())) {
        log(QStringLiteral("The image of %1 bytes is too large (at most %2 bytes)!")
                .arg(size)
                .arg(std::numeric_limits<int>::max()));
        return false;
    }

    const Identity id = portIdentity(m_io);
    if (id.complete) {
        finish.lockName = CIoInstance::deviceLockName(id.serial, id.pid, id.vid);
        CGlobalMutex *mutex = CGlobalMutex::instance(finish.lockName);
        if (mutex->lock())
            finish.mutex = mutex;
        else
            qCritical().noquote() << "[KVX_Burn]Fail to lock mutex.Err:"
                                  << ('"' + finish.lockName + '"');
    }

    if (!saveDeviceState(0)) {
        log(QStringLiteral("Init '%1'...[fail]!")
                .arg(QString::fromStdString(m_io->getConnectTypeName())));
        saveDeviceState(1);
        return false;
    }

    setProgressRange(0.0, double(0.99f));
    setProgressSubRange(0.0, 1.0);
    QByteArray image(data ? data : "", data ? int(size) : 0);
    bool ok = true;
    if (m_params.hasKey("encode") && m_params.get("encode").toBool())
        ok = encodeImage(image, m_params);
    if (ok) {
        ok = upgrade(image);
        if (!ok)
            log(QString::fromStdString(m_io->getLastError(true)));
    }
    setProgressRange(0.0, 1.0);
    saveDeviceState(1);
    if (ok)
        setProgress(1.0f);
    return ok;
}
