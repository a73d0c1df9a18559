#include "sim/sim_image.h"

#include <QCryptographicHash>
#include <cstring>

#include "burn/kvq5116burnimagemethod.h"
#include "burn/upgradeimage.h"

namespace kvx::sim {
namespace {

// Reaches the method's own image writers.
class ImageWriter : public CKVQ5116BurnImageMethod {
public:
    static QByteArray write(const std::vector<ImagePackage> &packages)
    {
        using namespace kvx::image;
        const int count = int(packages.size());
        uint32_t offset = uint32_t(entryOffset(count));
        uint32_t imageSize = offset;
        for (const ImagePackage &p : packages)
            imageSize += uint32_t(p.data.size());
        QByteArray image(int(imageSize) + kTrailerLength, '\0');
        writeHeader(image.data(), count, imageSize);
        for (int i = 0; i < count; ++i) {
            const ImagePackage &p = packages[size_t(i)];
            const uint32_t size = uint32_t(p.data.size());
            writeEntry(image.data(), i, QByteArray::fromStdString(p.name), offset, size,
                       p.spiOffset, kPackageRoom > size ? kPackageRoom : size, p.fileType,
                       QCryptographicHash::hash(p.data, QCryptographicHash::Sha256));
            std::memcpy(image.data() + offset, p.data.constData(), size);
            offset += size;
        }
        QByteArray key(kKeyBlockLength, '\0');
        for (int i = 0; i < kKeyBlockLength; ++i)
            key[i] = char(i * 7 + 1);
        finishImage(image.data(), count, imageSize, key);
        return image;
    }
};

}  // namespace

QByteArray buildUpgradeImage(const std::vector<ImagePackage> &packages)
{
    return ImageWriter::write(packages);
}

}  // namespace kvx::sim
