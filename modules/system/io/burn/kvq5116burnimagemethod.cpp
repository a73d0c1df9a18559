// The image side of the bridge's burn method: reading and checking an upgrade image, its USB
// identities and its customer version.
#include "burn/kvq5116burnimagemethod.h"

#include <QCryptographicHash>
#include <algorithm>
#include <cstring>

#include "burn/upgradeimage.h"

using namespace kvx::image;

namespace {

// Offsets of the three (vendor id, product id) pairs inside a "USB_INFO" package.
constexpr int kUsbIdPairOffsets[] = {898, 902, 906};

// Text of a zero-padded field: the bytes before the first zero byte, all of them when none.
QByteArray paddedText(const QByteArray &bytes, int offset, int length)
{
    const char *p = bytes.constData() + offset;
    const void *zero = std::memchr(p, 0, static_cast<size_t>(length));
    return QByteArray(p, zero ? static_cast<int>(static_cast<const char *>(zero) - p) : length);
}

}  // namespace

QByteArray kvx::image::sha256(const char *bytes, int length)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(bytes, length);
    return hash.result();
}

CKVQ5116BurnImageMethod::CKVQ5116BurnImageMethod()
{
    std::memset(m_controlFrame, 0, sizeof(m_controlFrame));
    std::memset(m_chunkBuffer, 0, sizeof(m_chunkBuffer));
    std::memset(m_dataFrame, 0, sizeof(m_dataFrame));
}

CKVQ5116BurnImageMethod::~CKVQ5116BurnImageMethod() = default;

AArray CKVQ5116BurnImageMethod::parseImage(const QByteArray &image)
{
    const int64_t length = image.size();

    // A field that lies beyond the file fails the check that reads it.
    if (length < kMagicLength || paddedText(image, 0, kMagicLength) != kMagic) {
        log(QStringLiteral("Invalid img file(magic code is wrong)!"));
        return AArray();
    }
    const int32_t count =
        length >= kCountOffset + 4 ? static_cast<int32_t>(readU32(image, kCountOffset)) : 0;
    if (count <= 0) {
        log(QStringLiteral("Invalid img file(number of packages is wrong)!"));
        return AArray();
    }
    if (length < kImageSizeOffset + 4
        || uint64_t(readU32(image, kImageSizeOffset)) + kTrailerLength != uint64_t(length)) {
        log(QStringLiteral("Invalid img file(image size is wrong)!"));
        return AArray();
    }
    // The package table must lie inside the file before anything of it is hashed or read.
    if (entryOffset(count) > length) {
        log(QStringLiteral("Invalid img file(package table is out of the file)!"));
        return AArray();
    }
    if (sha256(image, kCountOffset, static_cast<int>(headerDigestLength(count)))
        != image.mid(kHeaderDigestOffset, kDigestLength)) {
        log(QStringLiteral("Invalid img file(image header hash is wrong)!"));
        return AArray();
    }

    // Package digests over the part of each package that lies inside the file.
    for (int32_t i = 0; i < count; ++i) {
        const int entry = static_cast<int>(entryOffset(i));
        const uint64_t begin = std::min<uint64_t>(readU32(image, entry + kEntryDataOffset), length);
        const uint64_t end = std::min<uint64_t>(uint64_t(readU32(image, entry + kEntryDataOffset))
                                                    + readU32(image, entry + kEntrySizeOffset),
                                                length);
        if (sha256(image, static_cast<int>(begin), static_cast<int>(end - begin))
            != image.mid(entry + kEntryDigestOffset, kDigestLength)) {
            const QString name = QString::fromLatin1(paddedText(image, entry, kEntryNameLength));
            log(QStringLiteral("Invalid img file('%1' header hash is wrong)!").arg(name));
            return AArray();
        }
    }

    AArray packages;
    for (int32_t i = 0; i < count; ++i) {
        const int entry = static_cast<int>(entryOffset(i));
        const QByteArray name = paddedText(image, entry + kEntryNameOffset, kEntryNameLength);
        const uint32_t offset = readU32(image, entry + kEntryDataOffset);
        const uint32_t size = readU32(image, entry + kEntrySizeOffset);
        AArray table;
        table.set("name", name.constData());
        table.set("offset", static_cast<int>(offset));
        table.set("size", static_cast<int>(size));
        table.set("spi_offset", static_cast<int>(readU32(image, entry + kEntrySpiOffset)));
        table.set("spi_max_size", static_cast<int>(readU32(image, entry + kEntrySpiMaxSize)));
        table.set("file_type", static_cast<int>(readU32(image, entry + kEntryFileType)));

        if (uint64_t(offset) + size > uint64_t(length)) {
            log(QStringLiteral("Invalid bin file(missing data of '%1')!")
                    .arg(QString::fromLatin1(name)));
            return AArray();
        }
        if (name == "USB_INFO") {
            // A pair that does not lie wholly inside the package is not added.
            for (int pairOffset : kUsbIdPairOffsets) {
                if (uint64_t(pairOffset) + 4 > size)
                    break;
                const int at = static_cast<int>(offset) + pairOffset;
                AArray pair;
                pair.set("vid", static_cast<int>(readU16(image, at)));
                pair.set("pid", static_cast<int>(readU16(image, at + 2)));
                m_usbIds.append(pair);
            }
        }
        packages.append(table);
    }
    return packages;
}

bool CKVQ5116BurnImageMethod::getCustomerVersion(const char *data, uint32_t size, char *output)
{
    // Without bytes there is no image; QByteArray holds at most INT_MAX bytes.
    const QByteArray image = data && size <= uint32_t(INT32_MAX)
                                 ? QByteArray::fromRawData(data, static_cast<int>(size))
                                 : QByteArray();
    AArray packages = parseImage(image);
    if (packages.isEmpty())
        return false;
    for (int i = 0; i < packages.arraySize(); ++i) {
        AArray::Value &package = packages[i];
        if (package["name"].toStdString() != "CUSTOMER_VER")
            continue;
        // The reader has checked that the package lies inside the image.
        const uint32_t offset = package["offset"].toUInt();
        const uint32_t length = package["size"].toUInt();
        if (length == 0 || !output)
            return false;
        if (length > kCustomerVersionCapacity) {
            logNoRoom(length, kCustomerVersionCapacity);
            return false;
        }
        std::memcpy(output, image.constData() + offset, length);
        return true;
    }
    return false;
}
