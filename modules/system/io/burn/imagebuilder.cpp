// The image builders of the bridge's burn method: a multi-package image from files, and a
// one-package image around raw data; and the key block that every built image ends with.
#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTime>
#include <climits>
#include <cstring>
#include <vector>

#include "burn/kvq5116burnimagemethod.h"
#include "burn/upgradeimage.h"
#include "platform/clock.h"
#include "platform/inputfile.h"

using namespace kvx::image;

namespace {

// Package name of a builder type 0 to 7; null for any other type.
const char *packageTypeName(uint32_t type)
{
    static const char *const names[] = {"SW_CFG",    "USER_DEFAULT", "EDID_Flash", "USB_INFO",
                                        "USB_DT_HS", "USB_DT_SS",    "USB_DT_SSP", "CUSTOMER_VER"};
    return type < sizeof(names) / sizeof(names[0]) ? names[type] : nullptr;
}

// Local time of the platform clock as "yyyy-MM-dd hh:mm:ss@0@0", independent of the locale.
QByteArray timeStamp()
{
    const kvx::platform::LocalTime t = kvx::platform::localTime();
    const QDateTime when(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
    return QLocale::c().toString(when, QStringLiteral("yyyy-MM-dd hh:mm:ss@0@0")).toLatin1();
}

// A value of a package table, read without inserting the key.
AArray::Value field(const AArray::Value &package, const char *key)
{
    return package.isTable() && package.m_table ? package.m_table->get(key) : AArray::Value();
}

bool isHexText(const QByteArray &text)
{
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

// 512 hex digits as 256 bytes; empty when the text is anything else.
QByteArray keyFromHex(const QByteArray &text)
{
    if (text.size() != 2 * kKeyBlockLength || !isHexText(text))
        return QByteArray();
    return QByteArray::fromHex(text);
}

}  // namespace

bool CKVQ5116BurnImageMethod::imageKey(const AArray &params, QByteArray &key, QString &message)
{
    const AArray::Value given = params.get(kImageKeyParam);
    if (!given.isNil()) {
        key = keyFromHex(QByteArray::fromStdString(given.toStdString()));
        if (key.isEmpty()) {
            message = QStringLiteral("Invalid image key('%1' must be 512 hex digits)!")
                          .arg(QLatin1String(kImageKeyParam));
            return false;
        }
        return true;
    }

    const QString path = QString::fromLocal8Bit(qgetenv(kImageKeyEnv));
    if (path.isEmpty()) {
        message = QStringLiteral("Miss image key(set '%1' or %2)!")
                      .arg(QLatin1String(kImageKeyParam), QLatin1String(kImageKeyEnv));
        return false;
    }
    // At most a little more than the longest form (hex digits and a line end); a longer or an
    // empty file reads as nothing and is malformed.
    using kvx::platform::InputFileResult;
    QByteArray content;
    const InputFileResult read = kvx::platform::readInputFile(QFile::encodeName(path).toStdString(),
                                                              2 * kKeyBlockLength + 2, content);
    if (read == InputFileResult::NotRegular) {
        message = QStringLiteral("Image key file '%1' is not a regular file!").arg(path);
        return false;
    }
    if (read != InputFileResult::Ok && read != InputFileResult::TooLarge
        && read != InputFileResult::Empty) {
        message = QStringLiteral("Can not open image key file '%1'!").arg(path);
        return false;
    }
    if (content.size() == kKeyBlockLength) {
        key = content;
        return true;
    }
    if (content.endsWith("\r\n"))
        content.chop(2);
    else if (content.endsWith('\n'))
        content.chop(1);
    key = keyFromHex(content);
    if (key.isEmpty()) {
        message = QStringLiteral("Invalid image key file '%1'(need 256 bytes or 512 hex digits)!")
                      .arg(path);
        return false;
    }
    return true;
}

bool CKVQ5116BurnImageMethod::loadImageKey(const AArray &params, QByteArray &key)
{
    QString message;
    if (imageKey(params, key, message))
        return true;
    log(message);
    return false;
}

void CKVQ5116BurnImageMethod::logNoRoom(qint64 size, qint64 remain)
{
    log(QStringLiteral("Need more space(size: %1,remain: %2)!").arg(size).arg(remain));
}

void CKVQ5116BurnImageMethod::writeHeader(char *image, int count, uint32_t imageSize)
{
    std::memcpy(image, kMagic, sizeof(kMagic));
    writeU32(image, kCountOffset, static_cast<uint32_t>(count));
    const QByteArray stamp = timeStamp().left(kTimeStampLength);
    std::memcpy(image + kTimeStampOffset, stamp.constData(), static_cast<size_t>(stamp.size()));
    writeU32(image, kForceMarkOffset, 0);
    writeU32(image, kImageSizeOffset, imageSize);
}

void CKVQ5116BurnImageMethod::writeEntry(char *image, int index, const QByteArray &name,
                                         uint32_t offset, uint32_t size, uint32_t spiOffset,
                                         uint32_t spiMaxSize, uint32_t fileType,
                                         const QByteArray &digest)
{
    const int entry = static_cast<int>(entryOffset(index));
    const QByteArray text = name.left(kEntryNameLength);
    std::memcpy(image + entry + kEntryNameOffset, text.constData(),
                static_cast<size_t>(text.size()));
    writeU32(image, entry + kEntryDataOffset, offset);
    writeU32(image, entry + kEntrySizeOffset, size);
    writeU32(image, entry + kEntrySpiOffset, spiOffset);
    writeU32(image, entry + kEntrySpiMaxSize, spiMaxSize);
    writeU32(image, entry + kEntryFileType, fileType);
    std::memcpy(image + entry + kEntryDigestOffset, digest.constData(), kDigestLength);
}

void CKVQ5116BurnImageMethod::finishImage(char *image, int count, uint32_t imageSize,
                                          const QByteArray &key)
{
    const QByteArray digest =
        sha256(image + kCountOffset, static_cast<int>(headerDigestLength(count)));
    std::memcpy(image + kHeaderDigestOffset, digest.constData(), kDigestLength);
    std::memcpy(image + imageSize + kKeyBlockOffsetFromEnd, key.constData(), kKeyBlockLength);
}

bool CKVQ5116BurnImageMethod::buildImage(AArray &packages, QByteArray &output)
{
    output.clear();
    const int count = packages.arraySize();

    for (int i = 0; i < count; ++i) {
        AArray::Value &package = packages[i];
        const char *name = packageTypeName(field(package, "type").toUInt());
        if (!name)
            continue;
        package["name"] = name;
        package["spi_offset"] = 0;
        package["spi_max_size"] = static_cast<int>(kPackageRoom);
        package["file_type"] = static_cast<int>(kTypeFile);
    }

    // First pass: every file exists and fits its room; place the data back to back.
    std::vector<qint64> sizes;
    sizes.reserve(static_cast<size_t>(count));
    int64_t next = entryOffset(count);
    for (int i = 0; i < count; ++i) {
        AArray::Value &package = packages[i];
        const uint32_t room = field(package, "spi_max_size").toUInt();
        const QString path = field(package, "file").toQString();
        // Only a regular file is opened later: a FIFO would block, a device never end.
        uint64_t size = 0;
        switch (
            kvx::platform::inspectInputFile(QFile::encodeName(path).toStdString(), room, &size)) {
        case kvx::platform::InputFileResult::Ok:
            break;
        case kvx::platform::InputFileResult::Missing:
            log(QStringLiteral("'%1' is not exist!").arg(path));
            return false;
        case kvx::platform::InputFileResult::TooLarge:
            log(QStringLiteral("file[%1] is greater than 'spi_max_size'").arg(path));
            return false;
        default:
            log(QStringLiteral("'%1' is not a regular file!").arg(path));
            return false;
        }
        package["size"] = static_cast<int>(size);
        package["offset"] = static_cast<int>(next);
        sizes.push_back(qint64(size));
        next += qint64(size);
        // The image size is a 32-bit field and the image one byte array.
        if (next + kTrailerLength > INT_MAX) {
            logNoRoom(next + kTrailerLength, INT_MAX);
            return false;
        }
    }

    QByteArray key;
    if (!loadImageKey(m_params, key))
        return false;

    const uint32_t imageSize = static_cast<uint32_t>(next);
    std::vector<char> image(static_cast<size_t>(next + kTrailerLength), '\0');
    writeHeader(image.data(), count, imageSize);

    // Second pass: copy exactly the bytes measured in the first pass.
    for (int i = 0; i < count; ++i) {
        AArray::Value &package = packages[i];
        const QString path = field(package, "file").toQString();
        const qint64 measured = sizes[static_cast<size_t>(i)];
        QByteArray data;
        switch (kvx::platform::readInputFile(QFile::encodeName(path).toStdString(),
                                             uint64_t(measured), data)) {
        case kvx::platform::InputFileResult::Ok:
        case kvx::platform::InputFileResult::Empty:
            break;
        case kvx::platform::InputFileResult::OpenFailed:
        case kvx::platform::InputFileResult::ReadFailed:
            log(QStringLiteral("Can not open '%1'!").arg(QFileInfo(path).fileName()));
            return false;
        default:
            log(QStringLiteral("'%1' changed while building the image!").arg(path));
            return false;
        }
        if (data.size() != measured) {
            log(QStringLiteral("'%1' changed while building the image!").arg(path));
            return false;
        }
        const uint32_t offset = field(package, "offset").toUInt();
        writeEntry(image.data(), i, QByteArray::fromStdString(field(package, "name").toStdString()),
                   offset, static_cast<uint32_t>(data.size()),
                   field(package, "spi_offset").toUInt(), field(package, "spi_max_size").toUInt(),
                   field(package, "file_type").toUInt(),
                   QCryptographicHash::hash(data, QCryptographicHash::Sha256));
        std::memcpy(image.data() + offset, data.constData(), static_cast<size_t>(data.size()));
    }

    finishImage(image.data(), count, imageSize, key);
    output = QByteArray(image.data(), static_cast<int>(image.size()));
    return true;
}

bool CKVQ5116BurnImageMethod::encodeImage(QByteArray &data, const AArray &params)
{
    const std::string name = params.get("name").toStdString();
    if (name.empty()) {
        log(QStringLiteral("Miss name or name is empty!"));
        return false;
    }

    uint32_t fileType = 0;
    uint32_t spiOffset = 0;
    uint32_t room = 0;
    if (name == "HDCP") {
        fileType = kTypeImpData;
        spiOffset = 0x480000;
        room = kPackageRoom;
    } else if (name == "EDID_Flash" || name == "USB_DT_SSP" || name == "USB_DT_SS"
               || name == "USB_DT_HS") {
        fileType = kTypeFile;
        room = kPackageRoom;
    }

    const uint32_t length = static_cast<uint32_t>(data.size());
    if (length > room) {
        logNoRoom(length, room);
        return false;
    }

    QByteArray key;
    if (!loadImageKey(params, key))
        return false;

    const int dataOffset = static_cast<int>(entryOffset(1));
    const uint32_t imageSize = static_cast<uint32_t>(dataOffset) + length;
    std::vector<char> image(imageSize + kTrailerLength, '\0');
    writeHeader(image.data(), 1, imageSize);
    writeEntry(image.data(), 0, QByteArray::fromStdString(name), static_cast<uint32_t>(dataOffset),
               length, spiOffset, room, fileType,
               QCryptographicHash::hash(data, QCryptographicHash::Sha256));
    std::memcpy(image.data() + dataOffset, data.constData(), length);
    finishImage(image.data(), 1, imageSize, key);
    data = QByteArray(image.data(), static_cast<int>(image.size()));
    return true;
}
