#pragma once
// Access to USB video-class capture devices: listing and identifying them, selecting and
// opening one, and moving bytes through its extension unit.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace kvx::platform {
class UvcAttributes;
class UvcDevice;
class UvcSource;
}  // namespace kvx::platform

// One capture device. Complete when name, location and serial number are set and the ids
// are not 0.
struct QextUVCDeviceInfo {
    int port = 0;
    QString name;
    int index = -1;
    QString location;
    int pid = 0;
    int vid = 0;
    QString serialNum;

    bool isComplete() const;
    bool operator==(const QextUVCDeviceInfo &other) const;
    bool operator!=(const QextUVCDeviceInfo &other) const { return !(*this == other); }
};

class QextUVCPort;

class QextUVCPortPrivate {
public:
    explicit QextUVCPortPrivate(QextUVCPort *q);
    ~QextUVCPortPrivate();

    // The process-wide start-up of the capture-device layer, counted per user: an acquire that
    // succeeds (true) counts one user, and only such a user releases; the last release discards
    // the listing context. A failed start-up is reported as a critical message.
    static bool initCom(bool acquire);
    // The listing context while the start-up holds; null after a failed one.
    static kvx::platform::UvcAttributes *attributes();
    static QList<QextUVCDeviceInfo> enumerate();
    static QextUVCDeviceInfo describeDevice(kvx::platform::UvcSource &source);
    static QString instanceId(const QString &symbolicLink);
    static QString locationInfo(kvx::platform::UvcSource &source, const QString &symbolicLink);
    static QString serialNumber(kvx::platform::UvcSource &source, const QString &symbolicLink);

    void selectDevice(const QextUVCDeviceInfo &wanted);
    void open();
    void close();
    // A GET (`set` false) or SET on a selector of the extension unit.
    bool ksProperty(unsigned selector, bool set, void *data, int length, int *returned);

    int read(char *data, int size);
    int extraRead(unsigned selector, char *data, int size);
    int write(const char *data, int size);
    int extraWrite(unsigned selector, const char *data, int size);

    QextUVCPort *q_ptr;
    QString m_errorString;
    QextUVCDeviceInfo m_info;
    bool m_isOpen = false;
    QByteArray m_rxBuffer;
    // Whether this object's acquire of the start-up counted.
    bool m_holdsStartup = false;
    // The chosen device while open (listed entry, and its opened form).
    std::shared_ptr<kvx::platform::UvcSource> m_source;
    std::unique_ptr<kvx::platform::UvcDevice> m_device;

private:
    int takeBuffered(char *data, int size);
};

class QextUVCPort : public QObject {
public:
    explicit QextUVCPort(QObject *parent = nullptr);
    ~QextUVCPort() override;

    static QList<QextUVCDeviceInfo> devices();
    void selectDevice(const QextUVCDeviceInfo &info);
    QextUVCDeviceInfo deviceInfo() const;
    void open();
    bool isOpen() const;
    void close();
    void clearBuffer();
    // Counts from 0 to size, -1 when the length step of the main channel failed, -2 when the
    // data step failed.
    int read(char *data, int size);
    int extraRead(char *data, int size);
    int extraI2CRead(char *data, int size);
    int write(const char *data, int size);
    int extraWrite(const char *data, int size);
    int extraI2CWrite(const char *data, int size);
    QString errorString() const;

private:
    QextUVCPortPrivate *d_ptr;
};
